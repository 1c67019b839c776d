// A device that ran dry (its feeder was late) stops dead; the sound that follows comes in over a
// few milliseconds rather than mid-wave, so the recovery makes no click of its own.
#pragma once

#include <algorithm>
#include <cstddef>

namespace audioengine {

constexpr std::size_t kFadeInFrames = 256;

// Ramps the first kFadeInFrames of count interleaved frames up from silence.
inline void fadeIn(float* frames, std::size_t count, int channels) {
  const auto width = static_cast<std::size_t>(channels);
  const std::size_t ramped = std::min(count, kFadeInFrames) * width;
  for (std::size_t i = 0; i < ramped; ++i) {
    frames[i] *= static_cast<float>(i / width + 1) / static_cast<float>(kFadeInFrames);
  }
}

}  // namespace audioengine
