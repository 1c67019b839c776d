// Inputs whose numbers claim far more than they bring: a WAV chunk, an MP4 box, a module that
// never ends, an ID3v2 tag, a VGZ that inflates to far more than it is, a MIDI track; and a MIDI
// file of as many events as the engine keeps. Opening and playing them must fail cleanly or play
// what is valid, with the heap staying small, whether they come from a file or a station.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "base/tag_list.h"
#include "decoders/midi_synth.h"
#include "decoders/open_data_source.h"
#include "heap_peak.h"

namespace audioengine::testing {
namespace {

constexpr std::size_t kMaxHeapGrowth = std::size_t{64} << 20;
constexpr int64_t kFileBytes = int64_t{1} << 30;

// head, then zero bytes up to length (for ever when it is negative).
class ZeroTailSource : public ByteSource {
 public:
  ZeroTailSource(std::string head, int64_t length, bool seekable)
      : head_(std::move(head)), length_(length), seekable_(seekable) {}

  std::size_t read(void* buffer, std::size_t size) override {
    if (length_ >= 0) size = std::min<std::size_t>(size, static_cast<std::size_t>(length_ - position_));
    auto* out = static_cast<char*>(buffer);
    const auto head = static_cast<int64_t>(head_.size());
    const std::size_t fromHead = position_ < head ? std::min<std::size_t>(size, head - position_) : 0;
    if (fromHead > 0) std::memcpy(out, head_.data() + position_, fromHead);
    std::memset(out + fromHead, 0, size - fromHead);
    position_ += static_cast<int64_t>(size);
    return size;
  }
  bool seekable() const override { return seekable_; }
  bool seek(int64_t offset) override {
    if (!seekable_ || offset < 0 || offset > length_) return false;
    position_ = offset;
    return true;
  }
  int64_t tell() const override { return position_; }
  int64_t size() const override { return seekable_ ? length_ : -1; }

 private:
  std::string head_;
  int64_t length_;
  bool seekable_;
  int64_t position_ = 0;
};

std::string moduleHeader() {
  std::string header(1084, '\0');
  header.replace(0, 4, "Test");
  header[950] = 1;  // one order, pattern 0
  header.replace(1080, 4, "M.K.");
  return header;
}

// A gzip stream of head followed by zeros bytes of zeros.
std::string gzipped(const std::string& head, std::size_t zeros) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string block = head + std::string(std::size_t{1} << 20, '\0');
  std::string out;
  std::vector<char> room(std::size_t{1} << 16);
  for (std::size_t fed = 0; fed < head.size() + zeros;) {
    const std::size_t n = std::min(block.size() - (fed == 0 ? 0 : head.size()), head.size() + zeros - fed);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data() + (fed == 0 ? 0 : head.size())));
    stream.avail_in = static_cast<uInt>(n);
    fed += n;
    const int flush = fed == head.size() + zeros ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(room.data());
      stream.avail_out = static_cast<uInt>(room.size());
      deflate(&stream, flush);
      out.append(room.data(), room.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

std::string midiHeader(uint32_t trackLength) {
  return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk", 18) +
         std::string{static_cast<char>(trackLength >> 24), static_cast<char>(trackLength >> 16),
                     static_cast<char>(trackLength >> 8), static_cast<char>(trackLength)};
}

// Controller changes on every tick, up to the most events a file may hold.
std::string midiOfManyEvents() {
  constexpr uint32_t kEvents = 499'999;
  std::string events;
  for (uint32_t i = 0; i < kEvents; ++i) events += std::string("\x01\xB0\x07\x64", 4);
  events += std::string("\x00\xFF\x2F\x00", 4);
  return midiHeader(static_cast<uint32_t>(events.size())) + events;
}

struct HostileInput {
  const char* name;
  std::string head;  // followed by zero bytes
  bool endless;      // else the head is all there is
};

const HostileInput kInputs[] = {
    {"A-law WAV whose LIST chunk claims about 1 GB",
     std::string("RIFF\xFF\xFF\xFF\xFFWAVEfmt \x10\0\0\0\x06\0\x01\0\x40\x1F\0\0\x40\x1F\0\0\x01\0\x08\0"
                 "LIST\xF0\xFF\xFF\x7FINFOISFT\0\0\0\x40x",
                 57),
     false},
    {"an MP4 box of 1.38 GB", "RIFFftypwide", false},
    {"a tracker module that never ends", moduleHeader(), true},
    {"an ID3v2 tag of 256 MiB that never ends", std::string("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10), true},
    {"a VGZ that inflates to 256 MiB", gzipped("Vgm " + std::string(60, '\0'), std::size_t{256} << 20), false},
    {"a MIDI track of 2 GB that never ends", midiHeader(0x7FFFFFF0), true},
    {"a MIDI file of as many events as may be kept", midiOfManyEvents(), false},
};

// A file that never ends stops at 1 GiB.
std::unique_ptr<ByteSource> deliver(const HostileInput& input, bool station) {
  const int64_t length = !input.endless ? static_cast<int64_t>(input.head.size()) : station ? -1 : kFileBytes;
  return std::make_unique<ZeroTailSource>(input.head, length, !station);
}

TEST(HostileInputMemory, StaysSmallFromAFileAndAStation) {
  setMidiBankFolder(ZVONLET_TEST_MIDI_BANK);
  for (const HostileInput& input : kInputs) {
    for (const bool station : {false, true}) {
      SCOPED_TRACE(std::string(input.name) + (station ? ", from a station" : ", from a file"));
      resetHeapPeak();
      {
        RewindingByteSource bytes(deliver(input, station));
        TagList tags;
        std::unique_ptr<DataSource> source = openDataSource(bytes, tags, "");
        std::vector<float> buffer(4096 * 8);
        for (int reads = 0; source && reads < 64; ++reads) {
          if (source->read(buffer.data(), 4096).ended) break;
        }
      }
      const std::size_t grew = heapGrowthPeak();
      std::cout << input.name << (station ? " (station)" : " (file)") << ": heap peak +" << (grew >> 10) << " KiB\n";
      EXPECT_LE(grew, kMaxHeapGrowth);
    }
  }
}

}  // namespace
}  // namespace audioengine::testing
