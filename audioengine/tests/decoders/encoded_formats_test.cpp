// Each compressed format decoded through openDataSource, against its reference decoder's output
// on the same file, from a seekable file and from a stream that cannot seek.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoder_test_support.h"

namespace audioengine::testing {
namespace {

struct FormatCase {
  const char* what;
  const char* encode;     // shell: makes $OUT from $IN
  const char* reference;  // shell: decodes $OUT to $REF
  bool referenceIsFloat;  // $REF holds 32-bit floats, else 16-bit integers
  float tolerance;
};

// Reference decoders at their defaults, except for the output format. Fixed Ogg serial numbers
// (and sox's repeatable noise) make every run see the same bytes.
const FormatCase kFormats[] = {
    {"MP3 stereo", "lame --quiet -b 128 $IN $OUT", "mpg123 -q -s $OUT > $REF", false, 0},
    {"MP3 mono at 22050 Hz", "lame --quiet -m m --resample 22.05 $IN $OUT", "mpg123 -q -s $OUT > $REF", false, 0},
    {"MPEG layer 2", "ffmpeg -v error -y -i $IN -c:a mp2 -b:a 192k -f mp2 $OUT", "mpg123 -q -s $OUT > $REF", false, 0},
    {"MPEG-2 layer 2 at 24000 Hz", "ffmpeg -v error -y -i $IN -c:a mp2 -ar 24000 -b:a 64k -f mp2 $OUT",
     "mpg123 -q -s $OUT > $REF", false, 0},
    {"FLAC 16-bit", "flac -s -f $IN -o $OUT", "flac -s -d -f --force-raw-format --endian=little --sign=signed $OUT -o $REF",
     false, 0},
    {"FLAC 24-bit", "sox $IN -b 24 $IN.24.wav && flac -s -f $IN.24.wav -o $OUT",
     "flac -s -d -c $OUT | sox -t wav - -t f32 $REF", true, 0},
    {"Ogg FLAC", "flac -s -f --ogg --serial-number=1 $IN -o $OUT", "flac -s -d -f --ogg --force-raw-format --endian=little --sign=signed $OUT -o $REF",
     false, 0},
    {"Ogg Vorbis", "oggenc -Q -q 3 -s 1 $IN -o $OUT", "oggdec -Q -R -o $REF $OUT", false, 1.01f / 32768},
    {"Ogg Opus", "opusenc --quiet --serial 1 $IN $OUT", "opusdec --quiet --rate 48000 --float $OUT $REF", true, 1e-5f},
    // speexdec rounds libspeex's floats to 16 bits, for stereo before the stereo step too. Speex
    // packs a few seconds into a page: the tone is made longer, so that a damaged file has pages to
    // lose and pages to keep.
    {"Ogg Speex wideband stereo", "sox $IN -r 16000 $IN.16k.wav repeat 3 && speexenc --quiet --stereo $IN.16k.wav $OUT",
     "speexdec --quiet $OUT $REF", false, 2.01f / 32768},
    {"Ogg Speex narrowband mono", "sox $IN -r 8000 -c 1 $IN.8k.wav repeat 3 && speexenc --quiet $IN.8k.wav $OUT",
     "speexdec --quiet $OUT $REF", false, 1.01f / 32768},
    {"Ogg Speex ultra-wideband, 3 frames a packet",
     "sox $IN -r 32000 -c 1 $IN.32k.wav repeat 3 && speexenc --quiet --nframes 3 $IN.32k.wav $OUT",
     "speexdec --quiet $OUT $REF", false, 1.01f / 32768},
};

class EncodedFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A tone and noise, one per channel, so that swapped channels show and the encoders have work
    // to do (a damaged file then still holds many pages), below full scale so that none clips.
    ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + dir_->path("in.wav") + " synth 3 sine 440 pinknoise gain -6"));
  }
  static void TearDownTestSuite() { delete dir_; }

  // Encodes the tone as c says; returns the file's bytes and fills reference.
  static std::string encode(const FormatCase& c, std::vector<float>& reference) {
    const std::string env = "IN=" + dir_->path("in.wav") + " OUT=" + dir_->path("out") + " REF=" + dir_->path("ref") + "; ";
    EXPECT_TRUE(run(env + c.encode)) << c.what;
    EXPECT_TRUE(run(env + c.reference)) << c.what;
    const std::string raw = readFile(dir_->path("ref"));
    reference = c.referenceIsFloat ? f32ToFloat(raw) : s16ToFloat(raw);
    return readFile(dir_->path("out"));
  }

  static TempDir* dir_;
};
TempDir* EncodedFormats::dir_ = nullptr;

