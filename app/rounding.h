#pragma once

#include <cmath>
#include <cstdint>

namespace zvonlet {

// Float to integer, to the nearest with ties to even (std::round would send ties away from zero).
// Values beyond the 32-bit range saturate and NaN gives 0, so an engine's garbage stays harmless.
inline int32_t roundToNearestEven(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::nearbyint(value);
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

}  // namespace zvonlet
