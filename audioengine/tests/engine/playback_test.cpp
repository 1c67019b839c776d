// What the device receives and what position reports, through the exported API: volume, pause,
// stop, end of stream, latency, replacing a play, mixing, resampling and stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "captured_sound.h"
#include "engine_fixture.h"
#include "playback/mixer.h"

namespace enginetest {
namespace {

using Playback = EngineFixture;

TEST_F(Playback, VolumeScalesTheSamples) {
  const Tone tone{};
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  // Set before the device has pulled anything, so the very first frame is expected at 0.25,
  // without a glide.
  ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), FMODEX_OK);
  advance(2048, sound);
  expectTone(takeCaptured(), tone, 0, 0.25f, 0, 2048);

  // A change glides over one mixing block, then holds.
  ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.75f), FMODEX_OK);
  advance(2048, sound);
  std::vector<float> captured = takeCaptured();
  // Skips the 256 frames of the glide in the capture and in the tone alike: captured frame 256 is
  // tone frame 2048 + 256 = 2304.
  expectTone(captured, tone, 2048 + 256, 0.75f, 256, 2048);
  for (std::size_t i = 0; i < 256; ++i) {
    const float sample = std::fabs(captured[2 * i]);
    // The glide's shape is left open. It may just not rise above the new volume, which rules out
    // an overshoot on the way from 0.25 to 0.75.
    EXPECT_LE(sample, 0.75f * std::fabs(toneSample(tone, 2048 + static_cast<int64_t>(i), 0)) + kExact);
  }
}

TEST_F(Playback, VolumeIsClampedAndNanRefused) {
  sounds_.add("tone", Tone{});
  const FmodexHandle channel = play(createStream("tone"));
  float volume = -1.0f;
  ASSERT_EQ(FMOD_Channel_GetVolume(channel, &volume), FMODEX_OK);
  EXPECT_EQ(volume, 1.0f);
  // Pairs of the volume set and the volume read back. The last one leaves 1.0, which the refused
  // NaN below must not change.
  const std::vector<std::pair<float, float>> cases = {{0.5f, 0.5f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  for (const auto& [set, expected] : cases) {
    ASSERT_EQ(FMOD_Channel_SetVolume(channel, set), FMODEX_OK);
    ASSERT_EQ(FMOD_Channel_GetVolume(channel, &volume), FMODEX_OK);
    EXPECT_EQ(volume, expected) << "set " << set;
  }
  // NaN compares false with everything, so a plain clamp to the range would not reliably catch it.
  EXPECT_EQ(FMOD_Channel_SetVolume(channel, std::nanf("")), FMODEX_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(FMOD_Channel_GetVolume(channel, &volume), FMODEX_OK);
  EXPECT_EQ(volume, 1.0f);
}

TEST_F(Playback, PauseHoldsPositionAndSoundUntilResumed) {
  const Tone tone{};
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
  // Drops the sound from before the pause, so the next capture holds just the paused frames.
  takeCaptured();
  advance(4096, sound);
  EXPECT_EQ(position(channel), 4096u);
  expectSilence(takeCaptured(), 0, 4096);
  for (float value : spectrum(channel, 512)) ASSERT_EQ(value, 0.0f);

  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  advance(1024, sound);
  // The 4096 frames consumed during the pause do not count: 4096 + 1024 = 5120.
  EXPECT_EQ(position(channel), 5120u);
  expectTone(takeCaptured(), tone, 4096, 1.0f, 0, 1024);
}

TEST_F(Playback, StartingPausedPlaysNothingUntilResumedThenStartsAtItsVolume) {
  const Tone tone{};
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound, 0, true);
  advance(1024, sound);
  EXPECT_EQ(position(channel), 0u);
  // Set while nothing of the play has been heard: no glide down from full volume.
  ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), FMODEX_OK);
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  advance(1024, sound);
  std::vector<float> captured = takeCaptured();
  // One capture covers both blocks: the paused one is silent, and the tone then begins at its own
  // frame 0, so the pause used up none of it.
  expectSilence(captured, 0, 1024);
  expectTone(captured, tone, 0, 0.25f, 1024, 2048);
}

