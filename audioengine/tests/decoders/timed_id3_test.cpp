// Titles in an MPEG-TS stream's timed-ID3 stream, as HLS stations send them beside the audio:
// reported as StreamTitle changes in order as FFmpeg demuxes their packets, after the tags found
// while opening, and hostile packets changing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tag_sink.h"
#include "decoder_test_support.h"
#include "decoders/ffmpeg_timed_id3.h"
#include "decoders/open_data_source.h"
#include "memory_byte_source.h"
#include "transport_stream_writer.h"

namespace audioengine::testing {
namespace {

// Every report in the order made: a found tag as "found NAME", a change as "NAME=TEXT".
class ReportedTags final : public TagSink {
 public:
  void found(std::vector<Tag> tags) override {
    for (const Tag& tag : tags) reports.push_back("found " + tag.name);
  }
  void changed(Tag tag) override { reports.push_back(tag.name + "=" + tag.text); }

  std::vector<std::string> reports;
};

// Seconds of FFmpeg's ADTS of a tone as MPEG-TS, as many as there are tags, each second starting
// with the next tag as an ID3 packet; empty when FFmpeg failed.
std::string transportStreamWithTags(const TempDir& dir, const std::vector<std::string>& tags) {
  const std::string adts = dir.path("tone.aac");
  if (!run("ffmpeg -v error -y -f lavfi -i 'sine=f=440:r=44100:d=" + std::to_string(tags.size()) +
           "' -ac 2 -c:a aac -b:a 64k -f adts " + adts)) {
    return {};
  }
  const std::string frames = readFile(adts);
  TransportStreamWriter stream;
  stream.tables();
  uint64_t pts = 126000;
  std::size_t frame = 0;
  for (std::size_t at = 0, length; (length = adtsFrameLength(frames, at)) != 0; at += length, ++frame) {
    if (frame % 43 == 0 && frame / 43 < tags.size()) stream.timedId3(tags[frame / 43], pts);
    stream.audio(std::string_view(frames).substr(at, length), pts);
    pts += 1024 * 90000 / 44100;
  }
  return stream.take();
}

TEST(TimedId3Test, TitlesBesideTheAudioAreReportedInOrderOnceEachAsTheyAreDemuxed) {
  TempDir dir;
  std::string garbage(300, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  // A header claiming 256 MiB, and a tag cut short in its first frame.
  const std::string huge = "ID3\x04" + std::string(2, '\0') + "\x7F\x7F\x7F\x7F" + timedTag().substr(10);
  const std::string cut = timedTag("Cut", "Band").substr(0, 40);
  const std::string stream = transportStreamWithTags(
      dir, {timedTag("First", "Band"), timedTag(), timedTag("First", "Band"), garbage, huge, cut,
            timedTag("Second", "Band"), timedTag("Second", "Band"), timedTag("Third"), timedTag()});
  ASSERT_FALSE(stream.empty());
  for (const Delivery delivery : {Delivery::File, Delivery::Network}) {
    SCOPED_TRACE(delivery == Delivery::File ? "file" : "network");
    ReportedTags tags;
    const bool network = delivery == Delivery::Network;
    RewindingByteSource bytes(std::make_unique<MemoryByteSource>(stream, !network, network ? 7 : 0));
    std::unique_ptr<DataSource> source = openDataSource(bytes, tags, network ? "" : "tone");
    ASSERT_NE(source, nullptr);
    const std::vector<std::string> opened = tags.reports;
    if (!network) {
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(opened.front(), "found TITLE") << "a file's title line reads its first two tags";
    }
    EXPECT_GT(countSamples(*source), 9u * 44100 * 2);
    std::vector<std::string> expected = opened;
    for (const char* title : {"Band - First", "Band - Second", "Third"}) {
      expected.push_back(std::string("StreamTitle=") + title);
    }
    EXPECT_EQ(tags.reports, expected) << "none while opening, then each title once";
  }
}

// A packet that starts with its tag's own header (FFmpeg leaving it whole) is taken as it is.
TEST(TimedId3Test, APacketKeepsAWholeTagAndGetsBackTheHeaderTheDemuxerTook) {
  const std::string tag = timedTag("Song", "Band");
  EXPECT_EQ(timedId3Tag(tag), tag);
  EXPECT_EQ(timedId3Tag(tag.substr(5)), tag);
}

}  // namespace
}  // namespace audioengine::testing
