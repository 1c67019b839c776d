#include "wav_parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "queued_data_source.h"
#include "wave_header.h"

namespace audioengine {
namespace {

constexpr std::size_t kMaxInfoBytes = 256 * 1024;  // tags larger than this are skipped, not read
constexpr std::size_t kMaxFmtBytes = 64;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// The GUID of WAVE_FORMAT_EXTENSIBLE's sub-format after its first two bytes (the format tag).
constexpr std::string_view kSubFormatTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

bool plausibleChunkId(std::string_view id) {
  return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Sequential reading with a little push-back, so that a missing pad byte can be noticed on a
// source that cannot seek back.
class Cursor {
 public:
  explicit Cursor(ByteSource& source) : source_(source) {}

  std::string read(std::size_t length) {
    std::string out = pushedBack_.substr(0, length);
    pushedBack_.erase(0, out.size());
    const std::size_t pushedBackBytes = out.size();
    out.resize(length);
    out.resize(pushedBackBytes + readFully(source_, &out[pushedBackBytes], length - pushedBackBytes));
    position_ += static_cast<int64_t>(out.size());
    return out;
  }
  void pushBack(std::string bytes) {
    position_ -= static_cast<int64_t>(bytes.size());
    pushedBack_.insert(0, bytes);
  }
  // False when the end came first.
  bool skip(int64_t length) {
    const int64_t fromPushBack = std::min<int64_t>(length, static_cast<int64_t>(pushedBack_.size()));
    pushedBack_.erase(0, static_cast<std::size_t>(fromPushBack));
    position_ += fromPushBack;
    length -= fromPushBack;
    if (length == 0) return true;
    if (source_.seekable()) {
      const int64_t size = source_.size();
      const int64_t target = position_ + length;
      if (size >= 0 && target > size) return false;
      if (!source_.seek(target)) return false;
      position_ = target;
      return true;
    }
    while (length > 0) {
      const std::size_t n = read(static_cast<std::size_t>(std::min<int64_t>(length, 1 << 16))).size();
      if (n == 0) return false;
      length -= static_cast<int64_t>(n);
    }
    return true;
  }
  int64_t position() const { return position_; }
  // What was read from the source but pushed back, for the sample reader to take first.
  std::string takePushedBack() { return std::move(pushedBack_); }

 private:
  ByteSource& source_;
  std::string pushedBack_;
  int64_t position_ = 0;
};

std::optional<WavFormat> parseFmt(std::string_view fmt) {
  if (fmt.size() < 16) return std::nullopt;
  uint16_t tag = littleEndian16(fmt, 0);
  WavFormat format;
  format.channels = littleEndian16(fmt, 2);
  format.sampleRate = static_cast<int>(std::min<uint32_t>(littleEndian32(fmt, 4), QueuedDataSource::kMaxSampleRate));
  const int blockAlign = littleEndian16(fmt, 12);
  const int bits = littleEndian16(fmt, 14);
  if (tag == kWaveFormatExtensible) {
    if (fmt.size() < 40 || fmt.substr(26, 14) != kSubFormatTail) return std::nullopt;
    tag = littleEndian16(fmt, 24);
  }
  // Checked here already: the sample reader sizes its buffers by the frame.
  if (format.channels == 0 || format.channels > QueuedDataSource::kMaxChannels || format.sampleRate == 0 ||
      bits == 0) {
    return std::nullopt;
  }
  // Samples sit in containers of whole bytes; the block alignment tells their size when it is
  // consistent (24 valid bits in 32-bit containers), the bit count when it is not.
  int container = (bits + 7) / 8;
  const int alignedContainer = blockAlign % format.channels == 0 ? blockAlign / format.channels : 0;
  if (tag == kWaveFormatPcm && alignedContainer > container && alignedContainer <= 4) container = alignedContainer;
  format.bytesPerSample = container;
  if (tag == kWaveFormatPcm && container <= 4) {
    format.encoding = WavFormat::Encoding::Pcm;
  } else if (tag == kWaveFormatFloat && (container == 4 || container == 8) && bits == container * 8) {
    format.encoding = WavFormat::Encoding::Float;
  } else {
    return std::nullopt;
  }
  return format;
}

void parseInfo(std::string_view info, TagCollector& tags) {
  static constexpr struct {
    const char* id;
    const char* name;
  } kNames[] = {{"INAM", tag_names::kTitle},   {"IART", tag_names::kArtist}, {"IPRD", tag_names::kAlbum},
                {"ICRD", tag_names::kYear},    {"ICMT", tag_names::kComment}, {"ITRK", tag_names::kTrack},
                {"IPRT", tag_names::kTrack},   {"IGNR", tag_names::kGenre}};
  std::size_t i = 0;
  while (info.size() - i >= 8) {
    const std::string_view id = info.substr(i, 4);
    const std::size_t size = std::min<std::size_t>(littleEndian32(info, i + 4), info.size() - i - 8);
    if (plausibleChunkId(id)) {
      std::string name(id);
      for (const auto& known : kNames) {
        if (id == known.id) name = known.name;
      }
      tags.add(TagType::Unknown, std::move(name), paddedFieldText(info.substr(i + 8, size)));
    }
    i += 8 + size + (size & 1);
    if (i > info.size()) break;
  }
}

// Reads the next chunk header. A chunk of odd size is followed by a pad byte, which some writers
// leave out: a non-zero "pad" that starts a plausible chunk id is the next header already.
bool nextHeader(Cursor& cursor, bool padded, std::string& id, uint32_t& size) {
  std::string header = cursor.read(padded ? 9 : 8);
  if (padded && header.size() == 9) {
    if (header[0] != '\0' && plausibleChunkId(std::string_view(header).substr(0, 4))) {
      cursor.pushBack(header.substr(8));
      header.resize(8);
    } else {
      header.erase(0, 1);
    }
  }
  if (header.size() < 8) return false;
  id = header.substr(0, 4);
  size = littleEndian32(header, 4);
  return plausibleChunkId(id);
}

}  // namespace

std::optional<WavLayout> parseWav(ByteSource& source, TagCollector& tags) {
  Cursor cursor(source);
  const std::string riff = cursor.read(12);
  if (riff.size() < 12 || riff.compare(0, 4, "RIFF") != 0 || riff.compare(8, 4, "WAVE") != 0) return std::nullopt;

  const int64_t sourceSize = source.seekable() ? source.size() : -1;
  std::optional<WavFormat> format;
  int64_t dataStart = -1;
  int64_t dataLength = -1;
  std::string id;
  uint32_t size = 0;
  bool padded = false;
  while (nextHeader(cursor, padded, id, size)) {
    const int64_t bodyStart = cursor.position();
    if (id == "data") {
      dataStart = bodyStart;
      const int64_t remaining = sourceSize >= 0 ? sourceSize - bodyStart : -1;
      // Writers that cannot seek back leave 0 or 0xFFFFFFFF: the samples run to the end.
      const bool placeholder = size == kUnknownSize || size == 0;
      dataLength = placeholder ? remaining : (remaining >= 0 ? std::min<int64_t>(size, remaining) : size);
      // A source that cannot seek has to play from here; a file may hold fmt or tags later on.
      if (!source.seekable() || dataLength < 0 || dataLength == remaining) break;
    } else if (id == "fmt ") {
      const std::string body = cursor.read(std::min<std::size_t>(size, kMaxFmtBytes));
      if (!format) format = parseFmt(body);
      if (!format) return std::nullopt;
    } else if (id == "LIST" && size >= 4 && size - 4 <= kMaxInfoBytes) {
      const std::string body = cursor.read(size);
      if (body.compare(0, 4, "INFO") == 0) parseInfo(std::string_view(body).substr(4), tags);
    }
    if (id != "data" || source.seekable()) {
      const int64_t consumed = cursor.position() - bodyStart;
      if (!cursor.skip(int64_t{size} - consumed)) break;
    }
    padded = (size & 1) != 0;
  }
  if (!format || dataStart < 0) return std::nullopt;
  if (source.seekable()) {
    if (!source.seek(dataStart)) return std::nullopt;
    return WavLayout{*format, dataLength, {}};
  }
  if (cursor.position() != dataStart) return std::nullopt;
  return WavLayout{*format, dataLength, cursor.takePushedBack()};
}

}  // namespace audioengine
