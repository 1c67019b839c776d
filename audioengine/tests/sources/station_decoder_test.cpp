// A station's decoder across connections in different formats, on connections held in memory.
#include "sources/station_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/tag_list.h"
#include "memory_byte_source.h"
#include "wav_builder.h"

namespace audioengine {
namespace {

// The connections a station made, one after another, each a stream of its own.
class RecordedStation final : public StationByteSource {
 public:
  explicit RecordedStation(const std::vector<std::string>& connections) {
    for (const std::string& bytes : connections) connections_.emplace_back(bytes, false);
  }

  std::size_t read(void* buffer, std::size_t size) override { return connections_[current_].read(buffer, size); }
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override { return connections_[current_].tell(); }
  int64_t size() const override { return -1; }
  void openingDone() override {}
  bool nextConnection() override {
    if (current_ + 1 == connections_.size()) return false;
    ++current_;
    return true;
  }

 private:
  std::vector<MemoryByteSource> connections_;
  std::size_t current_ = 0;
};

std::string silentWav(uint16_t channels, uint32_t rate, std::size_t frames) {
  using namespace testing;
  return riff(chunk("fmt ", fmtBody(1, channels, rate, 16)) + chunk("data", std::string(frames * channels * 2, '\0')));
}

// The frames a decoder read, one run per format, each ended by a read that wrote nothing.
struct FormatRun {
  int sampleRate;
  int channels;
  std::size_t frames;
  bool ended;  // the read after the run ended the stream; otherwise it said "nothing yet"
  bool operator==(const FormatRun& other) const {
    return sampleRate == other.sampleRate && channels == other.channels && frames == other.frames &&
           ended == other.ended;
  }
};
void PrintTo(const FormatRun& run, std::ostream* os) {
  *os << "{" << run.sampleRate << " Hz, " << run.channels << " ch, " << run.frames << (run.ended ? ", end}" : "}");
}

std::vector<FormatRun> readRuns(DataSource& decoder) {
  std::vector<float> buffer(1000 * 2);
  std::vector<FormatRun> runs;
  bool runOpen = false;
  for (int reads = 0; reads < 1000; ++reads) {
    const int rate = decoder.sampleRate(), channels = decoder.channels();
    const DecodedFrames got = decoder.read(buffer.data(), 1000);
    if (!runOpen) runs.push_back({rate, channels, 0, false});
    runOpen = got.count > 0;
    runs.back().frames += got.count;
    if (got.count > 0 && (runs.back().sampleRate != rate || runs.back().channels != channels)) {
      ADD_FAILURE() << "the format changed within a run";
    }
    if (got.ended) {
      runs.back().ended = true;
      return runs;
    }
  }
  ADD_FAILURE() << "the stream did not end";
  return runs;
}

// No frame of the old format is made up for the room the caller made for it: a read that writes
// nothing, then the new format's frames.
TEST(StationDecoder, ANewConnectionInAnotherFormatStartsWithTheNextRead) {
  RecordedStation station({silentWav(2, 44100, 3000), silentWav(1, 22050, 2000)});
  TagList tags;
  const std::unique_ptr<DataSource> decoder = openStationDecoder(station, connectionBytes(station), tags);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(readRuns(*decoder), (std::vector<FormatRun>{{44100, 2, 3000, false}, {22050, 1, 2000, true}}));
}

TEST(StationDecoder, ANewConnectionInTheSameFormatReadsOnWithoutAnEmptyRead) {
  RecordedStation station({silentWav(2, 44100, 3000), silentWav(2, 44100, 2000)});
  TagList tags;
  const std::unique_ptr<DataSource> decoder = openStationDecoder(station, connectionBytes(station), tags);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(readRuns(*decoder), (std::vector<FormatRun>{{44100, 2, 5000, true}}));
}

}  // namespace
}  // namespace audioengine
