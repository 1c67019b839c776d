// The device runs only while something is to be heard, through the exported API: it is opened at
// start-up, started by a play, stopped once the last of the sound has been heard, closed after a
// grace and opened again on the next play; position and sound go on as if it had run throughout.
#include <gtest/gtest.h>

#include "captured_sound.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

class DeviceLifecycle : public EngineFixture {
 protected:
  // Lets the device consume blocks until the system has stopped it as often as stops says.
  bool advanceUntilStopped(int stops, FmodexHandle sound = 0) {
    return waitUntil([&] {
      advance(256, sound);
      return devices_.stops >= stops;
    });
  }
  bool closed(int closes) {
    return waitUntil([&] { return devices_.closes >= closes; });
  }
};

TEST_F(DeviceLifecycle, OpenedAtStartUpButStartedOnlyByAPlayThatIsHeard) {
  EXPECT_EQ(devices_.opens, 1);
  sounds_.add("tone", Tone{});
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound, 0, true);
  EXPECT_EQ(devices_.starts, 0) << "a paused play is not heard";
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  EXPECT_EQ(devices_.starts, 1);
}

TEST_F(DeviceLifecycle, NeverPlayedTheDeviceClosesAfterTheGrace) {
  ASSERT_TRUE(closed(1));
  EXPECT_EQ(devices_.opens, 1);
  EXPECT_EQ(devices_.starts, 0);
}

TEST_F(DeviceLifecycle, PauseStopsOnceTheQueueIsHeardAndResumeRestartsTheOpenDevice) {
  startSystem({{44100, 2}, 1, 1024});
  const Tone tone;
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
  ASSERT_TRUE(advanceUntilStopped(1));
  // What was queued when the pause came has been heard; nothing after it.
  EXPECT_EQ(position(channel), 4096u);
  for (float value : spectrum(channel, 512)) ASSERT_EQ(value, 0.0f);

  takeCaptured();
  ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  EXPECT_EQ(devices_.starts, 2);
  EXPECT_EQ(devices_.opens, 1) << "resumed within the grace, the device was still open";
  advance(3072, sound);
  expectTone(takeCaptured(), tone, 4096, 1.0f, 0, 3072);
  EXPECT_EQ(position(channel), 4096u + 3072 - 1024);
}

TEST_F(DeviceLifecycle, StopClosesAfterTheGraceAndTheNextPlayOpensAgain) {
  const Tone tone;
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  FmodexHandle channel = play(sound);
  advance(2048, sound);
  ASSERT_EQ(FMOD_Channel_Stop(channel), FMODEX_OK);
  ASSERT_TRUE(advanceUntilStopped(1));
  EXPECT_EQ(position(channel), 0u);
  ASSERT_TRUE(closed(1));

  takeCaptured();
  channel = play(sound);
  EXPECT_EQ(devices_.opens, 2);
  EXPECT_EQ(devices_.starts, 2);
  advance(2048, sound);
  expectTone(takeCaptured(), tone, 0, 1.0f, 0, 2048);
  EXPECT_EQ(position(channel), 2048u);
}

TEST_F(DeviceLifecycle, AnEndedSoundKeepsTheDeviceUntilItCanNoLongerShowInTheSpectrum) {
  Tone tone;
  tone.frames = 3000;
  sounds_.add("short", tone);
  const FmodexHandle sound = createStream("short");
  const FmodexHandle channel = play(sound);
  // The largest spectrum spans 16384 frames: until they have all passed the end, it still shows.
  advance(3000 + 16384 - 1024, sound);
  EXPECT_EQ(devices_.stops, 0);
  ASSERT_TRUE(advanceUntilStopped(1));
  EXPECT_EQ(position(channel), 3000u);
  for (float value : spectrum(channel, 8192)) ASSERT_EQ(value, 0.0f);
}

TEST_F(DeviceLifecycle, ALostDeviceIsReopenedAndThePlayGoesOn) {
  const Tone tone;
  sounds_.add("tone", tone);
  const FmodexHandle sound = createStream("tone");
  const FmodexHandle channel = play(sound);
  advance(4096, sound);
  output_->loseDevice();
  ASSERT_TRUE(waitUntil([&] { return devices_.opens == 2 && devices_.starts == 2; }));
  EXPECT_EQ(devices_.closes, 1);
  takeCaptured();
  advance(2048, sound);
  expectTone(takeCaptured(), tone, 4096, 1.0f, 0, 2048);
  EXPECT_EQ(position(channel), 4096u + 2048);
}

}  // namespace
}  // namespace enginetest
