/*
 * Installs an output whose listener notes when the first non-zero sample is rendered, and times
 * that from the start of CreateStream. A press arms the listener, polls for its time stamp, then
 * disarms it and releases the sound.
 */
#include "first_sound.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "api/engine_hooks.h"
#include "output/silent_output.h"

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

FirstSound::FirstSound() {
  audioengine::hooks::setOutputFactory([this] {
    audioengine::SilentOutput::Options options;
    options.listener = [this](const float* frames, std::size_t count) {
      // Once a time is stored, later blocks are ignored, so the first one stands.
      if (!armed_ || firstSoundNs_ != 0) return;
      if (std::any_of(frames, frames + count * 2, [](float sample) { return sample != 0.0f; })) {
        firstSoundNs_ = Clock::now().time_since_epoch().count();
      }
    };
    return std::make_unique<audioengine::SilentOutput>(options);
  });
}

// Outputs already made still point to this object, so their systems must be released before it
// goes.
FirstSound::~FirstSound() { audioengine::hooks::setOutputFactory({}); }

FirstSound::Press FirstSound::press(FmodexHandle system, const std::string& url) {
  Press press;
  firstSoundNs_ = 0;
  const Clock::time_point start = Clock::now();
  FmodexHandle sound = 0;
  // Nothing was opened, so there is nothing to release.
  if (FMOD_System_CreateStream(system, url.c_str(), 0, nullptr, &sound) != FMODEX_OK) return press;
  press.opened = true;
  press.createMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Armed only after the opening, so blocks rendered before that don't count.
  armed_ = true;
  FmodexHandle channel = 0;
  FMOD_System_PlaySound(system, 0, sound, 0, &channel);
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
  while (firstSoundNs_ == 0 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(200));
  armed_ = false;
  if (firstSoundNs_ != 0) {
    // The stored ticks become a time point again, comparable with start.
    const Clock::time_point heard{Clock::duration(firstSoundNs_.load())};
    // The silent output renders one 10 ms period ahead of what is heard.
    press.audibleMs = std::chrono::duration<double, std::milli>(heard - start).count() + 10;
  }
  FMOD_Sound_Release(sound);
  return press;
}
