/*
 * Builds a system on a silent output whose clock the test turns by hand, and collects what is
 * mixed. Stream opener and output factory are installed through global hooks before the system is
 * created, and taken out again at tear-down. Samples flow from a stream's ring through the
 * output's listener into a buffer guarded by a mutex, which the test empties. Advancing first
 * waits for the decoder, which makes the captured samples repeatable.
 */
#include "engine_fixture.h"

#include <algorithm>
#include <thread>

#include "api/engine_hooks.h"

namespace enginetest {
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void EngineFixture::startSystem(const Options& options) {
  if (system_ != 0) {
    // The old system goes first: its devices play on the output that is replaced below.
    ASSERT_EQ(FMOD_System_Release(system_), FMODEX_OK);
  }
  // Stored before the output exists, since the listener reads the channel count from here at each
  // call.
  options_ = options;
  audioengine::SilentOutput::Options silent;
  silent.format = options_.format;
  silent.clock = audioengine::SilentOutput::Clock::Manual;
  silent.manualLatencyFrames = options_.latencyFrames;
  silent.listener = [this](const float* frames, std::size_t count) {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    captured_.insert(captured_.end(), frames, frames + count * static_cast<std::size_t>(options_.format.channels));
  };
  output_ = std::make_unique<audioengine::SilentOutput>(silent);
  // Cleared after the old system's release, so the counts belong to the new system alone.
  devices_.opens = devices_.starts = devices_.stops = devices_.closes = 0;
  audioengine::hooks::setStreamOpener(options.syntheticSounds ? sounds_.opener() : audioengine::StreamOpener());
  // Every system gets a device on the same output; a test plays on one system at a time.
  audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output_, devices_));
  ASSERT_EQ(FMOD_System_Create(&system_), FMODEX_OK);
  ASSERT_EQ(FMOD_System_Init(system_, options.maxChannels, 0, nullptr), FMODEX_OK);
}

void EngineFixture::TearDown() {
  if (system_ != 0) {
    EXPECT_EQ(FMOD_System_Release(system_), FMODEX_OK);
  }
  system_ = 0;
  // The hooks outlive the fixture, while the opener and factory refer to its members.
  audioengine::hooks::setStreamOpener({});
  audioengine::hooks::setOutputFactory({});
}

FmodexHandle EngineFixture::createStream(const std::string& name) {
  FmodexHandle sound = 0;
  EXPECT_EQ(FMOD_System_CreateStream(system_, name.c_str(), 0, nullptr, &sound), FMODEX_OK) << name;
  return sound;
}

FmodexHandle EngineFixture::play(FmodexHandle sound, int channelIndex, bool paused) {
  FmodexHandle channel = 0;
  EXPECT_EQ(FMOD_System_PlaySound(system_, channelIndex, sound, paused ? 1 : 0, &channel), FMODEX_OK);
  return channel;
}

void EngineFixture::advance(int64_t frames, FmodexHandle sound) {
  constexpr int64_t kBlock = 1024;
  while (frames > 0) {
    const int64_t block = std::min(frames, kBlock);
    if (sound != 0) {
      audioengine::Sound* found = audioengine::hooks::findSound(sound);
      ASSERT_NE(found, nullptr);
      audioengine::Stream* stream = found->stream();
      if (stream != nullptr) {
        ASSERT_TRUE(waitUntil([&] {
          return stream->bufferedFrames() >= static_cast<std::size_t>(block) || stream->decodingDone();
        }));
      }
    }
    output_->advance(static_cast<std::size_t>(block));
    frames -= block;
  }
}

void EngineFixture::advanceRaw(int64_t frames) { output_->advance(static_cast<std::size_t>(frames)); }

uint32_t EngineFixture::position(FmodexHandle channel, uint32_t unit) {
  // Preset to an unlikely position, so a call that writes nothing cannot pass for position 0.
  uint32_t value = 0xFFFFFFFFu;
  EXPECT_EQ(FMOD_Channel_GetPosition(channel, &value, unit), FMODEX_OK);
  return value;
}

std::vector<float> EngineFixture::spectrum(FmodexHandle channel, int bins, int inputChannel, int window) {
  // No bin is expected to be negative, so bins left unwritten stand out in tests for silence.
  std::vector<float> values(static_cast<std::size_t>(bins), -1.0f);
  EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, values.data(), bins, inputChannel, window), FMODEX_OK);
  return values;
}

std::vector<float> EngineFixture::takeCaptured() {
  std::lock_guard<std::mutex> lock(capturedMutex_);
  // Swapping hands over the samples and leaves the shared buffer empty in one step under the lock.
  std::vector<float> taken;
  taken.swap(captured_);
  return taken;
}

}  // namespace enginetest
