// The formats read through FFmpeg, decoded through openDataSource, against a reference decoder's
// output on the same file (and, for the lossless ones, against the original samples), from a
// seekable file and from a stream that cannot seek; and what damage does to each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/tag_list.h"
#include "decoder_test_support.h"
#include "decoders/open_data_source.h"
#include "memory_byte_source.h"
#include "aifc_builder.h"
#include "dsd_builder.h"

namespace audioengine::testing {
namespace {

struct FfmpegCase {
  const char* what;
  const char* encode;  // shell: makes $OUT from $IN
  bool lossless;       // decodes to exactly the samples of $IN
  bool seekable;       // needs a seekable source (MP4 with its index after the samples; the
                       // Musepack demuxer steps back over more than it keeps)
  int sampleRate = 44100;  // the speech codecs take 8 or 16 kHz mono: the tone's channel ($LEFT)
  int channels = 2;
  // How many times more audio scrambled bytes may decode to: G.723.1's frames are 24, 20 or 4
  // bytes long as each one's first bits say, so noise makes shorter ones.
  double scrambledGrowth = 1;
};

// The reference decoders write 32-bit floats to $REF: the codecs' own tools where Debian has
// them (wvunpack, mpcdec), the ffmpeg program for the rest.
constexpr const char* kFfmpegReference = "ffmpeg -v error -y -i $OUT -f f32le $REF";

const FfmpegCase kCases[] = {
    {"AAC-LC in M4A", "ffmpeg -v error -y -i $IN -c:a aac -b:a 128k -f mp4 $OUT", false, true},
    {"AAC in ADTS", "ffmpeg -v error -y -i $IN -c:a aac -b:a 128k -f adts $OUT", false, false},
    {"ALAC 16-bit in M4A", "ffmpeg -v error -y -i $IN -c:a alac -f mp4 $OUT", true, true},
    {"ALAC 24-bit in M4A", "ffmpeg -v error -y -i $IN -c:a alac -sample_fmt s32p -f mp4 $OUT", true, true},
    {"WMA version 1", "ffmpeg -v error -y -i $IN -c:a wmav1 -f asf $OUT", false, false},
    {"WMA version 2", "ffmpeg -v error -y -i $IN -c:a wmav2 -f asf $OUT", false, false},
    {"AIFF 16-bit", "sox $IN -t aiff $OUT", true, false},
    {"AIFF 24-bit", "ffmpeg -v error -y -i $IN -c:a pcm_s24be -f aiff $OUT", true, false},
    {"AIFF-C float", "ffmpeg -v error -y -i $IN -c:a pcm_f32be -f aiff $OUT", true, false},
    {"AIFF-C sowt", "ffmpeg -v error -y -i $IN -c:a pcm_s16le -f aiff $OUT", true, false},
    {"WavPack", "wavpack -q -y $IN -o $OUT.wv && cp $OUT.wv $OUT", true, false},
    {"WavPack lossy", "wavpack -q -y -b256 $IN -o $OUT.wv && cp $OUT.wv $OUT", false, false},
    {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && cp $OUT.mpc $OUT", false, true},
    {"TTA", "ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT", true, false},
    {"WAV A-law", "sox $IN -t wav -e a-law $OUT", false, false},
    {"WAV mu-law", "sox $IN -t wav -e u-law $OUT", false, false},
    {"WAV IMA ADPCM", "sox $IN -t wav -e ima-adpcm $OUT", false, false},
    {"WAV MS ADPCM", "sox $IN -t wav -e ms-adpcm $OUT", false, false},
    {"WAV Yamaha ADPCM", "ffmpeg -v error -y -i $IN -c:a adpcm_yamaha -f wav $OUT", false, false},
    {"WAV Shockwave Flash ADPCM", "ffmpeg -v error -y -i $IN -ar 22050 -c:a adpcm_swf -f wav $OUT", false, false, 22050},
    {"AIFF-C IMA4", "ffmpeg -v error -y -i $IN -c:a adpcm_ima_qt -f aiff $OUT", false, false},
    {"WAV GSM 6.10 (Microsoft's framing)", "sox $IN -r 8000 -t wav -e gsm-full-rate $OUT remix 1", false, false, 8000, 1},
    {"WAV G.726 at 32 kbit/s", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a g726 -b:a 32k -f wav $OUT", false, false,
     8000, 1},
    {"WAV G.722", "ffmpeg -v error -y -i $IN -ar 16000 $LEFT -c:a g722 -f wav $OUT", false, false, 16000, 1},
    {"WAV G.723.1", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a g723_1 -b:a 6300 -f wav $OUT", false, false, 8000, 1,
     6},
    // As dictaphones and voicemail record.
    {"ASF G.723.1 at 6.3 kbit/s", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a g723_1 -b:a 6300 -f asf $OUT", false,
     false, 8000, 1, 6},
    {"ASF G.726 at 16 kbit/s", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a g726 -b:a 16k -f asf $OUT", false, false,
     8000, 1},
};

// WavPack's own decoder, which goes by the file name's extension, so the encoder's file keeps its
// own beside $OUT. (mpcdec is no reference for FFmpeg's Musepack decoder: it trims the encoder's
// padding, which FFmpeg plays, and rounds differently.)
const char* referenceFor(const FfmpegCase& c) {
  if (std::string(c.what).rfind("WavPack", 0) == 0) {
    return "wvunpack -q -y --raw $OUT.wv -o $REF.raw && sox -t s16 -r 44100 -c 2 $REF.raw -t f32 $REF";
  }
  return kFfmpegReference;
}

// ffmpeg's options that keep the first channel alone, the tone, for a codec of one channel.
const std::string kLeft = "LEFT='-af pan=mono|c0=FL' ";

// The tone (channel 0) at its pitch and level: a sine of half full scale has an RMS level of 0.354.
void expectTheTone(const Decoded& decoded, const std::string& what) {
  const Tone tone = measure(decoded, 0);
  EXPECT_NEAR(tone.frequency, 440, 5) << what;
  EXPECT_NEAR(tone.rms, 0.354, 0.05) << what;
}

class FfmpegFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A tone and noise, one per channel, so that swapped channels show, below full scale.
    ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + dir_->path("in.wav") + " synth 3 sine 440 pinknoise gain -6"));
    ASSERT_TRUE(run("sox " + dir_->path("in.wav") + " -t f32 " + dir_->path("in.f32")));
    original_ = new std::vector<float>(f32ToFloat(readFile(dir_->path("in.f32"))));
  }
  static void TearDownTestSuite() {
    delete original_;
    delete dir_;
  }

  // Encodes the tone as c says; returns the file's bytes and fills reference.
  static std::string encode(const FfmpegCase& c, std::vector<float>& reference) {
    const std::string env = kLeft + "IN=" + dir_->path("in.wav") + " OUT=" + dir_->path("out") + " REF=" + dir_->path("ref") + "; ";
    EXPECT_TRUE(run(env + "rm -f $OUT; " + c.encode)) << c.what;
    EXPECT_TRUE(run(env + referenceFor(c))) << c.what;
    reference = f32ToFloat(readFile(dir_->path("ref")));
    return readFile(dir_->path("out"));
  }

  static TempDir* dir_;
  static std::vector<float>* original_;
};
TempDir* FfmpegFormats::dir_ = nullptr;
std::vector<float>* FfmpegFormats::original_ = nullptr;

