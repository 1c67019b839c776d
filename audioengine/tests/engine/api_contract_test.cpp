// Every export against 0, garbage, stale and wrong-kind handles and null pointers: an error code,
// out-values untouched, and the current play still running.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Put into out-values before a call that must fail. A pattern rather than 0, because a failing
// CreateStream does write 0 and the two outcomes have to be told apart.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// Starts with one sound playing, so that every test can end by checking that the refused calls did
// not disturb it. The system and the sound table come from EngineFixture.
class ApiContract : public EngineFixture {
 protected:
  // The base set-up goes first, since the sounds and the stream below rely on the members it
  // prepares. The final advance gets the play under way before a test makes its first bad call.
  void SetUp() override {
    EngineFixture::SetUp();
    sounds_.add("a", Tone{});
    sounds_.add("b", Tone{});
    sound_ = createStream("a");
    channel_ = play(sound_);
    advance(1024, sound_);
  }

  // Handles that must all be refused: none, garbage, stale ones and one of another kind.
  std::vector<std::pair<std::string, FmodexHandle>> badHandles(FmodexHandle wrongKind) {
    // Stale handles are made by real use: each was valid once and has since been released or
    // replaced. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    FmodexHandle releasedSound = createStream("b");
    EXPECT_EQ(FMOD_Sound_Release(releasedSound), FMODEX_OK);
    // Index 1 is played twice, and the second play makes the first one's handle stale. The test's
    // own play is on another index and is not replaced.
    FmodexHandle replayedChannel = play(createStream("b"), 1);
    play(createStream("b"), 1);
    FmodexHandle releasedSystem = 0;
    EXPECT_EQ(FMOD_System_Create(&releasedSystem), FMODEX_OK);
    EXPECT_EQ(FMOD_System_Release(releasedSystem), FMODEX_OK);
    return {{"zero", 0},
            {"garbage", 0xDEADBEEFu},
            {"garbage of a plausible kind", 0x30001234u},
            {"all ones", 0xFFFFFFFFu},
            {"released sound", releasedSound},
            {"channel whose index was played again", replayedChannel},
            {"released system", releasedSystem},
            {"handle of another kind", wrongKind}};
  }

  // The play the test started is untouched by whatever failed.
  void expectPlayGoesOn() {
    // Read after the refused calls, so this shows that the channel handle still resolves and that
    // the position moves by exactly the 512 advanced, neither paused nor stopped.
    const uint32_t before = position(channel_);
    advance(512, sound_);
    EXPECT_EQ(position(channel_), before + 512);
  }

  // Besides being the running play, these two serve as the live handle of the wrong kind: the
  // sound for channel and system calls, the channel for sound calls.
  FmodexHandle sound_ = 0;
  FmodexHandle channel_ = 0;
};

// Stop and SetPaused are in the table for their side effects: had one of them reached the running
// channel through a bad handle, the closing check would see the position stand still.
TEST_F(ApiContract, ChannelOperationsRefuseBadHandles) {
  float values[64];
  float volume = -1.0f;
  uint32_t out = kUntouched;
  // Each entry hides the differing arguments behind one signature that takes just the handle, so
  // every call can be crossed with every bad handle. The lambdas hold references to the locals
  // above, which therefore have to outlive the table.
  const std::vector<std::pair<std::string, std::function<FmodexResult(FmodexHandle)>>> calls = {
      {"SetVolume", [](FmodexHandle h) { return FMOD_Channel_SetVolume(h, 0.5f); }},
      {"GetVolume", [&](FmodexHandle h) { return FMOD_Channel_GetVolume(h, &volume); }},
      {"SetPaused", [](FmodexHandle h) { return FMOD_Channel_SetPaused(h, 1); }},
      {"Stop", [](FmodexHandle h) { return FMOD_Channel_Stop(h); }},
      {"GetSpectrum", [&](FmodexHandle h) { return FMOD_Channel_GetSpectrum(h, values, 64, 0, 0); }},
      {"GetPosition", [&](FmodexHandle h) { return FMOD_Channel_GetPosition(h, &out, FMODEX_TIMEUNIT_MS); }},
  };
  for (const auto& [what, handle] : badHandles(sound_)) {
    for (const auto& [name, call] : calls) {
      // Refilled before each call, so that a write to the first value is reported with the name of
      // the call and handle that caused it.
      std::fill(std::begin(values), std::end(values), -1.0f);
      EXPECT_EQ(call(handle), FMODEX_ERR_INVALID_HANDLE) << name << " with " << what;
      EXPECT_EQ(values[0], -1.0f) << name << " with " << what;
    }
  }
  // One check after the loops is enough here: these variables are never reset, so a value written
  // by any of the calls would still show.
  EXPECT_EQ(volume, -1.0f);
  EXPECT_EQ(out, kUntouched);
  expectPlayGoesOn();
}

