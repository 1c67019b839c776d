// Tracker modules through openDataSource, against libopenmpt's own player (openmpt123) rendering
// the same file with its defaults, and their title, artist and message as tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decoder_test_support.h"
#include "wav_builder.h"

namespace audioengine::testing {
namespace {

const char* const kModules[] = {"test.mod", "test.s3m", "test.xm", "test.mptm"};
constexpr int kSeconds = 3;

std::string modulePath(const char* name) { return std::string(ZVONLET_TEST_MODULES) + "/" + name; }

// The first frames of the source, up to samples values.
std::vector<float> readSamples(DataSource& source, std::size_t samples) {
  std::vector<float> out(samples);
  std::size_t done = 0;
  while (done < samples) {
    const DecodedFrames got = source.read(out.data() + done, (samples - done) / 2);
    // A module stays at one format, so a read without frames can only be the end.
    if (got.count == 0) {
      EXPECT_TRUE(got.ended) << "nothing yet, though the format did not change";
      break;
    }
    done += got.count * 2;
  }
  out.resize(done);
  return out;
}

// One field of openmpt123's --info listing ("Title......: text").
std::string infoField(const std::string& info, const std::string& field) {
  const std::size_t at = info.find("\n" + field + ".");
  if (at == std::string::npos) return {};
  const std::size_t start = info.find(": ", at) + 2;
  return info.substr(start, info.find('\n', start) - start);
}

TEST(Modules, RenderLikeOpenmpt123) {
  TempDir dir;
  for (const char* name : kModules) {
    const std::string ref = dir.path("ref");
    ASSERT_TRUE(run("openmpt123 --quiet --batch --stdout --float --samplerate 48000 --end-time " + std::to_string(kSeconds) +
                    " " + modulePath(name) + " > " + ref))
        << name;
    const std::vector<float> reference = f32ToFloat(readFile(ref));
    ASSERT_GE(reference.size(), std::size_t{kSeconds} * 48000 * 2) << name;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(readFile(modulePath(name)), delivery);
      ASSERT_NE(opened.source, nullptr) << name;
      EXPECT_EQ(opened.source->sampleRate(), 48000) << name;
      EXPECT_EQ(opened.source->channels(), 2) << name;
      const std::vector<float> got = readSamples(*opened.source, reference.size());
      EXPECT_EQ(got.size(), reference.size()) << name;
      EXPECT_LE(maxDifference(got, reference), 1e-6f) << name;
    }
  }
}

// A Composer 669 module, a format of weak signature ("if") that no file in libopenmpt's test folder
// has: one sample, a looped square wave, played for a pattern on the first of its 8 channels.
std::string composer669Module() {
  constexpr std::size_t kRows = 64, kChannels = 8, kSampleLength = 1024;
  std::string header = "if" + std::string(108, ' ');
  header += {1, 1, 0};                             // samples, patterns, restart position
  header += '\0' + std::string(127, '\xFF');       // the order list: pattern 0, then none
  header += '\x04' + std::string(127, '\0');       // tempo of each order
  header += std::string(1, '\x3F') + std::string(127, '\0');  // the row each order ends after
  const std::string sample = "square.raw" + std::string(3, '\0') + le32(kSampleLength) + le32(0) + le32(kSampleLength);
  // Each cell: note and instrument, instrument and volume, effect; 0xFF for none.
  std::string pattern;
  for (std::size_t row = 0; row < kRows; ++row) {
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      const bool noteOn = row == 0 && channel == 0;
      pattern += noteOn ? std::string{char(36 << 2), char(0x0F), char(0xFF)} : std::string("\xFF\x00\xFF", 3);
    }
  }
  std::string samples;
  for (std::size_t i = 0; i < kSampleLength; ++i) samples += (i / 16) % 2 ? '\xC0' : '\x40';
  return header + sample + pattern + samples;
}

TEST(Modules, AFormatOfAWeakSignatureIsKnownByLibopenmptsProbe) {
  TempDir dir;
  const std::string module = composer669Module();
  writeFile(dir.path("tone.669"), module);
  ASSERT_TRUE(run("openmpt123 --quiet --batch --stdout --float --samplerate 48000 " + dir.path("tone.669") + " > " +
                  dir.path("ref")));
  const std::vector<float> reference = f32ToFloat(readFile(dir.path("ref")));
  ASSERT_GT(reference.size(), 48000u);
  EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 0.05f);
  Opened opened = openBytes(module, Delivery::File);
  ASSERT_NE(opened.source, nullptr);
  const std::vector<float> got = readSamples(*opened.source, reference.size() + 2);
  EXPECT_EQ(got.size(), reference.size());
  EXPECT_LE(maxDifference(got, reference), 1e-6f);
  EXPECT_EQ(tagText(*opened.tags, "FORMAT"), "Composer 669");
  // Behind an ID3v2 tag the same bytes are no module (nor anything else).
  EXPECT_EQ(openBytes(std::string("ID3\x03\0\0\0\0\0\0", 10) + module, Delivery::File).source, nullptr);
}

TEST(Modules, TitleArtistAndMessageAreTags) {
  TempDir dir;
  for (const char* name : kModules) {
    ASSERT_TRUE(run("openmpt123 --info " + modulePath(name) + " > " + dir.path("info") + " 2>&1")) << name;
    const std::string info = readFile(dir.path("info"));
    Opened opened = openBytes(readFile(modulePath(name)), Delivery::File);
    ASSERT_NE(opened.source, nullptr) << name;
    const std::vector<TagRecord> tags = tagsOf(*opened.tags);
    ASSERT_GE(tags.size(), 3u) << name;
    EXPECT_EQ(tags[0], (TagRecord{TagType::Unknown, "TITLE", infoField(info, "Title")})) << name;
    EXPECT_EQ(tags[1].name, "ARTIST") << name;
    EXPECT_EQ(tags[1].text, infoField(info, "Artist")) << name;
    EXPECT_EQ(tagText(*opened.tags, "TRACKER"), infoField(info, "Tracker")) << name;
  }
  // The message, where the tracker keeps it (or the sample names, where it has none).
  Opened xm = openBytes(readFile(modulePath("test.xm")), Delivery::File);
  ASSERT_NE(xm.source, nullptr);
  EXPECT_EQ(tagText(*xm.tags, "COMMENT").rfind("OpenMPT Module Loader Test Suite\nVersion 1\n", 0), 0u);
  Opened mod = openBytes(readFile(modulePath("test.mod")), Delivery::File);
  ASSERT_NE(mod.source, nullptr);
  EXPECT_EQ(tagText(*mod.tags, "COMMENT").rfind("Sample_1_____________X\n", 0), 0u);
}

TEST(Modules, DamagedModulesFailCleanlyOrEnd) {
  for (const char* name : kModules) {
    const std::string file = readFile(modulePath(name));
    std::mt19937 random(3);
    std::string scrambled = file;
    for (std::size_t i = scrambled.size() / 10; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(random());
    for (const std::string& damaged : {file.substr(0, file.size() / 2), file.substr(0, 100), scrambled}) {
      Opened opened = openBytes(damaged, Delivery::File);
      // What opens renders, a few seconds of it at most bounded by the test: it must not crash.
      if (opened.source != nullptr) readSamples(*opened.source, std::size_t{kSeconds} * 48000 * 2);
    }
  }
}

}  // namespace
}  // namespace audioengine::testing
