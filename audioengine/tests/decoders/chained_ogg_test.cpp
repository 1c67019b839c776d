// Chained Ogg streams, as stations send them: a new logical stream, possibly with another rate or
// channel count and new comments, at each title change.
#include <gtest/gtest.h>

#include "decoder_test_support.h"

namespace audioengine::testing {
namespace {

struct Segment {
  int sampleRate;
  int channels;
  std::size_t frames;
  bool operator==(const Segment& o) const { return sampleRate == o.sampleRate && channels == o.channels && frames == o.frames; }
};
void PrintTo(const Segment& s, std::ostream* os) { *os << "{" << s.sampleRate << " Hz, " << s.channels << " ch, " << s.frames << "}"; }

// The formats in the order the reads returned them, with the frames of each.
std::vector<Segment> readSegments(DataSource& source) {
  std::vector<Segment> segments;
  std::vector<float> buffer;
  for (int reads = 0; reads < 100000; ++reads) {
    const int rate = source.sampleRate(), channels = source.channels();
    buffer.resize(777 * static_cast<std::size_t>(channels));
    const DecodedFrames got = source.read(buffer.data(), 777);
    if (got.ended) break;
    if (segments.empty() || segments.back().sampleRate != rate || segments.back().channels != channels) {
      segments.push_back({rate, channels, 0});
    }
    segments.back().frames += got.count;
  }
  return segments;
}

struct ChainCase {
  const char* what;
  const char* encodeFirst;   // $IN1 (44100 Hz stereo) to $OUT1 with TITLE=First ARTIST=Band
  const char* encodeSecond;  // $IN2 (22050 Hz mono) to $OUT2 with TITLE=Second
  std::vector<Segment> expected;
};

TEST(ChainedOgg, PlaysAcrossLinksAndTakesEachLinksTitle) {
  const ChainCase cases[] = {
      {"Vorbis", "oggenc -Q -c TITLE=First -c ARTIST=Band $IN1 -o $OUT1", "oggenc -Q -c TITLE=Second $IN2 -o $OUT2",
       {{44100, 2, 22050}, {22050, 1, 11025}}},
      // Opus always decodes at 48 kHz; only the channel count changes.
      {"Opus", "opusenc --quiet --comment TITLE=First --comment ARTIST=Band $IN1 $OUT1",
       "opusenc --quiet --comment TITLE=Second $IN2 $OUT2", {{48000, 2, 24000}, {48000, 1, 24000}}},
  };
  TempDir dir;
  const std::string env = "IN1=" + dir.path("1.wav") + " IN2=" + dir.path("2.wav") + " OUT1=" + dir.path("1.ogg") +
                          " OUT2=" + dir.path("2.ogg") + "; ";
  ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + dir.path("1.wav") + " synth 0.5 sine 440 sine 660"));
  ASSERT_TRUE(run("sox -R -n -r 22050 -c 1 -b 16 " + dir.path("2.wav") + " synth 0.5 sine 880"));
  for (const ChainCase& c : cases) {
    ASSERT_TRUE(run(env + c.encodeFirst)) << c.what;
    ASSERT_TRUE(run(env + c.encodeSecond)) << c.what;
    const std::string chain = readFile(dir.path("1.ogg")) + readFile(dir.path("2.ogg"));
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      const std::string what = std::string(c.what) + (delivery == Delivery::File ? ", file" : ", network");
      // As a network stream: the stream's tags are appended, without stand-ins.
      Opened opened = openBytes(chain, delivery, "");
      ASSERT_NE(opened.source, nullptr) << what;
      EXPECT_EQ(withoutEncoderTags(tagsOf(*opened.tags)), (std::vector<TagRecord>{{TagType::VorbisComment, "TITLE", "First"},
                                                              {TagType::VorbisComment, "ARTIST", "Band"}}))
          << what;
      EXPECT_EQ(readSegments(*opened.source), c.expected) << what;
      EXPECT_EQ(opened.tags->updatedCount(), 1u) << what;
      TagList::View view;
      ASSERT_TRUE(opened.tags->get(0, view));
      EXPECT_STREQ(view.data, "Second") << what;
      EXPECT_TRUE(view.updated) << what;
    }
  }
}

// The first two pages of an Ogg Opus file: its headers, without any audio.
std::string opusHeadersOnly(const std::string& opus) {
  std::size_t end = 0;
  for (int page = 0; page < 2; ++page) {
    const std::size_t segments = static_cast<unsigned char>(opus.at(end + 26));
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(opus.at(end + 27 + i));
    end += 27 + segments + body;
  }
  return opus.substr(0, end);
}

// Run under the leak checker as well: opening such a chain as seekable loses the bad link's tags inside
// opusfile.
TEST(ChainedOgg, OpusPlaysTheLinksBeforeOneWithABadTimestamp) {
  TempDir dir;
  ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + dir.path("in.wav") + " synth 0.5 sine 440"));
  ASSERT_TRUE(run("opusenc --quiet --comment TITLE=First " + dir.path("in.wav") + " " + dir.path("1.opus")));
  ASSERT_TRUE(run("opusenc --quiet --comment TITLE=Second " + dir.path("in.wav") + " " + dir.path("2.opus")));
  // Good headers and no audio: the second link's pre-skip runs past its end.
  const std::string chain = readFile(dir.path("1.opus")) + opusHeadersOnly(readFile(dir.path("2.opus")));
  for (Delivery delivery : {Delivery::File, Delivery::Network}) {
    const char* what = delivery == Delivery::File ? "file" : "network";
    Opened opened = openBytes(chain, delivery, "");
    ASSERT_NE(opened.source, nullptr) << what;
    EXPECT_EQ(readSegments(*opened.source), (std::vector<Segment>{{48000, 2, 24000}})) << what;
    TagList::View view;
    ASSERT_TRUE(opened.tags->get(0, view)) << what;
    EXPECT_STREQ(view.data, "First") << what;
  }
}

}  // namespace
}  // namespace audioengine::testing
