/*
 * Counts the loud frames of rendered blocks and holds the render loop back until the stream has a
 * full block buffered.
 */
#include "clocked_playing.h"

#include <cmath>
#include <thread>

#include "api/engine_hooks.h"
#include "playback/sound.h"

void LoudnessCount::render(const float* frames, std::size_t count) {
  int64_t loud = 0;
  for (std::size_t i = 0; i < count; ++i) loud += std::fabs(frames[2 * i]) > 1e-3f;
  loudFrames_ += loud;
}

bool waitForBlock(FmodexHandle sound, std::chrono::steady_clock::duration& waited) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point giveUp = start + kStreamPatience;
  audioengine::Sound* found = audioengine::hooks::findSound(sound);
  audioengine::Stream* stream = found ? found->stream() : nullptr;
  // Without a stream there is nothing to wait for, and waited keeps its old value.
  if (!stream) return false;
  bool ready;
  // Readiness is tested first, so a stream that has ended still yields its remaining full blocks.
  while (!(ready = stream->bufferedFrames() >= kBlockFrames) && !stream->decodingDone() && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  waited = Clock::now() - start;
  return ready;
}
