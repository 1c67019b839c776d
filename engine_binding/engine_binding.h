// Binding to the audio engine library, loaded at run time and called by exported name: one typed
// function per operation the player uses.
//
// Every operation looks its export up at the moment of the call (the plain name, then the
// stdcall-decorated "_Name@N"); no entry point is kept. Without a library, or when the library
// does not export the operation, nothing is called, out-values keep what they held and the result
// is 0. Otherwise the result is the engine's own.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#define ENGINE_STDCALL __attribute__((stdcall))
#else
#define ENGINE_STDCALL
#endif

namespace engine {

// An engine object; 0 is none.
using Handle = uint32_t;
// The engine's result code; the player does not examine it.
using Result = int32_t;

// The engine's tag record, in its published binary layout.
struct EngineTag {
  int32_t type;
  int32_t dataType;
  const char* name;
  const void* data;
  uint32_t dataLength;
  int32_t updated;
};

// How many values getSpectrum writes.
constexpr int32_t kSpectrumValueCount = 512;

// Opens the engine library: "fmodex.dll" on Windows, "fmodex.so" beside the executable elsewhere.
// A failed load is not reported: every later call then does nothing.
void LoadEngine();
// Opens the engine library at an explicit path (tests).
void LoadEngineFrom(const std::string& path);
void UnloadEngine();

Result createSystem(Handle* system);
// With one channel (index 0), default flags and no driver data.
Result initSystem(Handle system);
// name: a file path or a station URL, NUL-terminated; null is passed on as null. Default mode, no
// extra information.
Result createStream(Handle system, const char* name, Handle* sound);
// Plays sound on channel index 0, not paused.
Result playSound(Handle system, Handle sound, Handle* channel);
Result setVolume(Handle channel, float volume);
Result getVolume(Handle channel, float* volume);
Result setPaused(Handle channel, bool paused);
Result stopChannel(Handle channel);
// Writes kSpectrumValueCount values of the channel's first input channel, rectangular window.
Result getSpectrum(Handle channel, float* values);
Result getPositionMs(Handle channel, uint32_t* positionMs);
// The number of tags only; the count of updated ones is not asked for.
Result getTagCount(Handle sound, int32_t* count);
// The tag at index, whatever its name.
Result getTag(Handle sound, int32_t index, EngineTag* tag);
Result releaseSound(Handle sound);
Result closeSystem(Handle system);
Result releaseSystem(Handle system);

}  // namespace engine
