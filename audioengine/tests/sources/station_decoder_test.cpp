// A station's decoder across connections in different formats, on connections held in memory.
#include "sources/station_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

struct FramesRun {
  std::size_t frames = 0;
  DecodedFrames last;  // the read that wrote nothing
};

// Reads until a read writes nothing; each read's frames must be in the format given.
FramesRun readWhileFramesCome(DataSource& decoder, int rate, int channels) {
  std::vector<float> buffer(1000 * 2);
  FramesRun run;
  for (int reads = 0; reads < 1000; ++reads) {
    EXPECT_EQ(decoder.sampleRate(), rate);
    EXPECT_EQ(decoder.channels(), channels);
    run.last = decoder.read(buffer.data(), 1000);
    if (run.last.count == 0) return run;
    run.frames += run.last.count;
  }
  ADD_FAILURE() << "the frames did not stop";
  return run;
}

TEST(StationDecoder, ANewConnectionInAnotherFormatStartsWithTheNextRead) {
  RecordedStation station({silentWav(2, 44100, 3000), silentWav(1, 22050, 2000)});
  TagList tags;
  const std::unique_ptr<DataSource> decoder = openStationDecoder(station, connectionBytes(station), tags);
  ASSERT_NE(decoder, nullptr);

  // No frame of the old format is made up for the room the caller made: nothing yet, then the
  // new format's frames.
  const FramesRun first = readWhileFramesCome(*decoder, 44100, 2);
  EXPECT_EQ(first.frames, 3000u);
  EXPECT_FALSE(first.last.ended);
  const FramesRun second = readWhileFramesCome(*decoder, 22050, 1);
  EXPECT_EQ(second.frames, 2000u);
  EXPECT_TRUE(second.last.ended);
}

TEST(StationDecoder, ANewConnectionInTheSameFormatReadsOnWithoutAnEmptyRead) {
  RecordedStation station({silentWav(2, 44100, 3000), silentWav(2, 44100, 2000)});
  TagList tags;
  const std::unique_ptr<DataSource> decoder = openStationDecoder(station, connectionBytes(station), tags);
  ASSERT_NE(decoder, nullptr);

  const FramesRun run = readWhileFramesCome(*decoder, 44100, 2);
  EXPECT_EQ(run.frames, 5000u);
  EXPECT_TRUE(run.last.ended);
}

}  // namespace
}  // namespace audioengine
