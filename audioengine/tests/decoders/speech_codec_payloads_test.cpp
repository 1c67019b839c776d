// The speech and ADPCM codecs that no Debian tool writes, in the containers they come in: the test
// wraps a payload of its own (noise in the codec's framing, not speech) and decodes it through
// openDataSource against the ffmpeg program's decoding of the same file, sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "aifc_builder.h"
#include "decoder_test_support.h"
#include "wav_builder.h"

namespace audioengine::testing {
namespace {

// Blocks of noise, each starting with header.
std::string noiseBlocks(std::size_t count, std::size_t blockBytes, const std::string& header = "") {
  std::mt19937 random(static_cast<uint32_t>(count * blockBytes));
  std::string out;
  for (std::size_t block = 0; block < count; ++block) {
    out += header;
    for (std::size_t i = header.size(); i < blockBytes; ++i) out += static_cast<char>(random());
  }
  return out;
}

std::string wavOf(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                  const std::string& data) {
  return riff(chunk("fmt ", fmtBody(tag, channels, rate, bits, blockAlign)) + chunk("data", data));
}

struct PayloadCase {
  const char* what;
  std::string (*make)();
  int sampleRate;
  int channels;
  std::size_t frames;  // what the payload decodes to
  bool streams = true;  // opens from a stream that cannot seek
};

const PayloadCase kCases[] = {
    // 240 samples from each block of 32 bytes.
    {"WAV TrueSpeech", [] { return wavOf(0x22, 1, 8000, 1, 32, noiseBlocks(300, 32)); }, 8000, 1, 300 * 240},
    // 80 samples from each frame of 10 bytes, at 8 kbit/s.
    {"WAV G.729", [] { return wavOf(0x83, 1, 8000, 1, 10, noiseBlocks(300, 10)); }, 8000, 1, 300 * 80},
    // Two samples a byte, no block headers.
    {"WAV Creative ADPCM", [] { return wavOf(0x200, 1, 22050, 4, 256, noiseBlocks(100, 256)); }, 22050, 1,
     100 * 512},
    {"WAV OKI ADPCM", [] { return wavOf(0x10, 1, 8000, 4, 256, noiseBlocks(60, 256)); }, 8000, 1, 60 * 512},
    // Each block starts with the first sample and the step index, which must be at most 88.
    {"WAV Duck DK4 ADPCM",
     [] { return wavOf(0x61, 1, 22050, 4, 256, noiseBlocks(100, 256, std::string("\0\0\x10\0", 4))); }, 22050, 1,
     100 * 505},
    // Stereo only; the two step indexes are the header's last bytes.
    {"WAV Duck DK3 ADPCM",
     [] { return wavOf(0x62, 2, 22050, 4, 256, noiseBlocks(100, 256, std::string(14, '\0') + "\x10\x10")); }, 22050,
     2, 100 * 320},
    // Full-rate packets of 35 bytes, 160 samples each, the first byte saying so. FFmpeg's AIFF reader
    // learns the packet size only past the sound, so such a file does not stream.
    {"AIFF-C QCELP", [] { return aifcFile("Qclp", 8000, 200 * 160, noiseBlocks(200, 35, "\x04")); }, 8000, 1,
     200 * 160, false},
    {"AIFF-C Westwood IMA ADPCM", [] { return aifcFile("ADP4", 22050, 20000 * 2, noiseBlocks(1, 20000)); }, 22050, 1,
     20000 * 2},
};

class SpeechCodecPayloads : public ::testing::Test {
 protected:
  // The ffmpeg program's decoding of file, within full scale as the engine keeps its samples
  // (noise makes the float decoders overshoot).
  static std::vector<float> reference(const std::string& file) {
    TempDir dir;
    writeFile(dir.path("in"), file);
    EXPECT_TRUE(run("ffmpeg -v error -y -i " + dir.path("in") + " -f f32le " + dir.path("ref")));
    std::vector<float> samples = f32ToFloat(readFile(dir.path("ref")));
    for (float& sample : samples) sample = std::clamp(sample, -1.0f, 1.0f);
    return samples;
  }
};

float rms(const std::vector<float>& samples) {
  double squares = 0;
  for (float s : samples) squares += static_cast<double>(s) * s;
  return samples.empty() ? 0 : static_cast<float>(std::sqrt(squares / static_cast<double>(samples.size())));
}

TEST_F(SpeechCodecPayloads, DecodeLikeFfmpeg) {
  for (const PayloadCase& c : kCases) {
    const std::string file = c.make();
    const std::vector<float> expected = reference(file);
    // ffmpeg decoded the whole payload, to something other than silence.
    EXPECT_GE(expected.size(), c.frames * c.channels * 9 / 10) << c.what;
    EXPECT_GT(rms(expected), 0.01f) << c.what;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      if (delivery == Delivery::Network && !c.streams) continue;
      const std::string what = std::string(c.what) + (delivery == Delivery::File ? ", file" : ", network");
      Opened opened = openBytes(file, delivery);
      ASSERT_NE(opened.source, nullptr) << what;
      const Decoded decoded = decodeAll(*opened.source);
      EXPECT_EQ(decoded.sampleRate, c.sampleRate) << what;
      EXPECT_EQ(decoded.channels, c.channels) << what;
      EXPECT_EQ(decoded.samples.size(), expected.size()) << what;
      EXPECT_LE(maxDifference(decoded.samples, expected), 1e-6f) << what;
    }
  }
}

TEST_F(SpeechCodecPayloads, DamagedFilesFailCleanlyOrPlayWhatIsValid) {
  for (const PayloadCase& c : kCases) {
    expectDamageFailsCleanly(c.what, c.make(), c.frames * c.channels);
  }
}

}  // namespace
}  // namespace audioengine::testing
