// Brings decoded PCM of any rate and channel count to one fixed rate and channel count, so the
// mixer never resamples and a chained stream may change its format between reads.
#pragma once

#include <cstddef>
#include <vector>

namespace audioengine {

class FormatConverter {
 public:
  FormatConverter(int outRate, int outChannels);

  // Appends the converted frames to out. Resampling is linear; its phase carries over between
  // calls, so consecutive blocks join without clicks.
  void convert(const float* in, std::size_t frames, int inChannels, int inRate, std::vector<float>& out);

 private:
  int outRate_;
  int outChannels_;
  std::vector<float> mapped_;
  std::vector<float> previous_;  // the last input frame of the previous block, mapped
  bool havePrevious_ = false;
  double phase_ = 0.0;  // position of the next output frame, in input frames after previous_
};

}  // namespace audioengine