// PlaySound gets the valid system and a bad sound, which puts the refusal on the sound handle
// alone. Release is tried too: a second release of an already released sound must be an error.
TEST_F(ApiContract, SoundOperationsRefuseBadHandles) {
  int32_t count = -1;
  FmodexTag tag{};
  FmodexHandle channel = kUntouched;
  const std::vector<std::pair<std::string, std::function<FmodexResult(FmodexHandle)>>> calls = {
      {"GetNumTags", [&](FmodexHandle h) { return FMOD_Sound_GetNumTags(h, &count, nullptr); }},
      {"GetTag", [&](FmodexHandle h) { return FMOD_Sound_GetTag(h, nullptr, 0, &tag); }},
      {"PlaySound", [&](FmodexHandle h) { return FMOD_System_PlaySound(system_, 0, h, 0, &channel); }},
      {"Release", [](FmodexHandle h) { return FMOD_Sound_Release(h); }},
  };
  for (const auto& [what, handle] : badHandles(channel_)) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(handle), FMODEX_ERR_INVALID_HANDLE) << name << " with " << what;
  }
  EXPECT_EQ(count, -1);
  // The tag started out zeroed, so a name that is still null shows that GetTag filled in nothing.
  EXPECT_EQ(tag.name, nullptr);
  EXPECT_EQ(channel, kUntouched);
  expectPlayGoesOn();
}

// Here the system handle is the bad one, while PlaySound is given the live sound. Close and
// Release would end the running play if a bad handle were ever resolved to the fixture's system.
TEST_F(ApiContract, SystemOperationsRefuseBadHandles) {
  FmodexHandle sound = kUntouched;
  FmodexHandle channel = kUntouched;
  const std::vector<std::pair<std::string, std::function<FmodexResult(FmodexHandle)>>> calls = {
      {"Init", [](FmodexHandle h) { return FMOD_System_Init(h, 1, 0, nullptr); }},
      {"CreateStream", [&](FmodexHandle h) { return FMOD_System_CreateStream(h, "a", 0, nullptr, &sound); }},
      {"PlaySound", [&](FmodexHandle h) { return FMOD_System_PlaySound(h, 0, sound_, 0, &channel); }},
      {"Close", [](FmodexHandle h) { return FMOD_System_Close(h); }},
      {"Release", [](FmodexHandle h) { return FMOD_System_Release(h); }},
  };
  for (const auto& [what, handle] : badHandles(sound_)) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(handle), FMODEX_ERR_INVALID_HANDLE) << name << " with " << what;
  }
  EXPECT_EQ(sound, 0u) << "a failed CreateStream writes 0";
  EXPECT_EQ(channel, kUntouched);
  expectPlayGoesOn();
}

// Both handles are valid by themselves; the pairing is what must be refused. The second system is
// initialised first, so that the error can't stem from its state, and releasing it must leave the
// first system's play alone.
TEST_F(ApiContract, SoundOfAnotherSystemIsRefused) {
  FmodexHandle other = 0;
  ASSERT_EQ(FMOD_System_Create(&other), FMODEX_OK);
  ASSERT_EQ(FMOD_System_Init(other, 1, 0, nullptr), FMODEX_OK);
  FmodexHandle channel = kUntouched;
  EXPECT_EQ(FMOD_System_PlaySound(other, 0, sound_, 0, &channel), FMODEX_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel, kUntouched);
  EXPECT_EQ(FMOD_System_Release(other), FMODEX_OK);
  expectPlayGoesOn();
}

