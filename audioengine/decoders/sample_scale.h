// Integer and float samples as the engine's float in -1..1, for the decoders that convert the
// library's or the file's samples themselves.
#pragma once

#include <cmath>
#include <cstdint>

namespace audioengine {

inline float fromUnsigned8(uint8_t sample) { return (sample - 128) * (1.0f / 128); }
inline float fromSigned16(int16_t sample) { return sample * (1.0f / 32768); }
inline float fromSigned32(int32_t sample) { return static_cast<float>(sample * (1.0 / 2147483648.0)); }

// Float samples may overshoot full scale (AAC, WMA and DSD decoders; float WAV files) or be NaN.
inline float fromFloat(double sample) {
  if (std::isnan(sample)) return 0.0f;
  return sample > 1.0 ? 1.0f : sample < -1.0 ? -1.0f : static_cast<float>(sample);
}

}  // namespace audioengine
