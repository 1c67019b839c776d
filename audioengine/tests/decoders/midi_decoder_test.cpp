// MIDI files written by the tests, through openDataSource and the synthesizer with the freepats
// bank, against WildMIDI's player (Debian's wildmidi, another synthesizer) rendering the same
// files with the same bank: by pitch and level, not sample by sample.
#include <gtest/gtest.h>

#include <cmath>

#include "decoder_test_support.h"
#include "decoders/midi_synth.h"
#include "midi_builder.h"

namespace audioengine::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint8_t kA4 = 69;
constexpr uint32_t kSecond = 960;  // ticks at 480 a quarter and the default 120 a minute

class MidiTest : public ::testing::Test {
 protected:
  // Set once, before the suite opens a file; reference hands the same folder to the player, so
  // both synthesizers use the same instruments.
  static void SetUpTestSuite() { setMidiBankFolder(ZVONLET_TEST_MIDI_BANK); }
};

// One channel of interleaved stereo, from first to last seconds.
std::vector<double> leftChannel(const std::vector<float>& stereo, int rate, double first, double last) {
  std::vector<double> left;
  // The cast comes before the doubling, so the index is even and stays on the left channel: 0.2 s
  // at 44100 Hz is frame 8820, index 17640. A rendering that ends early gives fewer samples, or
  // none.
  for (std::size_t i = static_cast<std::size_t>(first * rate) * 2; i < stereo.size() && i < last * rate * 2; i += 2) {
    left.push_back(stereo[i]);
  }
  return left;
}

// The frequency of the strongest partial from 100 to 2000 Hz, to the nearest hertz (Goertzel's
// recurrence for each).
double dominantFrequency(const std::vector<double>& signal, int rate) {
  // Starting below zero lets the first candidate win even on silence, which therefore reads as 100
  // Hz and fails a check for 440.
  double best = 0, bestPower = -1;
  for (int hz = 100; hz <= 2000; ++hz) {
    // Each candidate takes a full pass over the signal, needing one cosine and the last two
    // states.
    const double coefficient = 2 * std::cos(2 * kPi * hz / rate);
    double previous = 0, beforePrevious = 0;
    for (double sample : signal) {
      const double current = sample + coefficient * previous - beforePrevious;
      beforePrevious = previous;
      previous = current;
    }
    // The squared magnitude at hz, taken from the two final states alone; phase plays no part, so
    // the two synthesizers need not start the note together.
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    if (power > bestPower) {
      bestPower = power;
      best = hz;
    }
  }
  return best;
}

// The mean square in decibels, where a constant 0.1 gives -20. Silence gives minus infinity, and
// the divisor of at least 1 makes an empty signal do the same instead of dividing zero by zero.
double rmsDecibels(const std::vector<double>& signal) {
  double sum = 0;
  for (double v : signal) sum += v * v;
  return 10 * std::log10(sum / std::max<std::size_t>(signal.size(), 1));
}

struct Rendering {
  int rate;
  std::vector<float> stereo;
};

// WildMIDI's player's rendering of the file with the same bank, as 16-bit stereo WAV at 44.1 kHz.
Rendering reference(const std::string& file) {
  TempDir dir;
  writeFile(dir.path("in.mid"), file);
  EXPECT_TRUE(run("wildmidi -c " + std::string(ZVONLET_TEST_MIDI_BANK) + "/bank.cfg -r 44100 -o " + dir.path("ref.wav") +
                  " " + dir.path("in.mid")));
  const std::string wav = readFile(dir.path("ref.wav"));
  const std::size_t data = wav.find("data");
  // An ASSERT cannot return from a function with a result, so the failure is recorded here and the
  // next line guards against npos itself.
  EXPECT_NE(data, std::string::npos);
  // The samples begin 8 bytes past the match, after the chunk's four-byte id and four-byte size.
  return {44100, data == std::string::npos ? std::vector<float>() : s16ToFloat(wav.substr(data + 8))};
}

std::string oneNoteType0() { return smf(0, {track(noteEvents(kA4, kSecond))}); }
// The tempo 07 A1 20 is 500000 microseconds a quarter, the same as the default, so the note in the
// second track still lasts one second.
std::string oneNoteType1() {
  return smf(1, {track(meta(0, 0x51, std::string("\x07\xA1\x20", 3))), track(noteEvents(kA4, kSecond))});
}

