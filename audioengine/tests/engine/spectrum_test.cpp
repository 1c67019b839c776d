// The spectrum: level and bin of a sine under every window, the input channel, what is audible
// rather than rendered, zeros when nothing is heard, the cache, and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// A spectrum of 512 bins comes from 1024 samples, twice its size.
constexpr int kBins = 512;
// Bin i lies at i x (44100 / 2) / 512 Hz; this tone sits exactly on bin 20.
constexpr int kToneBin = 20;
// This is about 861.3 Hz, exactly 20 cycles in 1024 samples, so even the rectangular window
// spreads nothing into other bins.
constexpr double kToneFrequency = kToneBin * 44100.0 / (2 * kBins);

// The first of equal values wins, so an all-zero spectrum gives bin 0.
int peakBin(const std::vector<float>& values) {
  return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

using Spectrum = EngineFixture;

TEST_F(Spectrum, FullScaleSinePeaksAtItsBinNearOneUnderEveryWindow) {
  sounds_.add("tone", toneOf(kToneFrequency));
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  // Four times the 1024 samples of the transform, so that the window holds nothing but tone.
  advance(4096, sound);
  // Indexed by the window number passed to the engine, so the order has to match.
  const char* names[] = {"rectangle", "triangle", "Hamming", "Hanning", "Blackman", "Blackman-Harris"};
  for (int window = 0; window <= 5; ++window) {
    const std::vector<float> values = spectrum(channel, kBins, 0, window);
    EXPECT_EQ(peakBin(values), kToneBin) << names[window];
    // A window lowers the peak, Hanning by about half, so a level near 1.0 under each of them
    // shows that the loss is made up for.
    EXPECT_NEAR(values[kToneBin], 1.0f, 0.02f) << names[window];
    // Away from the peak the windows leak little.
    for (int bin = 0; bin < kBins; ++bin) {
      // Bins 16 to 24 are left out because the widest main lobe, that of Blackman-Harris, reaches
      // four bins to either side.
      if (std::abs(bin - kToneBin) > 4) {
        ASSERT_LT(values[static_cast<std::size_t>(bin)], 0.02f) << names[window] << " bin " << bin;
      }
    }
  }
}

TEST_F(Spectrum, LevelFollowsAmplitudeAndVolume) {
  sounds_.add("tone", toneOf(kToneFrequency, 0.5f));
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  EXPECT_NEAR(spectrum(channel, kBins)[kToneBin], 0.5f, 0.01f);
  ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.5f), FMODEX_OK);
  // Pushes the samples heard at the old volume out of the window; then 0.5 x 0.5 gives 0.25.
  advance(4096, sound);
  EXPECT_NEAR(spectrum(channel, kBins)[kToneBin], 0.25f, 0.01f) << "the spectrum is of what is heard";
}

TEST_F(Spectrum, EachInputChannelHasItsOwn) {
  // Channel 1 plays twice channel 0's frequency.
  sounds_.add("stereo", toneOf(kToneFrequency, 1.0f, 2));
  const FmodexHandle sound = createStream("stereo");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  EXPECT_EQ(peakBin(spectrum(channel, kBins, 0)), kToneBin);
  EXPECT_EQ(peakBin(spectrum(channel, kBins, 1)), 2 * kToneBin);
  // The fill value shows that a refused call writes nothing. Channel 2 is the first one past a
  // stereo sound's 0 and 1.
  std::vector<float> values(kBins, -1.0f);
  EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, values.data(), kBins, 2, 0), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, values.data(), kBins, -1, 0), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(values[0], -1.0f);
}

TEST_F(Spectrum, EverySizeResolvesTheTone) {
  // Bins are 22050 / bins Hz apart, so this tone of about 344.5 Hz lies on bin bins / 64: 1 for 64
  // bins, 128 for 8192.
  sounds_.add("tone", toneOf(44100.0 / 128));  // on a bin of every size from 64 up
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  // The largest size, 8192 bins, needs 16384 samples of tone.
  advance(20000, sound);
  for (int bins = 64; bins <= 8192; bins *= 2) {
    const std::vector<float> values = spectrum(channel, bins);
    EXPECT_EQ(peakBin(values), bins / 64) << bins << " bins";
    EXPECT_NEAR(values[static_cast<std::size_t>(bins / 64)], 1.0f, 0.02f) << bins << " bins";
  }
}

