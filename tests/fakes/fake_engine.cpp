/*
 * Implements the FMOD_ entry points without any sound: a call becomes a text line, is logged, and
 * is answered from the current script. Each entry point goes through record, which also runs the
 * observer, and writes its out-parameters only afterwards, so they come from whatever script the
 * observer left. The result code does not govern those writes: a scripted error still fills them
 * in. Tests reach the shared state through the fake_engine accessors.
 */
#include "fake_engine.h"

#include <cstdio>

#include "engine_binding.h"

#if defined(_WIN32)
// C linkage keeps C++ mangling off the exported names, so the functions can be looked up by name.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace fake_engine {
namespace {

std::vector<std::string> callLog;
std::vector<std::string>* journalLog = nullptr;
void (*callObserver)(const std::string&) = nullptr;
std::vector<float> volumes;
Script current;
// Tag data handed out stays alive until the next reset, as an engine's does until release.
std::deque<std::string> tagData;

// Only null or not is logged, since an address can differ between runs and would make call lines
// impossible to compare.
std::string pointer(const void* value) { return value ? "out" : "null"; }
std::string name(const char* value) { return value ? "\"" + std::string(value) + "\"" : "null"; }
std::string number(int64_t value) { return std::to_string(value); }
std::string decimal(float value) {
  char text[32];
  // Nine significant digits are enough to tell any two floats apart: 0.1f is printed as
  // 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Builds the call line, so FMOD_Channel_Stop on handle 7 gives "FMOD_Channel_Stop(7)", and stores
// it in the log and the journal before the observer sees it.
int32_t record(const char* operation, std::initializer_list<std::string> arguments) {
  std::string line = operation;
  line += "(";
  const char* separator = "";
  for (const std::string& argument : arguments) {
    line += separator + argument;
    separator = ", ";
  }
  line += ")";
  callLog.push_back(line);
  if (journalLog) journalLog->push_back("engine " + line);
  if (callObserver) callObserver(line);
  // Read after the observer has run, so a script it has just replaced already decides this call's
  // result.
  return current.result;
}

// An unset value leaves the caller's variable as it was. A set one stays in the script and is
// given again on later calls, unlike the handles writeNext takes.
template <class T>
void writeIfScripted(T* out, const std::optional<T>& value) {
  if (out && value) *out = *value;
}

// Uses up one handle per call: with 5 and 6 queued, the first call writes 5, the second 6, and a
// third leaves out untouched. A null out uses up nothing.
void writeNext(uint32_t* out, std::deque<uint32_t>& handles) {
  if (!out || handles.empty()) return;
  *out = handles.front();
  handles.pop_front();
}

}  // namespace

std::vector<std::string>& calls() { return callLog; }
void attachJournal(std::vector<std::string>* journal) { journalLog = journal; }
void observeCalls(void (*observer)(const std::string& line)) { callObserver = observer; }
std::vector<float>& volumesSet() { return volumes; }
Script& script() { return current; }

// The journal and the observer stay attached; only recorded calls, volumes, script and tag data
// go. Data pointers handed out by FMOD_Sound_GetTag are dead after this.
void reset() {
  callLog.clear();
  volumes.clear();
  current = Script{};
  tagData.clear();
}

}  // namespace fake_engine

using namespace fake_engine;

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_Create(uint32_t* system) {
  int32_t result = record("FMOD_System_Create", {pointer(system)});
  writeIfScripted(system, current.system);
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_Init(uint32_t system, int32_t maxChannels, uint32_t flags,
                                                     void* driverData) {
  return record("FMOD_System_Init", {number(system), number(maxChannels), number(flags), pointer(driverData)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_CreateStream(uint32_t system, const char* fileName, uint32_t mode,
                                                             void* extraInfo, uint32_t* sound) {
  int32_t result = record("FMOD_System_CreateStream",
                          {number(system), name(fileName), number(mode), pointer(extraInfo), pointer(sound)});
  writeNext(sound, current.streams);
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_PlaySound(uint32_t system, int32_t channelIndex, uint32_t sound,
                                                          int32_t paused, uint32_t* channel) {
  int32_t result = record("FMOD_System_PlaySound",
                          {number(system), number(channelIndex), number(sound), number(paused), pointer(channel)});
  writeNext(channel, current.channels);
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_SetVolume(uint32_t channel, float volume) {
  // Kept as a float next to the text line, and stored before record runs, so an observer already
  // finds this volume in volumesSet.
  volumes.push_back(volume);
  return record("FMOD_Channel_SetVolume", {number(channel), decimal(volume)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_GetVolume(uint32_t channel, float* volume) {
  int32_t result = record("FMOD_Channel_GetVolume", {number(channel), pointer(volume)});
  writeIfScripted(volume, current.volume);
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_SetPaused(uint32_t channel, int32_t paused) {
  return record("FMOD_Channel_SetPaused", {number(channel), number(paused)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_Stop(uint32_t channel) {
  return record("FMOD_Channel_Stop", {number(channel)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_GetSpectrum(uint32_t channel, float* values, int32_t count,
                                                             int32_t channelOffset, int32_t windowType) {
  int32_t result = record("FMOD_Channel_GetSpectrum",
                          {number(channel), pointer(values), number(count), number(channelOffset), number(windowType)});
  if (values && !current.spectrum.empty()) {
    // Bounded by both the caller's count and the script: a count of 4 with 2 scripted values
    // writes indexes 0 and 1 and leaves the rest alone.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(current.spectrum.size()); ++i) values[i] = current.spectrum[i];
  }
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Channel_GetPosition(uint32_t channel, uint32_t* position, uint32_t unit) {
  int32_t result = record("FMOD_Channel_GetPosition", {number(channel), pointer(position), number(unit)});
  writeIfScripted(position, current.position);
  return result;
}

// Only count can be scripted; updatedCount is logged as a pointer and not written.
FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Sound_GetNumTags(uint32_t sound, int32_t* count, int32_t* updatedCount) {
  int32_t result = record("FMOD_Sound_GetNumTags", {number(sound), pointer(count), pointer(updatedCount)});
  writeIfScripted(count, current.tagCount);
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Sound_GetTag(uint32_t sound, const char* tagName, int32_t index,
                                                      engine::EngineTag* tag) {
  int32_t result = record("FMOD_Sound_GetTag", {number(sound), name(tagName), number(index), pointer(tag)});
  auto scripted = current.tags.find(index);
  if (tag && scripted != current.tags.end()) {
    // Adding at the end of a deque does not move its other strings, so data pointers from earlier
    // calls stay valid. The added NUL counts towards the size: bytes "abc" give a default length
    // of 4.
    tagData.push_back(scripted->second.bytes + '\0');
    *tag = {};
    tag->dataType = 3;
    tag->data = scripted->second.nullData ? nullptr : tagData.back().data();
    // A scripted length wins over the real size, so a test can make the two disagree. The length
    // is filled in even when the data pointer is null.
    tag->dataLength = scripted->second.dataLength.value_or(static_cast<uint32_t>(tagData.back().size()));
  }
  return result;
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_Sound_Release(uint32_t sound) {
  return record("FMOD_Sound_Release", {number(sound)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_Close(uint32_t system) {
  return record("FMOD_System_Close", {number(system)});
}

FAKE_EXPORT int32_t ENGINE_STDCALL FMOD_System_Release(uint32_t system) {
  return record("FMOD_System_Release", {number(system)});
}