TEST_F(MidiTest, AnA4NotePlaysAt440HzAtTheReferencesLevel) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {{"type 0", oneNoteType0()}, {"type 1", oneNoteType1()}, {"RMID", rmid(oneNoteType1())}};
  for (const auto& c : cases) {
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(c.file, delivery);
      ASSERT_NE(opened.source, nullptr) << c.name;
      const Decoded decoded = decodeAll(*opened.source);
      ASSERT_EQ(decoded.channels, 2) << c.name;
      // The samples are interleaved, so halving them gives frames. The upper bound leaves room for
      // the note to die away after its one second.
      const double seconds = static_cast<double>(decoded.samples.size()) / 2 / decoded.sampleRate;
      EXPECT_GE(seconds, 0.99) << c.name;
      EXPECT_LT(seconds, 3) << c.name;
      // The middle of the note, clear of its attack and its release.
      const std::vector<double> note = leftChannel(decoded.samples, decoded.sampleRate, 0.2, 0.8);
      EXPECT_NEAR(dominantFrequency(note, decoded.sampleRate), 440, 2) << c.name;

      const Rendering ref = reference(c.file);
      const std::vector<double> refNote = leftChannel(ref.stereo, ref.rate, 0.2, 0.8);
      EXPECT_NEAR(dominantFrequency(refNote, ref.rate), 440, 2) << c.name;
      // A reference that is nearly silent would make the level comparison below meaningless.
      EXPECT_GT(rmsDecibels(refNote), -50) << c.name;
      EXPECT_NEAR(rmsDecibels(note), rmsDecibels(refNote), 3) << c.name;
    }
  }
}

TEST_F(MidiTest, ALongGapBetweenEventsPlaysThrough) {
  // 40 seconds held with no other event: 38400 ticks, more than a 16-bit count of them.
  Opened opened = openBytes(smf(0, {track(noteEvents(kA4, 40 * kSecond))}), Delivery::File);
  ASSERT_NE(opened.source, nullptr);
  const Decoded decoded = decodeAll(*opened.source);
  // The samples are halved to frames again; the hundredth of a second below 40 is allowed for
  // rounding.
  EXPECT_GE(static_cast<double>(decoded.samples.size()) / 2 / decoded.sampleRate, 39.99);
}

TEST_F(MidiTest, TheTitleIsTheFirstTracksName) {
  const std::string cyrillic1251 = "\xD2\xE5\xF1\xF2";          // "Тест" in 1251
  const std::string cyrillicUtf8 = "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";  // the same in UTF-8
  const struct {
    const char* name;
    std::string file;
    std::string title;
  } cases[] = {
      {"type 0", smf(0, {track(meta(0, 0x03, "Tune") + noteEvents(kA4, 96))}), "Tune"},
      {"type 1, in 1251", smf(1, {track(meta(0, 0x03, cyrillic1251)), track(meta(0, 0x03, "Piano") + noteEvents(kA4, 96))}),
       cyrillic1251},
      {"in UTF-8", smf(1, {track(meta(0, 0x03, cyrillicUtf8)), track(noteEvents(kA4, 96))}), cyrillic1251},
      {"RMID", rmid(smf(0, {track(meta(0, 0x03, "Tune") + noteEvents(kA4, 96))})), "Tune"},
      {"another track's name only", smf(1, {track(""), track(meta(0, 0x03, "Piano") + noteEvents(kA4, 96))}), "fallback"},
      {"karaoke, no track name",
       smf(1, {track(meta(0, 0x01, "@KMIDI KARAOKE FILE") + meta(0, 0x01, "@TSong")), track(noteEvents(kA4, 96))}),
       "Song"},
  };
  // Titles are expected in 1251 whatever the file held, so the UTF-8 name comes back as the four
  // bytes of cyrillic1251. "Piano" on a second track is never taken, even when the first track has
  // no name, and "@TSong" loses its prefix. None of these texts may turn up as words.
  for (const auto& c : cases) {
    Opened opened = openBytes(c.file, Delivery::File);
    ASSERT_NE(opened.source, nullptr) << c.name;
    EXPECT_EQ(tagText(*opened.tags, "TITLE"), c.title) << c.name;
    EXPECT_EQ(tagText(*opened.tags, "LYRICS"), "<absent>") << c.name;
  }
}

// The LYRICS tag after the song's audio has been read up to each point.
std::vector<std::string> lyricsAlongTheSong(const std::string& file, const std::vector<double>& points) {
  Opened opened = openBytes(file, Delivery::File);
  EXPECT_NE(opened.source, nullptr);
  std::vector<std::string> seen;
  if (opened.source == nullptr) return seen;
  // 441 stereo frames are counted as 0.01 s below, which holds at 44.1 kHz.
  std::vector<float> buffer(2 * 441);
  double read = 0;
  for (double point : points) {
    while (read < point) {
      // Leaves only the inner loop: at the song's end each remaining point still records the tag,
      // so the result keeps one entry per point.
      if (opened.source->read(buffer.data(), 441).count == 0) break;
      read += 0.01;
    }
    seen.push_back(tagText(*opened.tags, "LYRICS"));
  }
  return seen;
}