TEST_F(FfmpegFormats, DecodeLikeTheirReferenceDecoders) {
  for (const FfmpegCase& c : kCases) {
    std::vector<float> reference;
    const std::string file = encode(c, reference);
    ASSERT_FALSE(reference.empty()) << c.what;
    if (c.lossless) {
      EXPECT_EQ(maxDifference(reference, *original_), 0) << c.what << ": the reference itself";
    }
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      if (delivery == Delivery::Network && c.seekable) continue;
      const char* how = delivery == Delivery::File ? "file" : "network";
      Opened opened = openBytes(file, delivery);
      ASSERT_NE(opened.source, nullptr) << c.what << " " << how;
      const Decoded decoded = decodeAll(*opened.source);
      EXPECT_EQ(decoded.sampleRate, c.sampleRate) << c.what << " " << how;
      EXPECT_EQ(decoded.channels, c.channels) << c.what << " " << how;
      EXPECT_EQ(decoded.samples.size(), reference.size()) << c.what << " " << how;
      // The same libraries underneath: only the float rounding of the last conversion may differ.
      EXPECT_LE(maxDifference(decoded.samples, reference), 1e-6f) << c.what << " " << how;
      expectTheTone(decoded, std::string(c.what) + " " + how);
    }
  }
}

TEST_F(FfmpegFormats, SpeechCodecsInAiffCDecodeLikeFfmpeg) {
  const struct {
    const char* codec;
    const char* encodeRaw;  // shell: makes $OUT, the codec's raw stream, from $IN
    uint32_t rate;
    uint32_t (*frames)(std::size_t bytes);
    // The ffmpeg program's decoding of $RAW to $REF, when not of the AIFF-C file ($AIFC).
    const char* reference = "ffmpeg -v error -y -i $AIFC -f f32le $REF";
  } cases[] = {
      {"GSM ", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a libgsm -f gsm $OUT", 8000,
       [](std::size_t bytes) { return static_cast<uint32_t>(bytes / 33 * 160); }},
      {"G722", "ffmpeg -v error -y -i $IN -ar 16000 $LEFT -c:a g722 -f g722 $OUT", 16000,
       [](std::size_t bytes) { return static_cast<uint32_t>(bytes * 2); }},
      // FFmpeg's AIFF reader takes G.726 in AIFF-C as 5 bits a sample, 40 kbit/s, and cuts its
      // packets where a code may lie across the cut, so the ffmpeg program loses the tone after
      // the first; the raw stream's reader cuts between codes.
      {"G726", "ffmpeg -v error -y -i $IN -ar 8000 $LEFT -c:a g726le -b:a 40k -f g726le $OUT", 8000,
       [](std::size_t bytes) { return static_cast<uint32_t>(bytes * 8 / 5); },
       "ffmpeg -v error -y -f g726le -code_size 5 -sample_rate 8000 -i $RAW -f f32le $REF"},
  };
  const std::string env = kLeft + "IN=" + dir_->path("in.wav") + " OUT=" + dir_->path("raw") + "; ";
  for (const auto& c : cases) {
    ASSERT_TRUE(run(env + c.encodeRaw)) << c.codec;
    const std::string raw = readFile(dir_->path("raw"));
    const std::string file = aifcFile(c.codec, c.rate, c.frames(raw.size()), raw);
    writeFile(dir_->path("speech.aifc"), file);
    ASSERT_TRUE(run("AIFC=" + dir_->path("speech.aifc") + " RAW=" + dir_->path("raw") + " REF=" +
                    dir_->path("speech.f32") + "; " + c.reference))
        << c.codec;
    const std::vector<float> reference = f32ToFloat(readFile(dir_->path("speech.f32")));
    // Three seconds of the tone, less what the codec's last frame leaves out.
    EXPECT_GE(reference.size(), std::size_t{c.rate} * 29 / 10) << c.codec;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(file, delivery);
      ASSERT_NE(opened.source, nullptr) << c.codec;
      const Decoded decoded = decodeAll(*opened.source);
      EXPECT_EQ(decoded.sampleRate, static_cast<int>(c.rate)) << c.codec;
      EXPECT_EQ(decoded.channels, 1) << c.codec;
      EXPECT_EQ(decoded.samples.size(), reference.size()) << c.codec;
      EXPECT_LE(maxDifference(decoded.samples, reference), 1e-6f) << c.codec;
      expectTheTone(decoded, c.codec);
    }
  }
}