TEST_F(EncodedFormats, DecodeLikeTheirReferenceDecoders) {
  for (const FormatCase& c : kFormats) {
    std::vector<float> reference;
    const std::string file = encode(c, reference);
    ASSERT_FALSE(reference.empty()) << c.what;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      const char* how = delivery == Delivery::File ? "file" : "network";
      Opened opened = openBytes(file, delivery);
      ASSERT_NE(opened.source, nullptr) << c.what << " " << how;
      const Decoded decoded = decodeAll(*opened.source);
      EXPECT_EQ(decoded.samples.size(), reference.size()) << c.what << " " << how;
      EXPECT_LE(maxDifference(decoded.samples, reference), c.tolerance) << c.what << " " << how;
    }
  }
}

// No encoder Debian ships writes MPEG layer 1, so these frames are made here: mono, 32 kHz,
// 64 kbit/s, with one subband allocated 4 bits and changing samples, so the decoder has a signal
// to reconstruct.
std::string mpegLayer1Frames(int count) {
  std::string out;
  for (int frame = 0; frame < count; ++frame) {
    std::string bytes(96, '\0');  // 12 * 64000 / 32000 slots of 4 bytes
    std::size_t bit = 0;
    const auto put = [&](uint32_t value, int width) {
      for (int i = width - 1; i >= 0; --i, ++bit) {
        if (value >> i & 1) bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | 0x80 >> bit % 8);
      }
    };
    // Sync, MPEG-1, layer 1, no CRC; 64 kbit/s, 32 kHz, no padding; mono.
    put(0xFFF, 12), put(1, 1), put(3, 2), put(1, 1), put(2, 4), put(2, 2), put(0, 2), put(3, 2), put(0, 6);
    for (int subband = 0; subband < 32; ++subband) put(subband == 1 ? 3 : 0, 4);  // 4 bits for subband 1
    put(10 + frame % 8, 6);                                                       // its scale factor
    for (int sample = 0; sample < 12; ++sample) put(static_cast<uint32_t>((sample * 5 + frame) % 15), 4);
    out += bytes;
  }
  return out;
}

TEST_F(EncodedFormats, MpegLayer1DecodesLikeMpg123) {
  const std::string file = mpegLayer1Frames(200);
  writeFile(dir_->path("layer1.mp1"), file);
  ASSERT_TRUE(run("mpg123 -q -s " + dir_->path("layer1.mp1") + " > " + dir_->path("layer1.raw")));
  const std::vector<float> reference = s16ToFloat(readFile(dir_->path("layer1.raw")));
  ASSERT_EQ(reference.size(), 200u * 384);
  for (Delivery delivery : {Delivery::File, Delivery::Network}) {
    Opened opened = openBytes(file, delivery);
    ASSERT_NE(opened.source, nullptr);
    const Decoded decoded = decodeAll(*opened.source);
    EXPECT_EQ(decoded.sampleRate, 32000);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_GT(*std::max_element(decoded.samples.begin(), decoded.samples.end()), 0.01f);
    EXPECT_EQ(maxDifference(decoded.samples, reference), 0);
  }
}

struct Damage {
  const char* what;
  std::string (*apply)(std::string);
  double minShare;  // of the undamaged frames that must still play; 0: failing to open is fine too
  double maxShare;
};

// Noise from just past the format's magic bytes.
std::string scrambleAfterMagic(std::string f) { return scrambledFrom(std::move(f), 4); }

TEST_F(EncodedFormats, DamagedFilesFailCleanlyOrPlayWhatIsValid) {
  const Damage damages[] = {
      // Ogg pages hold up to a second: the last, cut page is lost whole.
      {"cut in half", truncatedToHalf, 0.25, 0.6},
      {"only the first 60 bytes", cutToHeader, 0, 0.05},
      {"a tenth scrambled in the middle", scrambledInTheMiddle, 0.5, 1.05},
      {"everything after the magic scrambled", scrambleAfterMagic, 0, 1.05},
  };
  for (const FormatCase& c : kFormats) {
    std::vector<float> reference;
    const std::string file = encode(c, reference);
    for (const Damage& damage : damages) {
      for (Delivery delivery : {Delivery::File, Delivery::Network}) {
        const std::string what = std::string(c.what) + ", " + damage.what + (delivery == Delivery::File ? ", file" : ", network");
        Opened opened = openBytes(damage.apply(file), delivery);
        if (opened.source == nullptr) {
          EXPECT_EQ(damage.minShare, 0) << what << ": did not open";
          continue;
        }
        const double share = static_cast<double>(countSamples(*opened.source)) / reference.size();
        EXPECT_GE(share, damage.minShare) << what;
        EXPECT_LE(share, damage.maxShare) << what;
      }
    }
  }
}

}  // namespace
}  // namespace audioengine::testing
