// Checks on what the fixture's device received: stereo frames of a mono tone, or silence.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthetic_sounds.h"

namespace enginetest {

constexpr float kExact = 1e-5f;

// Left and right of the captured stereo frame i are both the mono tone's sample times gain.
inline void expectTone(const std::vector<float>& captured, const Tone& tone, int64_t firstToneFrame, float gain,
                       std::size_t fromFrame, std::size_t toFrame) {
  ASSERT_GE(captured.size(), toFrame * 2);
  for (std::size_t i = fromFrame; i < toFrame; ++i) {
    const float expected = gain * toneSample(tone, firstToneFrame + static_cast<int64_t>(i - fromFrame), 0);
    ASSERT_NEAR(captured[2 * i], expected, kExact) << "frame " << i;
    ASSERT_NEAR(captured[2 * i + 1], expected, kExact) << "frame " << i;
  }
}

inline void expectSilence(const std::vector<float>& captured, std::size_t fromFrame, std::size_t toFrame) {
  ASSERT_GE(captured.size(), toFrame * 2);
  for (std::size_t i = 2 * fromFrame; i < 2 * toFrame; ++i) ASSERT_EQ(captured[i], 0.0f) << "sample " << i;
}

}  // namespace enginetest