TEST_F(Playback, StopRewindsAndSilencesButKeepsTheHandle) {
  const Tone tone{};
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(2048, sound);
  ASSERT_EQ(FMOD_Channel_Stop(channel), FMODEX_OK);
  takeCaptured();
  // No sound is given, so the device consumes the block without waiting for a decoder.
  advance(1024);
  expectSilence(takeCaptured(), 0, 1024);
  EXPECT_EQ(position(channel), 0u);
  EXPECT_EQ(position(channel, FMODEX_TIMEUNIT_MS), 0u);
  for (float value : spectrum(channel, 64)) ASSERT_EQ(value, 0.0f);
  // A stopped play can be neither paused nor resumed, yet its handle still answers for position,
  // spectrum and volume, and a second stop succeeds.
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_ERR_CHANNEL_STOPPED);
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_ERR_CHANNEL_STOPPED);
  ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.3f), FMODEX_OK);
  float volume = 0.0f;
  ASSERT_EQ(FMOD_Channel_GetVolume(channel, &volume), FMODEX_OK);
  EXPECT_EQ(volume, 0.3f);
  EXPECT_EQ(FMOD_Channel_Stop(channel), FMODEX_OK);

  // Played again, the file starts over.
  const FmodexHandle again = play(sound);
  advance(1024, sound);
  EXPECT_EQ(position(again), 1024u);
  expectTone(takeCaptured(), tone, 0, 1.0f, 0, 1024);
  // Opened once when the stream was created and once more for the second play.
  EXPECT_EQ(sounds_.opens("tone"), 2);
}

TEST_F(Playback, EndOfStreamStopsAndKeepsTheFinalPosition) {
  Tone tone;
  tone.frames = 3000;
  sounds_.add("short", tone);
  const FmodexHandle sound = createStream("short");
  const FmodexHandle channel = play(sound);
  // Goes far beyond the 3000 frames. The wait before each block ends because decoding is done,
  // even when less than a block is buffered.
  advance(8192, sound);
  std::vector<float> captured = takeCaptured();
  expectTone(captured, tone, 0, 1.0f, 0, 3000);
  expectSilence(captured, 3000, 8192);
  // Unlike a stop, which rewinds to 0, reaching the end leaves the position at the sound's length.
  EXPECT_EQ(position(channel), 3000u);
  // Whole milliseconds, rounded down: 3000 * 1000 / 44100 gives 68.
  EXPECT_EQ(position(channel, FMODEX_TIMEUNIT_MS), 3000u * 1000 / 44100);
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_ERR_CHANNEL_STOPPED);
  for (float value : spectrum(channel, 2048)) ASSERT_EQ(value, 0.0f);
}

TEST_F(Playback, PositionCountsOnlyWhatTheDeviceHasPlayed) {
  // A latency of 1024 frames: what the device takes is heard that many frames later.
  startSystem({{44100, 2}, 1, 1024});
  sounds_.add("tone", Tone{});
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(1024, sound);
  EXPECT_EQ(position(channel), 0u) << "still in the device's queue";
  advance(1000, sound);
  // Taken so far are 1024 + 1000 = 2024 frames, of which the last 1024 are still queued.
  EXPECT_EQ(position(channel), 1000u);
  // Paused, the queue drains: the position catches up with what was mixed, then stays.
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
  advance(4096, sound);
  // All 2024 mixed frames have now been heard. The silence that follows them in the queue adds
  // nothing.
  EXPECT_EQ(position(channel), 2024u);
}

TEST_F(Playback, OtherRatesAreResampledAndPositionIsInTheSoundsFrames) {
  Tone tone;
  tone.sampleRate = 22050;
  tone.frequency = 441.0;
  sounds_.add("low rate", tone);
  const FmodexHandle sound = createStream("low rate");
  const FmodexHandle channel = play(sound);
  // One second at the device's rate, which uses up 22050 frames of the sound. The position is
  // expected in those, not in device frames.
  advance(44100, sound);
  EXPECT_NEAR(position(channel, FMODEX_TIMEUNIT_MS), 1000u, 1);
  EXPECT_NEAR(position(channel), 22050u, 1);
  // The device still gets the tone's frequency: one period of 441 Hz is 100 device frames.
  std::vector<float> captured = takeCaptured();
  const double pi = 3.14159265358979323846;
  // 37 shares no factor with the period of 100 frames, so the samples checked fall on all parts of
  // the wave.
  for (std::size_t i = 200; i < 44000; i += 37) {
    const double expected = std::sin(2 * pi * 441.0 * static_cast<double>(i) / 44100.0);
    ASSERT_NEAR(captured[2 * i], expected, 0.01) << "frame " << i;
  }
}

