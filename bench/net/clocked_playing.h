// Playing a stream through a manually clocked output as fast as the engine decodes it: the render
// loop renders a block once the stream holds one, and counts what was heard.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "api/fmodex.h"

constexpr std::size_t kBlockFrames = 1024;  // what a sound card's period asks for
// The stream's audio must arrive within this, a reconnect included.
constexpr std::chrono::seconds kStreamPatience{30};

// What was heard: how many frames had sound in their left channel.
class LoudnessCount {
 public:
  void render(const float* frames, std::size_t count);
  int64_t loudFrames() const { return loudFrames_.load(); }

 private:
  std::atomic<int64_t> loudFrames_{0};
};

// Waits until the sound's stream holds a block, or has ended; false when it ended or stalled for
// kStreamPatience. waited: how long it took.
bool waitForBlock(FmodexHandle sound, std::chrono::steady_clock::duration& waited);
