// Up- and down-mixing between channel counts.
#pragma once

#include <cstddef>

namespace audioengine {

// Fewer inputs than outputs: output j repeats input j mod inputs (mono plays on both sides).
// More inputs than outputs: output j is the mean of the inputs i with i mod outputs == j (stereo
// to mono averages; 5.1 folds front, centre and rear onto the two sides).
void mapChannels(const float* in, int inChannels, float* out, int outChannels, std::size_t frames);

}  // namespace audioengine
