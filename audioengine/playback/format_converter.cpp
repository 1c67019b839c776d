/*
 * Maps each block to the output channels first, then either appends it unchanged when the rates
 * match or resamples it by linear interpolation. The last mapped frame and the fractional phase
 * are kept between calls, so a converter belongs to one continuous stream and its blocks must
 * arrive in order.
 */
#include "format_converter.h"

#include "channel_mapping.h"

namespace audioengine {

FormatConverter::FormatConverter(int outRate, int outChannels)
    : outRate_(outRate), outChannels_(outChannels), previous_(static_cast<std::size_t>(outChannels)) {}

void FormatConverter::convert(const float* in, std::size_t frames, int inChannels, int inRate,
                              std::vector<float>& out) {
  if (frames == 0 || inChannels <= 0 || inRate <= 0) return;
  const std::size_t ch = static_cast<std::size_t>(outChannels_);
  mapped_.resize(frames * ch);
  mapChannels(in, inChannels, mapped_.data(), outChannels_, frames);

  if (inRate == outRate_) {
    out.insert(out.end(), mapped_.begin(), mapped_.end());
    // Forgetting the kept frame makes a later block at another rate start from its own first
    // frame, not blend from an outdated one.
    havePrevious_ = false;
    return;
  }

  // Input frame -1 is previous_, frames 0..frames-1 are this block.
  std::size_t first = 0;
  if (!havePrevious_) {
    std::copy(mapped_.begin(), mapped_.begin() + static_cast<std::ptrdiff_t>(ch), previous_.begin());
    havePrevious_ = true;
    phase_ = 0.0;
    first = 1;
  }
  const double step = static_cast<double>(inRate) / outRate_;
  const auto frameAt = [&](std::ptrdiff_t index) -> const float* {
    return index < 0 ? previous_.data() : &mapped_[static_cast<std::size_t>(index) * ch];
  };
  // phase_ counts from previous_ (input index first - 1).
  const double last = static_cast<double>(frames - first);  // distance from previous_ to the last frame
  // phase_ below last keeps b within the block. At step 2, a first block of 4 frames has last = 3:
  // outputs fall at phases 0 and 2, phase_ ends at 4, and 1 carries over past the new previous_.
  while (phase_ < last) {
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(phase_);
    const float fraction = static_cast<float>(phase_ - static_cast<double>(base));
    const float* a = frameAt(static_cast<std::ptrdiff_t>(first) - 1 + base);
    const float* b = frameAt(static_cast<std::ptrdiff_t>(first) + base);
    for (std::size_t c = 0; c < ch; ++c) out.push_back(a[c] + (b[c] - a[c]) * fraction);
    phase_ += step;
  }
  phase_ -= last;
  std::copy(mapped_.end() - static_cast<std::ptrdiff_t>(ch), mapped_.end(), previous_.begin());
}

}  // namespace audioengine
