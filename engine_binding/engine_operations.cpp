// The engine's exports the player calls, each with its signature as the engine declares it
// (audioengine/api/fmodex.h), and the values the player always passes for the arguments it does
// not vary.
#include "engine_binding.h"
#include "engine_export.h"

namespace engine {
namespace {

// Each function below forwards to one of these constants and hands the engine's Result back
// unchanged, so checking for failure is the caller's job. Control runs from createSystem through
// initSystem and createStream to playSound, whose channel handle the volume, pause, spectrum and
// position calls then take. Nothing is remembered between calls: handles travel only through the
// arguments.
const Export<Result(Handle*)> kSystemCreate{"FMOD_System_Create"};
const Export<Result(Handle, int32_t, uint32_t, void*)> kSystemInit{"FMOD_System_Init"};
const Export<Result(Handle, const char*, uint32_t, void*, Handle*)> kSystemCreateStream{"FMOD_System_CreateStream"};
const Export<Result(Handle, int32_t, Handle, int32_t, Handle*)> kSystemPlaySound{"FMOD_System_PlaySound"};
const Export<Result(Handle, float)> kChannelSetVolume{"FMOD_Channel_SetVolume"};
const Export<Result(Handle, float*)> kChannelGetVolume{"FMOD_Channel_GetVolume"};
const Export<Result(Handle, int32_t)> kChannelSetPaused{"FMOD_Channel_SetPaused"};
const Export<Result(Handle)> kChannelStop{"FMOD_Channel_Stop"};
const Export<Result(Handle, float*, int32_t, int32_t, int32_t)> kChannelGetSpectrum{"FMOD_Channel_GetSpectrum"};
const Export<Result(Handle, uint32_t*, uint32_t)> kChannelGetPosition{"FMOD_Channel_GetPosition"};
const Export<Result(Handle, int32_t*, int32_t*)> kSoundGetNumTags{"FMOD_Sound_GetNumTags"};
const Export<Result(Handle, const char*, int32_t, EngineTag*)> kSoundGetTag{"FMOD_Sound_GetTag"};
const Export<Result(Handle)> kSoundRelease{"FMOD_Sound_Release"};
const Export<Result(Handle)> kSystemClose{"FMOD_System_Close"};
const Export<Result(Handle)> kSystemRelease{"FMOD_System_Release"};

// The player plays one sound at a time, on channel index 0.
constexpr int32_t kMaxChannels = 1;
// Indexes count from 0, so this has to stay below kMaxChannels.
constexpr int32_t kChannelIndex = 0;
constexpr uint32_t kDefaultInitFlags = 0;
constexpr uint32_t kDefaultStreamMode = 0;
constexpr int32_t kNotPaused = 0;
constexpr int32_t kPaused = 1;
constexpr int32_t kFirstInputChannel = 0;
constexpr int32_t kRectangularWindow = 0;
constexpr uint32_t kMillisecondsUnit = 1;
// A tag name of null: the tag at the index, whatever its name.
constexpr const char* kAnyTagName = nullptr;

}  // namespace

Result createSystem(Handle* system) { return kSystemCreate(system); }

Result initSystem(Handle system) { return kSystemInit(system, kMaxChannels, kDefaultInitFlags, nullptr); }

Result createStream(Handle system, const char* name, Handle* sound) {
  return kSystemCreateStream(system, name, kDefaultStreamMode, nullptr, sound);
}

// Every sound asks for the same channel index, so a new one takes the place of the last. It starts
// unpaused, which means a volume set through the returned handle applies only once playback has
// begun.
Result playSound(Handle system, Handle sound, Handle* channel) {
  return kSystemPlaySound(system, kChannelIndex, sound, kNotPaused, channel);
}

Result setVolume(Handle channel, float volume) { return kChannelSetVolume(channel, volume); }

Result getVolume(Handle channel, float* volume) { return kChannelGetVolume(channel, volume); }

// The engine takes its flag as a 32-bit integer, so true is sent as 1 and false as 0.
Result setPaused(Handle channel, bool paused) { return kChannelSetPaused(channel, paused ? kPaused : kNotPaused); }

Result stopChannel(Handle channel) { return kChannelStop(channel); }

// The array must have room for kSpectrumValueCount floats. Only the first input channel is read,
// so for a stereo sound the second one does not show.
Result getSpectrum(Handle channel, float* values) {
  return kChannelGetSpectrum(channel, values, kSpectrumValueCount, kFirstInputChannel, kRectangularWindow);
}

Result getPositionMs(Handle channel, uint32_t* positionMs) {
  return kChannelGetPosition(channel, positionMs, kMillisecondsUnit);
}

// The null declines the second count, that of updated tags.
Result getTagCount(Handle sound, int32_t* count) { return kSoundGetNumTags(sound, count, nullptr); }

// With no name to match, index runs over all tags: a count of 3 from getTagCount allows 0, 1 and
// 2.
Result getTag(Handle sound, int32_t index, EngineTag* tag) { return kSoundGetTag(sound, kAnyTagName, index, tag); }

Result releaseSound(Handle sound) { return kSoundRelease(sound); }

// This undoes initSystem, not createSystem: the handle still has to go to releaseSystem.
Result closeSystem(Handle system) { return kSystemClose(system); }

Result releaseSystem(Handle system) { return kSystemRelease(system); }

}  // namespace engine