// A station's stream: no seeking, small reads, and the Content-Type it sent.
class StationBytes : public MemoryByteSource {
 public:
  StationBytes(std::string bytes, std::string contentType)
      : MemoryByteSource(std::move(bytes), false, 1400), contentType_(std::move(contentType)) {}
  std::string contentType() const override { return contentType_; }

 private:
  std::string contentType_;
};

TEST_F(FfmpegFormats, AnAacStationPlaysFromWhereTheListenerJoins) {
  std::vector<float> unused;
  const auto adtsCase = std::find_if(std::begin(kCases), std::end(kCases),
                                     [](const FfmpegCase& c) { return std::string(c.what) == "AAC in ADTS"; });
  ASSERT_NE(adtsCase, std::end(kCases));
  const std::string adts = encode(*adtsCase, unused);
  // A listener joins inside a frame; the reference decodes the same bytes from a file.
  const std::string joined = adts.substr(1000);
  writeFile(dir_->path("joined.aac"), joined);
  ASSERT_TRUE(run("ffmpeg -v error -y -f aac -i " + dir_->path("joined.aac") + " -f f32le " + dir_->path("joined.f32")));
  const std::vector<float> reference = f32ToFloat(readFile(dir_->path("joined.f32")));
  ASSERT_FALSE(reference.empty());
  for (const char* contentType : {"audio/aac", "audio/aacp", "audio/x-aac", ""}) {
    RewindingByteSource bytes(std::make_unique<StationBytes>(joined, contentType));
    TagList tags;
    std::unique_ptr<DataSource> source = openDataSource(bytes, tags, "");
    ASSERT_NE(source, nullptr) << contentType;
    const Decoded decoded = decodeAll(*source);
    EXPECT_EQ(decoded.sampleRate, 44100) << contentType;
    EXPECT_LE(maxDifference(decoded.samples, reference), 1e-6f) << contentType;
  }
  // A station that says AAC but sends something else fails cleanly.
  RewindingByteSource noise(std::make_unique<StationBytes>(std::string(20000, 'x'), "audio/aacp"));
  TagList tags;
  EXPECT_EQ(openDataSource(noise, tags, ""), nullptr);
}