TEST_F(Playback, DecodingStaysAboutARingAheadWhateverTheSampleRate) {
  // At 10 Hz one source frame is 4410 device frames: reading a usual block at once would convert
  // minutes of sound ahead of the ring (hundreds of megabytes from a hostile file's header).
  for (int rate : {10, 8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    Tone tone = toneOf(1.0, 0.5f, 1, rate);
    // Shared by the copies of the tone, so the test can read how many source frames the decoder
    // has taken.
    tone.framesRead = std::make_shared<std::atomic<int64_t>>(0);
    const std::string name = "rate " + std::to_string(rate);
    sounds_.add(name, tone);
    const FmodexHandle sound = createStream(name);
    audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
    const std::size_t ring = stream->ringFrames();
    ASSERT_TRUE(waitUntil([&] { return stream->bufferedFrames() >= ring / 2; }));
    // Converts the source frames read to device frames. At 10 Hz a single one counts as 4410,
    // while at 192000 Hz a whole second of them counts as 44100.
    const int64_t aheadInDeviceFrames = *tone.framesRead * 44100 / rate;
    // Room for the ring and for as much again in conversion, but not for a fixed block of source
    // frames at 10 Hz.
    EXPECT_LE(aheadInDeviceFrames, static_cast<int64_t>(2 * ring));
    ASSERT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

TEST_F(Playback, AFullRingsDecoderWaitsUntilAQuarterOfItIsFreeThenFillsItAgain) {
  Tone tone;
  tone.framesRead = std::make_shared<std::atomic<int64_t>>(0);
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
  const std::size_t ring = stream->ringFrames();
  ASSERT_TRUE(waitUntil([&] { return stream->bufferedFrames() == ring; }));
  // The decoder holds at most one block beyond the ring while it waits.
  ASSERT_TRUE(waitUntil([&] { return *tone.framesRead > static_cast<int64_t>(ring); }));
  // Read once the ring is full and the decoder has a block in hand, so that any later growth means
  // it was woken.
  const int64_t readWhenFull = *tone.framesRead;
  play(sound);
  // Stops 1024 frames short of a quarter, just below the point where the decoder should wake.
  advance(static_cast<int64_t>(ring / 4) - 1024, sound);
  // Given time to top the ring up, the decoder does not: less than a quarter of it is free.
  EXPECT_FALSE(waitUntil([&] { return stream->bufferedFrames() == ring; }, std::chrono::milliseconds(100)));
  // The counter tells more than the ring does: it also shows a decoder that woke and read without
  // filling the ring.
  EXPECT_EQ(*tone.framesRead, readWhenFull) << "woken before a quarter of the ring was free";
  // The one read that frees a quarter of the ring: a further read could land after the refill
  // and leave the ring short of full, rightly, by less than a quarter.
  advance(1024, sound);
  EXPECT_TRUE(waitUntil([&] { return stream->bufferedFrames() == ring; })) << "not refilled once a quarter was free";
  // A full ring could come from the block already in hand, so the source must have been read again
  // as well.
  EXPECT_GT(*tone.framesRead, readWhenFull);
}

TEST_F(Playback, ADecoderThatStallsForASecondAtItsLowestLeadIsNeverHeard) {
  for (const int rate : {22050, 44100, 96000}) {
    SCOPED_TRACE(rate);
    startSystem({{rate, 2}, 1});
    // The tone has the device's rate, so nothing is resampled and the samples can be compared
    // exactly.
    Tone tone = toneOf(441.0, 0.5f, 1, rate);
    tone.gate = std::make_shared<Gate>();
    sounds_.add("stalling", tone);
    const FmodexHandle sound = createStream("stalling");
    audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
    const std::size_t ring = stream->ringFrames();
    // The decoder fills the ring and stalls there; a quarter of it played is where it would
    // have woken to top it up.
    tone.gate->allow(static_cast<int64_t>(ring));
    // The gate let exactly a ring's worth through, so from here on the decoder has nothing more to
    // give.
    ASSERT_TRUE(waitUntil([&] { return stream->bufferedFrames() == ring; }));
    const FmodexHandle channel = play(sound);
    const auto woken = static_cast<int64_t>(ring / 4);
    advance(woken, sound);
    takeCaptured();
    // A second of the stall, the device not waiting for the decoder.
    advanceRaw(rate);
    // This holds only if three quarters of the ring last a second: at 44100 Hz the ring needs at
    // least 58800 frames. A smaller ring would run dry and leave silence at the end.
    expectTone(takeCaptured(), tone, woken, 1.0f, 0, static_cast<std::size_t>(rate));
    EXPECT_EQ(position(channel), static_cast<uint32_t>(woken + rate));
    // Opens the gate again before the release, so this test does not depend on a blocked read
    // being woken.
    tone.gate->allowAll();
    ASSERT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

// A play waits for its stream's first frames (so the device starts on sound, not on silence
// queued ahead of it): until they are buffered, until the source ends, or until its bound.
TEST_F(Playback, AStreamIsWaitedForUntilItsFirstFramesOrItsEndOrTheBound) {
  using std::chrono::milliseconds;
  constexpr std::size_t kWanted = 4096;
  Tone slow;
  slow.gate = std::make_shared<Gate>();
  // Fewer than the 4096 wanted, so the first wait can end only at its bound.
  slow.gate->allow(1000);
  Tone shortTone;
  shortTone.frames = 500;
  sounds_.add("slow", slow);
  sounds_.add("short", shortTone);
  audioengine::Stream* stream = audioengine::hooks::findSound(createStream("slow"))->stream();
  EXPECT_FALSE(stream->waitForFrames(kWanted, milliseconds(20))) << "short of the frames, the bound ends the wait";

  // The call's own bound is 60 seconds and the test allows it 30, so being ready in time proves
  // that it was woken and did not run out.
  auto waited = std::async(std::launch::async, [&] { return stream->waitForFrames(kWanted, milliseconds(60000)); });
  slow.gate->allowAll();
  ASSERT_EQ(waited.wait_for(milliseconds(30000)), std::future_status::ready) << "not woken by the frames";
  EXPECT_TRUE(waited.get());
  EXPECT_GE(stream->bufferedFrames(), kWanted);

  audioengine::Stream* ending = audioengine::hooks::findSound(createStream("short"))->stream();
  auto ended = std::async(std::launch::async, [&] { return ending->waitForFrames(kWanted, milliseconds(60000)); });
  ASSERT_EQ(ended.wait_for(milliseconds(30000)), std::future_status::ready) << "not woken by the end";
  // The end of the source also counts as success, although just 500 of the 4096 frames will ever
  // come: a short sound must not hold up its play until the bound.
  EXPECT_TRUE(ended.get());
  EXPECT_EQ(ending->bufferedFrames(), 500u);
}

TEST_F(Playback, PlayingAnIndexAgainReplacesItsPlay) {
  const Tone tone{};
  sounds_.add("first", tone);
  sounds_.add("second", toneOf(1500.0));
  const FmodexHandle first = createStream("first");
  const FmodexHandle firstChannel = play(first);
  advance(2048, first);
  const FmodexHandle second = createStream("second");
  const FmodexHandle secondChannel = play(second);
  EXPECT_NE(secondChannel, firstChannel);
  uint32_t out = 0;
  // Replaced on its own index, the old play loses its handle altogether and is not merely reported
  // as stopped.
  EXPECT_EQ(FMOD_Channel_GetPosition(firstChannel, &out, FMODEX_TIMEUNIT_PCM), FMODEX_ERR_INVALID_HANDLE);
  advance(1024, second);
  EXPECT_EQ(position(secondChannel), 1024u);

  // A file played again starts over from its beginning, opened afresh.
  takeCaptured();
  const FmodexHandle again = play(first);
  EXPECT_EQ(FMOD_Channel_GetPosition(secondChannel, &out, FMODEX_TIMEUNIT_PCM), FMODEX_ERR_INVALID_HANDLE);
  advance(1024, first);
  EXPECT_EQ(position(again), 1024u);
  expectTone(takeCaptured(), tone, 0, 1.0f, 0, 1024);
  // The stream's creation opened it once and the second play opened it again. The play of the
  // other sound in between adds nothing to this count.
  EXPECT_EQ(sounds_.opens("first"), 2);
}

TEST_F(Playback, PlayingASoundOnAnotherIndexEndsItsEarlierPlay) {
  sounds_.add("tone", Tone{});
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle onZero = play(sound, 0);
  advance(1024, sound);
  const FmodexHandle onOne = play(sound, 1);
  advance(1024, sound);
  // Index 0 was not taken by another play, so its handle stays valid and reports a stopped,
  // rewound channel.
  EXPECT_EQ(position(onZero), 0u);
  EXPECT_EQ(FMOD_Channel_SetPaused(onZero, 1), FMODEX_ERR_CHANNEL_STOPPED);
  // The sound starts over on the new index: 1024, not the 2048 frames consumed in all.
  EXPECT_EQ(position(onOne), 1024u);
}

TEST_F(Playback, ChannelsAreMixed) {
  const Tone low = toneOf(1000.0, 0.25f);
  // The two amplitudes add up to at most 0.75, so the plain sum checked below stays within full
  // scale.
  const Tone high = toneOf(1500.0, 0.5f);
  sounds_.add("low", low);
  sounds_.add("high", high);
  const FmodexHandle lowSound = createStream("low");
  const FmodexHandle highSound = createStream("high");
  play(lowSound, 0);
  play(highSound, 1);
  // Both rings are buffered before the device pulls anything.
  for (FmodexHandle sound : {lowSound, highSound}) {
    audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
    ASSERT_TRUE(waitUntil([&] { return stream->bufferedFrames() >= 2048; }));
  }
  // Advancing can wait for one sound only, so both were waited for above and the device now pulls
  // without waiting.
  advanceRaw(2048);
  std::vector<float> captured = takeCaptured();
  for (std::size_t i = 0; i < 2048; ++i) {
    const float expected = toneSample(low, static_cast<int64_t>(i), 0) + toneSample(high, static_cast<int64_t>(i), 0);
    ASSERT_NEAR(captured[2 * i], expected, kExact) << "frame " << i;
  }
}

TEST_F(Playback, StereoSoundsKeepTheirSides) {
  const Tone stereo = toneOf(1000.0, 0.5f, 2);
  sounds_.add("stereo", stereo);
  const FmodexHandle sound = createStream("stereo");
  play(sound);
  advance(1024, sound);
  std::vector<float> captured = takeCaptured();
  for (std::size_t i = 0; i < 1024; ++i) {
    ASSERT_NEAR(captured[2 * i], toneSample(stereo, static_cast<int64_t>(i), 0), kExact);
    // Checked against the tone's second channel, so swapped sides, or a fold to mono, would fail
    // wherever the two differ.
    ASSERT_NEAR(captured[2 * i + 1], toneSample(stereo, static_cast<int64_t>(i), 1), kExact);
  }
}

TEST_F(Playback, StallPlaysSilenceAndResumesWhereItStoppedRampedInOverABlock) {
  Tone tone;
  tone.gate = std::make_shared<Gate>();
  // The source delivers 2048 frames and then blocks without ending, as a station does when its
  // data stops coming.
  tone.gate->allow(2048);
  sounds_.add("station", tone);
  const FmodexHandle sound = createStream("station");
  const FmodexHandle channel = play(sound);
  audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
  ASSERT_TRUE(waitUntil([&] { return stream->bufferedFrames() == 2048; }));
  // Asks for twice what is buffered. A waiting advance would never get its third block, as the
  // stream neither fills nor ends.
  advanceRaw(4096);
  // The silence played during the stall does not move the position.
  EXPECT_EQ(position(channel), 2048u);
  std::vector<float> captured = takeCaptured();
  expectTone(captured, tone, 0, 1.0f, 0, 2048);
  expectSilence(captured, 2048, 4096);

  tone.gate->allowAll();
  advance(1024, sound);
  // Goes on from 2048 by the 1024 frames just heard, with nothing of the tone skipped.
  EXPECT_EQ(position(channel), 3072u);
  // Starting again mid-wave would click.
  constexpr std::size_t kBlock = audioengine::Mixer::kBlockFrames;
  captured = takeCaptured();
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The gain rises by 1 / kBlock with each frame and reaches 1 at the last frame of the block,
    // so the check after the loop expects full level from frame kBlock on.
    const float gain = static_cast<float>(i + 1) / static_cast<float>(kBlock);
    ASSERT_NEAR(captured[2 * i], gain * toneSample(tone, 2048 + static_cast<int64_t>(i), 0), kExact) << "frame " << i;
  }
  expectTone(captured, tone, 2048 + kBlock, 1.0f, kBlock, 1024);
}

TEST_F(Playback, ReleaseWakesABlockedReadAndStopsTheChannel) {
  Tone tone;
  // Nothing is ever allowed through this gate, so the decoder blocks in its first read.
  tone.gate = std::make_shared<Gate>();
  sounds_.add("silent station", tone);
  const FmodexHandle sound = createStream("silent station");
  const FmodexHandle channel = play(sound);
  // Raw, because a waiting advance would sit out its timeout on a stream that neither buffers nor
  // ends.
  advanceRaw(1024);
  // The decoder is blocked in its read: release must not wait for the station.
  ASSERT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  EXPECT_TRUE(tone.gate->closed());
  // The channel's handle outlives the sound it played and answers like that of a stopped play.
  EXPECT_EQ(position(channel), 0u);
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_ERR_CHANNEL_STOPPED);
}

TEST_F(Playback, CloseJoinsBlockedDecoders) {
  Tone tone;
  tone.gate = std::make_shared<Gate>();
  sounds_.add("silent station", tone);
  play(createStream("silent station"));
  // Close has to end the blocked read itself, or joining the decoder would hang here. The system's
  // handle stays valid, and TearDown still releases it.
  ASSERT_EQ(FMOD_System_Close(system_), FMODEX_OK);
  EXPECT_TRUE(tone.gate->closed());
}

}  // namespace
}  // namespace enginetest