TEST_F(Spectrum, DescribesWhatIsAudibleNotWhatWasMixed) {
  startSystem({{44100, 2}, 1, 4096});
  Tone tone = toneOf(kToneFrequency);
  tone.leadingSilence = 4096;
  sounds_.add("late tone", tone);
  const FmodexHandle sound = createStream("late tone");
  const FmodexHandle channel = play(sound);
  // The tone has been mixed, but the device has played only the silence before it.
  advance(4096 + 2048, sound);
  // By now 6144 frames are rendered, 2048 of them tone, which would fill the window twice. A
  // spectrum taken from the mix would therefore peak at bin 20 instead of being exactly zero.
  for (float value : spectrum(channel, kBins)) ASSERT_EQ(value, 0.0f);
  advance(4096, sound);
  EXPECT_NEAR(spectrum(channel, kBins)[kToneBin], 1.0f, 0.02f);
}

TEST_F(Spectrum, AllZerosWhilePausedAndOnceTheEndHasBeenHeard) {
  Tone tone = toneOf(kToneFrequency);
  tone.frames = 8192;
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
  // Nothing has been advanced since the pause, so the zeros come from the paused state itself.
  // Resuming brings the level back at once, which shows that the samples heard before were kept.
  for (float value : spectrum(channel, kBins)) ASSERT_EQ(value, 0.0f);
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  EXPECT_NEAR(spectrum(channel, kBins)[kToneBin], 1.0f, 0.02f);
  // The last samples are still heard just after the end; then nothing is.
  advance(4096, sound);
  // Exactly 8192 frames have been heard, the whole tone, so the last 1024 samples are still all
  // tone.
  EXPECT_NEAR(spectrum(channel, kBins)[kToneBin], 1.0f, 0.02f);
  // One full window of silence, just enough to push out the last of the tone.
  advance(2 * kBins, sound);
  for (float value : spectrum(channel, kBins)) ASSERT_EQ(value, 0.0f);
}

TEST_F(Spectrum, RepeatedPollsReuseTheTransformUntilTheAudibleWindowMoves) {
  sounds_.add("tone", toneOf(kToneFrequency));
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  audioengine::System* system = audioengine::hooks::findSystem(system_);
  advance(4096, sound);
  const std::vector<float> first = spectrum(channel, kBins);
  // Read after the first spectrum, so that its own transform is not counted against the polls.
  const uint64_t computed = system->spectrumComputations();
  for (int poll = 0; poll < 5; ++poll) EXPECT_EQ(spectrum(channel, kBins), first);
  EXPECT_EQ(system->spectrumComputations(), computed);
  // Another size or window is another transform.
  spectrum(channel, kBins, 0, 3);
  EXPECT_EQ(system->spectrumComputations(), computed + 1);
  // Size and window stay as in the last call, so only the moved audible window can cause the next
  // transform.
  advance(1024, sound);
  spectrum(channel, kBins, 0, 3);
  EXPECT_EQ(system->spectrumComputations(), computed + 2);
}

TEST_F(Spectrum, RefusesBadSizesAndWindows) {
  sounds_.add("tone", Tone{});
  const FmodexHandle channel = play(createStream("tone"));
  // Large enough for the biggest size tried, so a call accepted by mistake would stay within the
  // buffer and show up as changed values.
  std::vector<float> values(16384, -1.0f);
  // Valid sizes are the powers of two from 64 to 8192: 32 and 16384 are the nearest ones outside,
  // 100 and 511 are in range but no powers of two.
  for (int bins : {0, -512, 32, 100, 511, 16384}) {
    EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, values.data(), bins, 0, 0), FMODEX_ERR_INVALID_ARGUMENT) << bins;
  }
  for (int window : {-1, 6, 100}) {
    EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, values.data(), kBins, 0, window), FMODEX_ERR_INVALID_ARGUMENT) << window;
  }
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == -1.0f; }));
}

}  // namespace
}  // namespace enginetest
