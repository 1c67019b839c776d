// Loads fmodex.dll by name, checks that every operation is exported under both names and that
// they are one function, then plays a generated tone through the device for a while and checks
// what the engine reports: position advancing while playing and holding while paused, the tone's
// spectrum peak, bad handles refused. How the position compares with wall time is printed, not
// checked. Prints one line per check and exits non-zero on any failure.
//   fmodex_load_test.exe [path-to-fmodex.dll] [seconds]
#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/fmodex.h"

namespace {

typedef int32_t(__stdcall* CreateFn)(uint32_t*);
typedef int32_t(__stdcall* InitFn)(uint32_t, int32_t, uint32_t, void*);
typedef int32_t(__stdcall* CreateStreamFn)(uint32_t, const char*, uint32_t, void*, uint32_t*);
typedef int32_t(__stdcall* PlaySoundFn)(uint32_t, int32_t, uint32_t, int32_t, uint32_t*);
typedef int32_t(__stdcall* SetVolumeFn)(uint32_t, float);
typedef int32_t(__stdcall* SetPausedFn)(uint32_t, int32_t);
typedef int32_t(__stdcall* GetSpectrumFn)(uint32_t, float*, int32_t, int32_t, int32_t);
typedef int32_t(__stdcall* GetPositionFn)(uint32_t, uint32_t*, uint32_t);
typedef int32_t(__stdcall* GetNumTagsFn)(uint32_t, int32_t*, int32_t*);
typedef int32_t(__stdcall* OneHandleFn)(uint32_t);

using Tag = FmodexTag;
typedef int32_t(__stdcall* GetTagFn)(uint32_t, const char*, int32_t, Tag*);

int failures = 0;

template <class Function>
Function entry(void* address) {
  return reinterpret_cast<Function>(address);
}

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

// The tone file's name without folder and extension, with letters beyond ASCII in the system code
// page (Cyrillic under 1251, accented Latin under 1252), as the player passes paths.
std::string toneTitle() {
  switch (GetACP()) {
    case 1251: return "fmodex_load_test_\xD2\xEE\xED";
    case 1252: return "fmodex_load_test_t\xF4ne";
    default: return "fmodex_load_test_tone";
  }
}

// A 16-bit mono WAV of a sine, written where the test can find it again.
std::string writeToneWav(double frequency, double amplitude, int seconds) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + toneTitle() + ".wav";
  const uint32_t rate = 44100;
  const uint32_t frames = rate * static_cast<uint32_t>(seconds);
  std::vector<int16_t> samples(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<int16_t>(std::lrint(32767.0 * amplitude * std::sin(2 * 3.14159265358979 * frequency * i / rate)));
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  const uint32_t dataBytes = frames * 2;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(dataBytes);
  std::fwrite(samples.data(), 2, frames, file);
  std::fclose(file);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dllPath = argc > 1 ? argv[1] : "fmodex.dll";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 2;
  HMODULE library = LoadLibraryA(dllPath);
  check(library != nullptr, std::string("LoadLibrary ") + dllPath);
  if (library == nullptr) return 1;

  const struct {
    const char* name;
    int arguments;
  } operations[] = {
      {"FMOD_System_Create", 1},       {"FMOD_System_Init", 4},        {"FMOD_System_CreateStream", 5},
      {"FMOD_System_PlaySound", 5},    {"FMOD_Channel_SetVolume", 2},  {"FMOD_Channel_GetVolume", 2},
      {"FMOD_Channel_SetPaused", 2},   {"FMOD_Channel_Stop", 1},       {"FMOD_Channel_GetSpectrum", 5},
      {"FMOD_Channel_GetPosition", 3}, {"FMOD_Sound_GetNumTags", 3},   {"FMOD_Sound_GetTag", 4},
      {"FMOD_Sound_Release", 1},       {"FMOD_System_Close", 1},       {"FMOD_System_Release", 1},
  };
  for (const auto& op : operations) {
    const std::string decorated = "_" + std::string(op.name) + "@" + std::to_string(4 * op.arguments);
    FARPROC plain = GetProcAddress(library, op.name);
    FARPROC mangled = GetProcAddress(library, decorated.c_str());
    check(plain != nullptr && plain == mangled, std::string(op.name) + " and " + decorated);
  }
  // GetProcAddress's type says nothing of the arguments: go through void*.
  auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
  auto create = entry<CreateFn>(find("FMOD_System_Create"));
  auto init = entry<InitFn>(find("FMOD_System_Init"));
  auto createStream = entry<CreateStreamFn>(find("_FMOD_System_CreateStream@20"));
  auto playSound = entry<PlaySoundFn>(find("FMOD_System_PlaySound"));
  auto setVolume = entry<SetVolumeFn>(find("FMOD_Channel_SetVolume"));
  auto setPaused = entry<SetPausedFn>(find("FMOD_Channel_SetPaused"));
  auto getSpectrum = entry<GetSpectrumFn>(find("FMOD_Channel_GetSpectrum"));
  auto getPosition = entry<GetPositionFn>(find("FMOD_Channel_GetPosition"));
  auto getNumTags = entry<GetNumTagsFn>(find("FMOD_Sound_GetNumTags"));
  auto getTag = entry<GetTagFn>(find("FMOD_Sound_GetTag"));
  auto soundRelease = entry<OneHandleFn>(find("FMOD_Sound_Release"));
  auto close = entry<OneHandleFn>(find("FMOD_System_Close"));
  auto release = entry<OneHandleFn>(find("FMOD_System_Release"));
  auto stop = entry<OneHandleFn>(find("FMOD_Channel_Stop"));
  if (failures > 0) return 1;

  check(sizeof(Tag) == 24, "tag record is 24 bytes");
  std::printf("info waveOut devices: %u\n", waveOutGetNumDevs());

  uint32_t system = 0;
  check(create(&system) == 0 && system != 0, "System_Create");
  check(init(system, 1, 0, nullptr) == 0, "System_Init");

  uint32_t sound = 0xA5A5A5A5u;
  check(createStream(system, "Z:\\no\\such\\file.mp3", 0, nullptr, &sound) != 0 && sound == 0,
        "a missing file fails and writes 0");
  check(playSound(system, 0, 0, 0, nullptr) != 0, "PlaySound of sound 0 fails");
  check(getPosition(0xDEADBEEFu, nullptr, 1) != 0 && stop(12345) != 0, "garbage handles fail");

  const std::string wav = writeToneWav(440.0, 0.5, seconds + 2);
  check(!wav.empty(), "tone written to " + wav);
  check(createStream(system, wav.c_str(), 0, nullptr, &sound) == 0 && sound != 0, "CreateStream of the tone");
  int32_t tags = 0;
  Tag title{};
  const bool counted = getNumTags(sound, &tags, nullptr) == 0;
  check(counted && tags >= 2, "the tone has tags (" + std::to_string(tags) + ")");
  check(getTag(sound, nullptr, 0, &title) == 0 && title.dataType == 3 &&
            std::string(static_cast<const char*>(title.data)) == toneTitle(),
        "tag 0 is the file's name (code page " + std::to_string(GetACP()) + ")");

  uint32_t channel = 0;
  check(playSound(system, 0, sound, 0, &channel) == 0 && channel != 0, "PlaySound");
  check(setVolume(channel, 1.0f) == 0, "SetVolume");

  // Poll as the player does, and watch the position and the spectrum's peak.
  std::vector<float> spectrum(512);
  uint32_t firstPosition = 0;
  uint32_t lastPosition = 0;
  int peakAt440 = 0;
  int polls = 0;
  const DWORD started = GetTickCount();
  while (GetTickCount() - started < static_cast<DWORD>(seconds) * 1000) {
    Sleep(35);
    ++polls;
    if (getPosition(channel, &lastPosition, 1) != 0) break;
    if (polls == 1) firstPosition = lastPosition;
    if (getSpectrum(channel, spectrum.data(), 512, 0, 0) != 0) break;
    int peak = 0;
    for (int i = 1; i < 512; ++i) if (spectrum[i] > spectrum[peak]) peak = i;
    // 440 Hz lies at bin 10.2 (43 Hz apart); an amplitude of 0.5 reads about 0.5.
    if (peak == 10 && spectrum[peak] > 0.3f && spectrum[peak] < 0.6f) ++peakAt440;
  }
  const DWORD wallMs = GetTickCount() - started;
  std::printf("info position %u ms after %u ms of wall time (ratio %.3f); peak at 440 Hz in %d of %d polls\n",
              lastPosition, static_cast<unsigned>(wallMs), wallMs ? double(lastPosition) / wallMs : 0.0, peakAt440,
              polls);
  check(polls > 1 && lastPosition > firstPosition, "position advances while playing (" +
                                                       std::to_string(firstPosition) + " to " +
                                                       std::to_string(lastPosition) + " ms)");
  check(peakAt440 * 2 >= polls, "spectrum peaks at 440 Hz in most polls");

  // What the device still holds plays out after the pause: wait (bounded) until two polls agree,
  // then the position must hold for a while longer.
  check(setPaused(channel, 1) == 0, "SetPaused 1");
  uint32_t pausedAt = lastPosition;
  bool settled = false;
  for (const DWORD pausing = GetTickCount(); !settled && GetTickCount() - pausing < 3000;) {
    Sleep(100);
    const uint32_t before = pausedAt;
    settled = getPosition(channel, &pausedAt, 1) == 0 && pausedAt == before;
  }
  uint32_t stillAt = pausedAt;
  for (const DWORD holding = GetTickCount(); settled && stillAt == pausedAt && GetTickCount() - holding < 500;) {
    Sleep(35);
    if (getPosition(channel, &stillAt, 1) != 0) break;
  }
  check(settled && stillAt == pausedAt,
        "position holds while paused (" + std::to_string(pausedAt) + " then " + std::to_string(stillAt) + " ms)");
  // Resumed, it plays on for a second, so that a recorder of the device hears the pause end.
  check(setPaused(channel, 0) == 0, "SetPaused 0");
  uint32_t resumedAt = pausedAt;
  for (const DWORD resuming = GetTickCount(); GetTickCount() - resuming < 1000;) {
    Sleep(35);
    if (getPosition(channel, &resumedAt, 1) != 0) break;
  }
  check(resumedAt > pausedAt, "position advances again after the pause (" + std::to_string(pausedAt) + " to " +
                                  std::to_string(resumedAt) + " ms)");

  check(soundRelease(sound) == 0, "Sound_Release");
  check(getPosition(channel, &lastPosition, 1) == 0 && lastPosition == 0, "its channel is stopped");
  check(close(system) == 0 && release(system) == 0, "System_Close and System_Release");
  FreeLibrary(library);
  DeleteFileA(wav.c_str());
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