TEST_F(MidiTest, KaraokeWordsAreTheLineSungSoFar) {
  // Words at 0, 1, 2 and 3 seconds; the song lasts 4.
  const auto words = [](uint8_t type, const std::vector<std::string>& texts) {
    std::string events;
    // Deltas count from the event before, so the first word falls at 0 and the others a second
    // apart.
    for (std::size_t i = 0; i < texts.size(); ++i) events += meta(i == 0 ? 0 : kSecond, type, texts[i]);
    return events;
  };
  const std::string notes = noteEvents(kA4, 4 * kSecond);
  const std::vector<double> points = {0.5, 1.5, 2.5, 3.5};
  // A line grows word by word until a break: the "\r" after "lo" ends the first one, so "world"
  // replaces "Hello" instead of joining it. The break itself is not shown.
  const std::vector<std::string> expected = {"Hel", "Hello", "world", "world!"};
  EXPECT_EQ(lyricsAlongTheSong(smf(1, {track(words(0x05, {"Hel", "lo\r", "world", "!"})), track(notes)}), points),
            expected)
      << "lyric events";
  // In a .kar file the words are plain text events, and a leading backslash or slash starts a new
  // line. The "@" texts describe the file and must not appear among the words.
  const std::string karaoke = meta(0, 0x01, "@KMIDI KARAOKE FILE") + meta(0, 0x01, "@LENG");
  EXPECT_EQ(lyricsAlongTheSong(smf(1, {track(karaoke), track(words(0x01, {"\\Hel", "lo", "/world", "!"})), track(notes)}),
                               points),
            expected)
      << ".kar text events";
  // Text events of a file that is no .kar are no words.
  EXPECT_EQ(lyricsAlongTheSong(smf(1, {track(words(0x01, {"Hel", "lo"})), track(notes)}), {1.5}),
            std::vector<std::string>{"<absent>"});
}

TEST_F(MidiTest, DamagedAndHostileFilesAreRefused) {
  const std::string good = oneNoteType1();
  std::string manyEvents;
  // 600,000 controller changes of four bytes each: every one is valid, so only their number can
  // get the file refused.
  for (int i = 0; i < 600'000; ++i) manyEvents += std::string("\x00\xB0\x07\x64", 4);
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"cut in half", truncatedToHalf(good)},
      {"only its header", good.substr(0, 14)},
      {"a track longer than the file", good.substr(0, 22) + be32(0x7FFFFFF0) + good.substr(26)},
      {"fewer tracks than announced", smf(1, {track(noteEvents(kA4, 96))}).replace(10, 2, be16(3))},
      {"a data byte without a status", smf(0, {track(std::string("\x00\x45\x64", 3))})},
      {"a message no file holds", smf(0, {track(std::string("\x00\xF8", 2))})},
      {"a quantity of five bytes", smf(0, {track(std::string("\x81\x81\x81\x81\x01\x90\x45\x64", 8))})},
      {"hours of silence", smf(0, {track(meta(0, 0x51, "\xFF\xFF\xFF") + meta(0x0FFFFFFF, 0x01, "end"))}, 1)},
      {"too many events to keep", smf(0, {track(manyEvents)})},
      {"no division", smf(0, {track(noteEvents(kA4, 96))}, 0)},
      {"an RMID without its data", "RIFF" + le32(4) + "RMID"},
  };
  // Some cases rest on numbers. The track count is at offset 10, after the id, the length and the
  // format. A quantity may take four bytes at most, so a fifth is an error. In the silent file a
  // quarter is one tick of about 16.8 seconds, and 0x0FFFFFFF of them would last over 140 years.
  for (const auto& c : cases) {
    EXPECT_EQ(openBytes(c.file, Delivery::File).source, nullptr) << c.name;
  }
  // Noise in the middle of the events: refused, or played to an end.
  std::string longer = smf(0, {track(noteEvents(kA4, 4 * kSecond) + noteEvents(60, 4 * kSecond))});
  // Either outcome is accepted, because the noise may still happen to form valid events.
  Opened scrambled = openBytes(scrambledInTheMiddle(longer), Delivery::File);
  if (scrambled.source != nullptr) {
    // An hour of stereo at 44.1 kHz, 317,520,000 samples, where the undamaged notes take eight
    // seconds; reaching the end also shows that playback stops.
    EXPECT_LT(countSamples(*scrambled.source), std::size_t{44100} * 2 * 3600);
  }
}

}  // namespace
}  // namespace audioengine::testing
