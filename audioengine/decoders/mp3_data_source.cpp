// MP3 through libmpg123, reading from the ByteSource through its reader-handle interface, so
// that file path encodings do not matter and network streams work alike.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_1251.h"
#include "decoders.h"
#include "format_signatures.h"
#include "id3_genres.h"
#include "queued_data_source.h"
#include "seek_origin.h"

namespace audioengine {
namespace {

std::string fromMpg123(const mpg123_string& text) {
  if (text.p == nullptr || text.fill == 0) return {};
  return utf8To1251(std::string_view(text.p, strnlen(text.p, text.fill)));
}

// ID3v1 fields are fixed-width, padded with NULs or spaces, and carry no encoding: taggers wrote
// the system code page, which for this player's users is 1251 (or, lately, UTF-8).
std::string fromId3v1(const char* field, std::size_t width) {
  std::string_view text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return utf8Or1251To1251(text);
}

const char* wellKnownName(std::string_view frameId) {
  if (frameId == "TIT2") return tag_names::kTitle;
  if (frameId == "TPE1") return tag_names::kArtist;
  if (frameId == "TALB") return tag_names::kAlbum;
  if (frameId == "TYER" || frameId == "TDRC") return tag_names::kYear;
  if (frameId == "TRCK") return tag_names::kTrack;
  if (frameId == "TCON") return tag_names::kGenre;
  return nullptr;
}

void collectId3v2(const mpg123_id3v2& id3, TagCollector& tags) {
  for (std::size_t i = 0; i < id3.texts; ++i) {
    const mpg123_text& frame = id3.text[i];
    const std::string_view id(frame.id, 4);
    const char* known = wellKnownName(id);
    std::string text = fromMpg123(frame.text);
    if (id == "TCON") text = resolveId3v2Genre(text);
    tags.add(TagType::Id3v2, known ? known : std::string(id), std::move(text));
  }
  for (std::size_t i = 0; i < id3.comments; ++i) {
    const mpg123_text& frame = id3.comment_list[i];
    const std::string description = fromMpg123(frame.description);
    tags.add(TagType::Id3v2, description.empty() ? tag_names::kComment : "COMM:" + description,
             fromMpg123(frame.text));
  }
  for (std::size_t i = 0; i < id3.extras; ++i) {
    const mpg123_text& frame = id3.extra[i];
    const std::string description = fromMpg123(frame.description);
    tags.add(TagType::Id3v2, description.empty() ? "TXXX" : description, fromMpg123(frame.text));
  }
}

// libmpg123 lets each ID3v2 tag replace the one before, but a file's tag is its first: other
// taggers write theirs in front of one already there. So the first tag's bytes are kept as they
// pass on their way to the decoder, and read through a handle of their own.
class FirstId3v2Tag {
 public:
  // Bytes read from the stream at offset at.
  void see(int64_t at, const char* data, std::size_t size) {
    if (at != static_cast<int64_t>(bytes_.size())) return;
    while (size > 0 && bytes_.size() < wanted_) {
      const std::size_t n = std::min(size, wanted_ - bytes_.size());
      bytes_.append(data, n);
      data += n;
      size -= n;
      if (bytes_.size() == kHeaderBytes) wanted_ = id3v2TagLength(bytes_);
    }
  }

  // The whole tag, or nothing when the stream starts with none or it has not been read in full;
  // nothing more is kept after.
  std::string take() {
    std::string tag = wanted_ > kHeaderBytes && bytes_.size() == wanted_ ? std::move(bytes_) : std::string();
    bytes_.clear();
    wanted_ = 0;
    return tag;
  }