// The handles passed along are live, so the null pointer is the one thing wrong in each call and
// the error differs from that for a bad handle. CreateStream writes 0 even when it is the name
// that is null, provided there is somewhere to write it.
TEST_F(ApiContract, NullPointersAreRefused) {
  EXPECT_EQ(FMOD_System_Create(nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  FmodexHandle sound = kUntouched;
  EXPECT_EQ(FMOD_System_CreateStream(system_, nullptr, 0, nullptr, &sound), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sound, 0u);
  EXPECT_EQ(FMOD_System_CreateStream(system_, "a", 0, nullptr, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_System_PlaySound(system_, 0, sound_, 0, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Channel_GetVolume(channel_, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Channel_GetSpectrum(channel_, nullptr, 64, 0, 0), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Channel_GetPosition(channel_, nullptr, FMODEX_TIMEUNIT_MS), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Sound_GetNumTags(sound_, nullptr, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  // A null result pointer is refused both when looking up by index alone and, below, when looking
  // up by name.
  EXPECT_EQ(FMOD_Sound_GetTag(sound_, nullptr, 0, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Sound_GetTag(sound_, "TITLE", 0, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  expectPlayGoesOn();
}

// The name was never added to the sound table, so the opener finds nothing. The 0 left in the
// out-value matters because a caller may pass it on without looking at the error.
TEST_F(ApiContract, FailedOpenWritesZeroAndLeavesThePlayRunning) {
  FmodexHandle sound = kUntouched;
  EXPECT_EQ(FMOD_System_CreateStream(system_, "missing", 0, nullptr, &sound), FMODEX_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(sound, 0u);
  // The player then plays handle 0: refused, and the current play goes on.
  FmodexHandle channel = kUntouched;
  EXPECT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel, kUntouched);
  expectPlayGoesOn();
}

// Values just outside the accepted range: index 2 lies one past the highest index played in these
// tests, and -1 lies below 0.
TEST_F(ApiContract, ArgumentsOutOfRangeAreRefused) {
  FmodexHandle channel = kUntouched;
  EXPECT_EQ(FMOD_System_PlaySound(system_, 2, sound_, 0, &channel), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_System_PlaySound(system_, -1, sound_, 0, &channel), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(channel, kUntouched);
  uint32_t out = kUntouched;
  // Neither 0 nor 4 is taken as a time unit, and the position is not written in some default unit
  // instead.
  EXPECT_EQ(FMOD_Channel_GetPosition(channel_, &out, 0), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Channel_GetPosition(channel_, &out, 4), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(out, kUntouched);
  FmodexTag tag{};
  // Two different errors: a negative index is a bad argument, while index 2 is well formed but
  // past the last tag this sound has.
  EXPECT_EQ(FMOD_Sound_GetTag(sound_, nullptr, -1, &tag), FMODEX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(FMOD_Sound_GetTag(sound_, nullptr, 2, &tag), FMODEX_ERR_TAG_NOT_FOUND);
  EXPECT_EQ(tag.name, nullptr);
  expectPlayGoesOn();
}

// Creates its system by hand instead of using EngineFixture, because the test has to see the
// system before its first Init.
class SystemLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    sounds_.add("a", Tone{});
    audioengine::hooks::setStreamOpener(sounds_.opener());
  }
  // The opener is set for the whole engine, not for one system, so it is cleared before sounds_
  // goes away with the fixture.
  void TearDown() override { audioengine::hooks::setStreamOpener({}); }
  SyntheticSounds sounds_;
};

// Walks one system through its states in order: created, initialised, closed, initialised again,
// released. The steps build on each other, so those that later lines need are ASSERTs.
TEST_F(SystemLifecycle, InitCloseAndRelease) {
  FmodexHandle system = 0;
  ASSERT_EQ(FMOD_System_Create(&system), FMODEX_OK);
  EXPECT_NE(system, 0u);
  FmodexHandle sound = kUntouched;
  EXPECT_EQ(FMOD_System_CreateStream(system, "a", 0, nullptr, &sound), FMODEX_ERR_NOT_INITIALIZED);
  EXPECT_EQ(sound, 0u);
  // A refused Init leaves the system uninitialised: the next one, with a valid argument, succeeds,
  // and only the one after that reports that it is already running.
  EXPECT_EQ(FMOD_System_Init(system, 0, 0, nullptr), FMODEX_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(FMOD_System_Init(system, 1, 0, nullptr), FMODEX_OK);
  EXPECT_EQ(FMOD_System_Init(system, 1, 0, nullptr), FMODEX_ERR_ALREADY_INITIALIZED);

  ASSERT_EQ(FMOD_System_CreateStream(system, "a", 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system, 0, sound, 0, &channel), FMODEX_OK);

  // Close ends every play and sound; the system itself can start again.
  ASSERT_EQ(FMOD_System_Close(system), FMODEX_OK);
  uint32_t position = 0;
  // After Close the old channel and sound are unknown handles, while the system handle stays valid
  // and merely reports that it is not initialised.
  EXPECT_EQ(FMOD_Channel_GetPosition(channel, &position, FMODEX_TIMEUNIT_MS), FMODEX_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_System_CreateStream(system, "a", 0, nullptr, &sound), FMODEX_ERR_NOT_INITIALIZED);
  ASSERT_EQ(FMOD_System_Init(system, 1, 0, nullptr), FMODEX_OK);
  ASSERT_EQ(FMOD_System_CreateStream(system, "a", 0, nullptr, &sound), FMODEX_OK);

  // Released without a Close and with a stream still open. From then on the system handle itself
  // is refused, and the sound created after the restart is gone with it.
  ASSERT_EQ(FMOD_System_Release(system), FMODEX_OK);
  EXPECT_EQ(FMOD_System_Close(system), FMODEX_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_System_Release(system), FMODEX_ERR_INVALID_HANDLE);
  int32_t count = 0;
  EXPECT_EQ(FMOD_Sound_GetNumTags(sound, &count, nullptr), FMODEX_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace enginetest
