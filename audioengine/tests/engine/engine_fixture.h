// A system on synthetic sounds and a manually clocked silent output: each test decides exactly
// how many frames the "device" consumes and sees every mixed sample. The fixture keeps that one
// output for all the devices the system opens, and counts how it opens, starts, stops and
// closes them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "output/silent_output.h"
#include "shared_device.h"
#include "synthetic_sounds.h"

namespace enginetest {

// Polls condition until it holds or timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

using audioengine::testing::DeviceCounts;

class EngineFixture : public ::testing::Test {
 protected:
  struct Options {
    audioengine::DeviceFormat format{44100, 2};
    int maxChannels = 2;
    std::size_t latencyFrames = 0;
    // Off: names are real files, opened by the engine's own decoders.
    bool syntheticSounds = true;
  };

  void SetUp() override { startSystem(Options{}); }
  void TearDown() override;

  // Replaces the system SetUp made with one of other options.
  void startSystem(const Options& options);

  FmodexHandle createStream(const std::string& name);
  FmodexHandle play(FmodexHandle sound, int channelIndex = 0, bool paused = false);

  // The device consumes frames; before each block the test waits until sound (when given) has
  // buffered that block or ended, so a block never meets a ring that is dry by chance.
  void advance(int64_t frames, FmodexHandle sound = 0);
  // The device consumes frames without waiting for any decoder.
  void advanceRaw(int64_t frames);

  uint32_t position(FmodexHandle channel, uint32_t unit = FMODEX_TIMEUNIT_PCM);
  std::vector<float> spectrum(FmodexHandle channel, int bins, int inputChannel = 0, int window = 0);

  // Mixed device samples, interleaved, since the last take.
  std::vector<float> takeCaptured();

  SyntheticSounds sounds_;
  Options options_;
  FmodexHandle system_ = 0;
  std::unique_ptr<audioengine::SilentOutput> output_;
  DeviceCounts devices_;

 private:
  std::mutex capturedMutex_;
  std::vector<float> captured_;
};

}  // namespace enginetest