TEST_F(FfmpegFormats, DsdBecomesPcmAtTheRightLevelAndPitch) {
  const struct {
    const char* what;
    std::string file;
  } cases[] = {{"DSF", dsfFile(1000, 3000, 1.0)}, {"DSDIFF", dffFile(1000, 3000, 1.0)}};
  for (const auto& c : cases) {
    writeFile(dir_->path("dsd"), c.file);
    ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir_->path("dsd") + " -f f32le " + dir_->path("dsd.f32"))) << c.what;
    const std::vector<float> reference = f32ToFloat(readFile(dir_->path("dsd.f32")));
    Opened opened = openBytes(c.file, Delivery::File);
    ASSERT_NE(opened.source, nullptr) << c.what;
    const Decoded decoded = decodeAll(*opened.source);
    EXPECT_EQ(decoded.sampleRate, kDsd64Rate / 8) << c.what;
    ASSERT_EQ(decoded.channels, 2) << c.what;
    EXPECT_LE(maxDifference(decoded.samples, reference), 1e-6f) << c.what;
    // A sine of half full scale has an RMS level of 0.354.
    const Tone left = measure(decoded, 0), right = measure(decoded, 1);
    EXPECT_NEAR(left.frequency, 1000, 5) << c.what;
    EXPECT_NEAR(right.frequency, 3000, 5) << c.what;
    EXPECT_NEAR(left.rms, 0.354, 0.05) << c.what;
    EXPECT_NEAR(right.rms, 0.354, 0.05) << c.what;
    // Cut or scrambled, what opens ends.
    std::mt19937 random(5);
    std::string scrambled = c.file;
    for (std::size_t i = 16; i < scrambled.size(); i += 3) scrambled[i] = static_cast<char>(random());
    for (const std::string& damaged : {c.file.substr(0, c.file.size() / 2), c.file.substr(0, 60), scrambled}) {
      Opened broken = openBytes(damaged, Delivery::File);
      if (broken.source != nullptr) {
        EXPECT_LE(countSamples(*broken.source), reference.size()) << c.what;
      }
    }
  }
}

TEST_F(FfmpegFormats, DamagedFilesFailCleanlyOrPlayWhatIsValid) {
  for (const FfmpegCase& c : kCases) {
    std::vector<float> reference;
    const std::string file = encode(c, reference);
    expectDamageFailsCleanly(c.what, file, reference.size(), c.scrambledGrowth);
    // Cut in half, a file that streams plays its first half up to the frame the cut falls in
    // (TTA's frames last a second).
    if (!c.seekable) {
      Opened opened = openBytes(truncatedToHalf(file), Delivery::File);
      ASSERT_NE(opened.source, nullptr) << c.what << ", cut in half";
      EXPECT_GE(static_cast<double>(countSamples(*opened.source)) / reference.size(), 0.3) << c.what << ", cut in half";
    }
  }
}

}  // namespace
}  // namespace audioengine::testing
