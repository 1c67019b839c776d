/*
 * Maps interleaved frames one by one, or copies the whole block when the counts agree; out needs
 * room for frames * outChannels samples.
 */
#include "channel_mapping.h"

#include <algorithm>

namespace audioengine {

void mapChannels(const float* in, int inChannels, float* out, int outChannels, std::size_t frames) {
  if (inChannels == outChannels) {
    std::copy(in, in + frames * static_cast<std::size_t>(inChannels), out);
    return;
  }
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* source = in + frame * static_cast<std::size_t>(inChannels);
    float* target = out + frame * static_cast<std::size_t>(outChannels);
    if (inChannels < outChannels) {
      for (int j = 0; j < outChannels; ++j) target[j] = source[j % inChannels];
      continue;
    }
    for (int j = 0; j < outChannels; ++j) {
      float sum = 0.0f;
      int count = 0;
      // With 5 inputs and 2 outputs, output 0 averages inputs 0, 2 and 4, and output 1 averages 1
      // and 3. There are more inputs than outputs here, so count is at least 1.
      for (int i = j; i < inChannels; i += outChannels, ++count) sum += source[i];
      target[j] = sum / static_cast<float>(count);
    }
  }
}

}  // namespace audioengine