 private:
  static constexpr std::size_t kHeaderBytes = 10;
  std::string bytes_;
  std::size_t wanted_ = kHeaderBytes;
};

bool collectId3v2Alone(const std::string& tag, TagCollector& tags) {
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (handle == nullptr) return false;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  std::size_t decoded = 0;
  mpg123_id3v2* v2 = nullptr;
  // With no audio after it, the tag is read and the decoder asks for more.
  const bool read = mpg123_open_feed(handle) == MPG123_OK &&
                    mpg123_decode(handle, reinterpret_cast<const unsigned char*>(tag.data()), tag.size(), nullptr, 0,
                                  &decoded) == MPG123_NEED_MORE &&
                    (mpg123_meta_check(handle) & MPG123_ID3) && mpg123_id3(handle, nullptr, &v2) == MPG123_OK &&
                    v2 != nullptr;
  if (read) collectId3v2(*v2, tags);
  mpg123_delete(handle);
  return read;
}

// After the ID3v2 tag, whose fields win: ID3v1 only fills in what is missing.
void collectId3v1(const mpg123_id3v1& id3, TagCollector& tags) {
  const auto add = [&](const char* name, std::string text) {
    if (!tags.has(name)) tags.add(TagType::Id3v1, name, std::move(text));
  };
  add(tag_names::kTitle, fromId3v1(id3.title, sizeof id3.title));
  add(tag_names::kArtist, fromId3v1(id3.artist, sizeof id3.artist));
  add(tag_names::kAlbum, fromId3v1(id3.album, sizeof id3.album));
  add(tag_names::kYear, fromId3v1(id3.year, sizeof id3.year));
  add(tag_names::kComment, fromId3v1(id3.comment, sizeof id3.comment));
  // ID3v1.1 keeps the track number in the comment's last byte, behind a NUL.
  if (id3.comment[28] == '\0' && id3.comment[29] != '\0') {
    add(tag_names::kTrack, std::to_string(static_cast<unsigned char>(id3.comment[29])));
  }
  add(tag_names::kGenre, id3GenreName(id3.genre));
}

constexpr long kResyncLimit = 256 * 1024;

class Mp3DataSource : public QueuedDataSource {
 public:
  explicit Mp3DataSource(ByteSource& bytes) : bytes_(bytes) {}
  ~Mp3DataSource() override {
    if (handle_ != nullptr) mpg123_delete(handle_);  // closes the stream too
  }

  bool open(TagCollector& tags) {
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return false;
    handle_ = mpg123_new(nullptr, nullptr);
    if (handle_ == nullptr) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Damaged files resynchronise past more garbage than the default kilobyte; pure garbage
    // still ends the stream.
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, kResyncLimit, 0);
    // 16-bit output at the stream's own rate and channel count: the library's fastest path;
    // the engine resamples and mixes in float itself.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_replace_reader_handle(handle_, &Mp3DataSource::readBytes, &Mp3DataSource::seekBytes, nullptr) !=
            MPG123_OK ||
        mpg123_open_handle(handle_, this) != MPG123_OK) {
      return false;
    }
    if (!start()) return false;
    const std::string firstTag = firstId3v2_.take();
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if ((mpg123_meta_check(handle_) & MPG123_ID3) && mpg123_id3(handle_, &v1, &v2) == MPG123_OK) {
      const bool firstTagRead = !firstTag.empty() && collectId3v2Alone(firstTag, tags);
      if (!firstTagRead && v2 != nullptr) collectId3v2(*v2, tags);
      if (v1 != nullptr) collectId3v1(*v1, tags);
    }
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
      sampleRate_ = static_cast<int>(rate);
      channels_ = channels;
      return true;
    }
    if (result != MPG123_OK) return false;
    piece.sampleRate = sampleRate_;
    piece.channels = channels_;
    const std::size_t samples = bytes / sizeof(int16_t);
    piece.samples.resize(samples);
    const auto* pcm = reinterpret_cast<const int16_t*>(audio);
    for (std::size_t i = 0; i < samples; ++i) piece.samples[i] = pcm[i] * (1.0f / 32768);
    return true;
  }

 private:
  static mpg123_ssize_t readBytes(void* self, void* buffer, std::size_t size) {
    Mp3DataSource& source = *static_cast<Mp3DataSource*>(self);
    const int64_t at = source.bytes_.tell();
    const std::size_t got = source.bytes_.read(buffer, size);
    source.firstId3v2_.see(at, static_cast<const char*>(buffer), got);
    return static_cast<mpg123_ssize_t>(got);
  }

  static off_t seekBytes(void* self, off_t offset, int whence) {
    return static_cast<off_t>(seekFrom(static_cast<Mp3DataSource*>(self)->bytes_, offset, whence));
  }

  ByteSource& bytes_;
  mpg123_handle* handle_ = nullptr;
  FirstId3v2Tag firstId3v2_;
  int sampleRate_ = 0;
  int channels_ = 0;
};

}  // namespace

std::unique_ptr<DataSource> openMp3(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<Mp3DataSource>(bytes);
  if (!source->open(tags)) return nullptr;
  return source;
}

}  // namespace audioengine
