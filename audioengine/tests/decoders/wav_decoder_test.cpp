/*
 * Wraps short sounds in well-formed and malformed WAV containers, opens the bytes through
 * openBytes and compares the decoded floats and the reported tags with known values. The size and
 * layout cases share one mono sound, whose fmt and data chunks are built once and then reordered,
 * mislabelled or cut. Delivery decides whether the bytes can be sought in, which changes what a
 * decoder can find when chunks come in an unusual order. A refused file shows as a null source, so
 * the tests check the source before they decode. A last group of encodings is compared with sox,
 * which has to be installed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_test_support.h"
#include "wav_builder.h"

namespace audioengine::testing {
namespace {

// Ten mono 16-bit frames with values that show sign and scale.
const int16_t kSamples[] = {0, 16384, -16384, 32767, -32768, 1, -1, 8192, -8192, 100};
// Derived from the array, so the expected counts follow when a sample is added; the case cut after
// 44 + 7 bytes keeps its literal 3 whatever the length.
constexpr std::size_t kFrames = sizeof kSamples / sizeof kSamples[0];

// The cast to unsigned keeps the two's complement bits, which le16 then writes low byte first:
// -16384 becomes 0xC000 and so the bytes 00 C0.
std::string sampleBytes() {
  std::string out;
  for (int16_t s : kSamples) out += le16(static_cast<uint16_t>(s));
  return out;
}
// Format 1 (PCM), one channel, 22050 Hz, 16 bits. The body is 16 bytes, so the chunk takes 24 with
// its header; the truncation case counts on that.
const std::string kFmt = chunk("fmt ", fmtBody(1, 1, 22050, 16));
const std::string kData = chunk("data", sampleBytes());

// One file image with the frame count expected for both kinds of delivery. A 0 in either count
// means that the open itself must fail, not that an empty sound is returned.
struct LieCase {
  const char* what;
  std::string file;
  std::size_t fileFrames;     // frames expected from a seekable file; 0: the open fails
  std::size_t networkFrames;  // the same bytes as a stream that cannot seek
};

// Needs no state of its own; it exists so that GetParam() can tell the test which delivery it runs
// with.
class WavLies : public ::testing::TestWithParam<Delivery> {};

// The third argument of chunk() is the size written in the header when it differs from the real
// body, and a false fourth one leaves out the pad byte after an odd body. Whatever the header
// claims, the frames that come out must be those whose bytes are really there.
TEST_P(WavLies, SizesAreTrustedOnlyAsFarAsTheBytesGo) {
  const uint32_t dataBytes = kFrames * 2;
  // Truncation: 12 bytes of RIFF header, 24 of fmt and 8 of data header make 44; the 7 bytes left
  // hold three 2-byte frames, and the odd byte is dropped. Short data: 20 - 4 = 16 bytes give 8
  // frames although more bytes follow. A huge LIST in front of data covers the data chunk with its
  // claimed size, so both deliveries fail; behind data it does no harm.
  const LieCase cases[] = {
      {"a plain file", riff(kFmt + kData), kFrames, kFrames},
      {"data size past the end", riff(kFmt + chunk("data", sampleBytes(), 1000000)), kFrames, kFrames},
      {"streaming placeholder 0xFFFFFFFF", riff(kFmt + chunk("data", sampleBytes(), 0xFFFFFFFF)), kFrames, kFrames},
      {"streaming placeholder 0", riff(kFmt + chunk("data", sampleBytes(), 0)), kFrames, kFrames},
      {"data shorter than the file", riff(kFmt + chunk("data", sampleBytes(), dataBytes - 4) ), kFrames - 2, kFrames - 2},
      {"odd chunk with its pad byte", riff(chunk("junk", "abc") + kFmt + kData), kFrames, kFrames},
      {"odd chunk without its pad byte", riff(chunk("junk", "abc", {}, false) + kFmt + kData), kFrames, kFrames},
      {"truncated inside a frame", riff(kFmt + chunk("data", sampleBytes(), dataBytes)).substr(0, 44 + 7), 3, 3},
      {"fmt after data: a file can look ahead", riff(kData + kFmt), kFrames, 0},
      {"huge LIST after data", riff(kFmt + kData + chunk("LIST", "INFO", 0x7FFFFFF0)), kFrames, kFrames},
      {"huge LIST before data hides it", riff(kFmt + chunk("LIST", "INFO", 0x7FFFFFF0) + kData), 0, 0},
      {"fmt missing", riff(kData), 0, 0},
      {"fmt too short", riff(chunk("fmt ", fmtBody(1, 1, 22050, 16).substr(0, 14)) + kData), 0, 0},
      {"no samples at all", riff(kFmt + chunk("data", "")), 0, 0},
      {"header only", riff("").substr(0, 12), 0, 0},
      {"not WAVE", "RIFF" + le32(4) + "AVI " + kFmt + kData, 0, 0},
      {"compressed format", riff(chunk("fmt ", fmtBody(2, 1, 22050, 4)) + kData), 0, 0},
      {"zero channels", riff(chunk("fmt ", fmtBody(1, 0, 22050, 16, 2)) + kData), 0, 0},
      {"too many channels", riff(chunk("fmt ", fmtBody(1, 9, 22050, 16)) + kData), 0, 0},
      {"zero sample rate", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + kData), 0, 0},
      {"64-bit integers", riff(chunk("fmt ", fmtBody(1, 1, 22050, 64)) + kData), 0, 0},
      {"garbage where a chunk id belongs", riff(kFmt + std::string("\x01\x02\x03\x04\x08\0\0\0", 8) + kData), 0, 0},
  };
  for (const LieCase& c : cases) {
    Opened opened = openBytes(c.file, GetParam());
    const std::size_t expected = GetParam() == Delivery::File ? c.fileFrames : c.networkFrames;
    // Must come before the decoding below, which dereferences the source.
    if (expected == 0) {
      EXPECT_EQ(opened.source, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(opened.source, nullptr) << c.what;
    const Decoded decoded = decodeAll(*opened.source);
    EXPECT_EQ(decoded.sampleRate, 22050) << c.what;
    // An ASSERT, because the loop below indexes the decoded samples up to the expected count.
    ASSERT_EQ(decoded.samples.size(), expected) << c.what;
    // Exact equality is justified: a 16-bit integer divided by a power of two fits a float without
    // rounding. 16384 gives 0.5 and -32768 gives -1, while 32767 stays just under 1.
    for (std::size_t i = 0; i < expected; ++i) EXPECT_EQ(decoded.samples[i], kSamples[i] / 32768.0f) << c.what << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, WavLies, ::testing::Values(Delivery::File, Delivery::Network));

// The fmt member is the bare chunk body; the test adds the chunk headers. Sample strings are given
// with explicit lengths because they contain zero bytes, at which a plain literal would end.
struct EncodingCase {
  const char* what;
  std::string fmt;
  std::string sampleBytes;
  std::vector<float> expected;
};

TEST(WavEncodings, HandBuiltContainersDecodeToTheirValues) {
  // 8-bit samples are centred on 128: 0xC0 is 192, and (192 - 128) / 128 = 0.5. In 24 bits, 00 00
  // 40 is 0x400000, or 4194304 / 8388608 = 0.5. A block alignment of 4 with 24 bits means 32-bit
  // containers with the value in the upper bytes. The three tamed floats are 2.0, a NaN and minus
  // infinity, which become 1, 0 and -1.
  const EncodingCase cases[] = {
      {"8-bit unsigned", fmtBody(1, 1, 8000, 8), std::string("\x80\xC0\x40\xFF\x00", 5), {0, 0.5f, -0.5f, 127 / 128.0f, -1}},
      {"24-bit", fmtBody(1, 1, 8000, 24), std::string("\x00\x00\x40\xFF\xFF\xFF\x00\x00\x80", 9),
       {0.5f, -1 / 8388608.0f, -1}},
      {"24 valid bits in 32-bit containers by block alignment", fmtBody(1, 1, 8000, 24, 4),
       std::string("\x00\x00\x00\x40\x00\x00\x00\xC0", 8), {0.5f, -0.5f}},
      {"extensible PCM", extensibleFmtBody(1, 1, 8000, 32, 24), std::string("\x00\x00\x00\x40\x00\x00\x00\xC0", 8),
       {0.5f, -0.5f}},
      {"extensible float", extensibleFmtBody(3, 1, 8000, 32, 32), std::string("\x00\x00\x00\x3F\x00\x00\x80\xBE", 8),
       {0.5f, -0.25f}},
      {"float beyond full scale and NaN are tamed", fmtBody(3, 1, 8000, 32),
       std::string("\x00\x00\x00\x40\x00\x00\xC0\x7F\x00\x00\x80\xFF", 12), {1, 0, -1}},
      {"64-bit float", fmtBody(3, 1, 8000, 64), std::string("\0\0\0\0\0\0\xE0\x3F", 8), {0.5f}},
  };
  for (const EncodingCase& c : cases) {
    Opened opened = openBytes(riff(chunk("fmt ", c.fmt) + chunk("data", c.sampleBytes)), Delivery::File);
    ASSERT_NE(opened.source, nullptr) << c.what;
    // Compares size and values at once. A NaN that got through would fail here, since it equals
    // nothing.
    EXPECT_EQ(decodeAll(*opened.source).samples, c.expected) << c.what;
  }
  // The GUID of an extensible format must be the standard one.
  std::string wrongGuid = extensibleFmtBody(1, 1, 8000, 16, 16);
  // The GUID ends the extensible body, so this flips one bit of its last byte and leaves the
  // format code, rate and bit depths as they were.
  wrongGuid.back() ^= 1;
  EXPECT_EQ(openBytes(riff(chunk("fmt ", wrongGuid) + kData), Delivery::File).source, nullptr);
}

struct SoxCase {
  const char* what;
  const char* options;
};

// Sox both writes the file and decodes it to raw 32-bit floats, so the reference does not depend
// on this decoder. The -R option keeps sox's random numbers, and with them any dither, the same
// from run to run.
TEST(WavEncodings, SoxFilesMatchSoxsOwnDecoding) {
  const SoxCase cases[] = {
      {"8-bit stereo", "-r 11025 -c 2 -b 8 -e unsigned-integer"},
      {"16-bit stereo", "-r 44100 -c 2 -b 16 -e signed-integer"},
      {"24-bit stereo (extensible)", "-r 48000 -c 2 -b 24 -e signed-integer"},
      {"32-bit mono", "-r 96000 -c 1 -b 32 -e signed-integer"},
      {"float stereo", "-r 44100 -c 2 -b 32 -e floating-point"},
      {"double mono", "-r 8000 -c 1 -b 64 -e floating-point"},
      {"16-bit six channels (extensible)", "-r 44100 -c 6 -b 16 -e signed-integer"},
  };
  TempDir dir;
  for (const SoxCase& c : cases) {
    // The same two paths serve all cases; sox overwrites them, so both must be written again
    // before they are read.
    const std::string wav = dir.path("in.wav"), raw = dir.path("ref.raw");
    // Different tones per channel, so that swapped channels show.
    ASSERT_TRUE(run(std::string("sox -R -n ") + c.options + " " + wav +
                    " synth 0.2 sine 440 sine 660 sine 880 sine 220 sine 330 sine 550 gain -1"))
        << c.what;
    ASSERT_TRUE(run("sox " + wav + " -t f32 " + raw)) << c.what;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(readFile(wav), delivery);
      ASSERT_NE(opened.source, nullptr) << c.what;
      const Decoded decoded = decodeAll(*opened.source);
      const std::vector<float> reference = f32ToFloat(readFile(raw));
      // The tolerance allows for float rounding but not for a wrong step: one 16-bit step is about
      // 3e-5, thirty times the limit.
      EXPECT_LT(maxDifference(decoded.samples, reference), 1e-6f) << c.what;
    }
  }
}

// The chunks are stored in a scrambled order, so the expected order can't come from the file. An
// id without a player name, here ISFT, is reported under its own id after the named ones.
TEST(WavTags, InfoTagsArriveIn1251InThePlayersOrder) {
  const std::string info = infoList(chunk("ISFT", std::string("Lavf59\0", 7)) +
                                    chunk("IGNR", "Rock") +
                                    chunk("IART", "\xCA\xE8\xED\xEE") +  // 1251 bytes as such
                                    chunk("ITRK", "7") +
                                    chunk("INAM", "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0") +  // UTF-8
                                    chunk("ICMT", "caf\xC3\xA9 \xE2\x84\x96 1  ") +
                                    chunk("ICRD", "1988") + chunk("IPRD", "Album"));
  // Text cleanup shows in the values: the NUL after Lavf59 and the spaces after the comment are
  // gone, e-acute has no place in 1251 and becomes a question mark, and the numero sign becomes
  // B9.
  const std::vector<TagRecord> expected = {
      {TagType::Unknown, "TITLE", "\xC3\xF0\xF3\xEF\xEF\xE0"}, {TagType::Unknown, "ARTIST", "\xCA\xE8\xED\xEE"},
      {TagType::Unknown, "ALBUM", "Album"},   {TagType::Unknown, "YEAR", "1988"},
      {TagType::Unknown, "COMMENT", "caf? \xB9 1"}, {TagType::Unknown, "TRACK", "7"},
      {TagType::Unknown, "GENRE", "Rock"},    {TagType::Unknown, "ISFT", "Lavf59"},
  };
  // Tags before the samples are seen by any source; after them only by one that can seek.
  Opened before = openBytes(riff(kFmt + info + kData), Delivery::Network);
  ASSERT_NE(before.source, nullptr);
  EXPECT_EQ(tagsOf(*before.tags), expected);
  Opened after = openBytes(riff(kFmt + kData + info), Delivery::File);
  ASSERT_NE(after.source, nullptr);
  EXPECT_EQ(tagsOf(*after.tags), expected);
  // Finding the tags meant reading past the samples; the full count shows that decoding still
  // starts at the first one.
  EXPECT_EQ(decodeAll(*after.source).samples.size(), kFrames);
}

TEST(WavTags, WithoutTagsTheFileNameIsTheTitleAndTheArtistIsEmpty) {
  Opened opened = openBytes(riff(kFmt + kData), Delivery::File, "My Song");
  ASSERT_NE(opened.source, nullptr);
  const std::vector<TagRecord> expected = {{TagType::Unknown, "TITLE", "My Song"}, {TagType::Unknown, "ARTIST", ""}};
  EXPECT_EQ(tagsOf(*opened.tags), expected);
  // A network stream gets no stand-ins: the connection's own tags come first.
  Opened stream = openBytes(riff(kFmt + kData), Delivery::Network, "");
  ASSERT_NE(stream.source, nullptr);
  EXPECT_TRUE(tagsOf(*stream.tags).empty());
}

TEST(WavTags, AnInfoListCutShortKeepsTheWholeTagsBeforeTheCut) {
  // The last sub-chunk claims more than the list holds: its text is taken as far as it goes.
  const std::string list = chunk("LIST", "INFO" + chunk("IART", "Band") + "INAM" + le32(100) + "Name");
  Opened opened = openBytes(riff(kFmt + list + kData), Delivery::File);
  ASSERT_NE(opened.source, nullptr);
  const std::vector<TagRecord> expected = {{TagType::Unknown, "TITLE", "Name"}, {TagType::Unknown, "ARTIST", "Band"}};
  EXPECT_EQ(tagsOf(*opened.tags), expected);
}

}  // namespace
}  // namespace audioengine::testing
