/*
 * Turns a block of samples into bin magnitudes: the block is multiplied by a window, run through a
 * real FFT of twice the bin count and scaled back to amplitude. The window table and FFT state are
 * built on the first request for a bin count and window, then kept as long as the analyzer. A
 * transform writes to the kept plan and to a shared scratch buffer, so calls on one analyzer must
 * not overlap.
 */
#include "spectrum_analyzer.h"

#include <kiss_fftr.h>

#include <cmath>
#include <new>

namespace audioengine {
namespace {

constexpr double kPi = 3.14159265358979323846;

double windowValue(SpectrumWindow window, std::size_t n, std::size_t length) {
  // Dividing by length - 1 makes x run from 0 to 1 inclusive, so the window is symmetric; length
  // must be at least 2.
  const double x = static_cast<double>(n) / static_cast<double>(length - 1);
  const double c1 = std::cos(2 * kPi * x);
  switch (window) {
    case SpectrumWindow::Rectangle: return 1.0;
    case SpectrumWindow::Triangle: return 1.0 - std::fabs(2.0 * x - 1.0);
    case SpectrumWindow::Hamming: return 0.54 - 0.46 * c1;
    case SpectrumWindow::Hanning: return 0.5 - 0.5 * c1;
    case SpectrumWindow::Blackman: return 0.42 - 0.5 * c1 + 0.08 * std::cos(4 * kPi * x);
    case SpectrumWindow::BlackmanHarris:
      return 0.35875 - 0.48829 * c1 + 0.14128 * std::cos(4 * kPi * x) - 0.01168 * std::cos(6 * kPi * x);
  }
  return 1.0;
}

}  // namespace

struct SpectrumAnalyzer::Plan {
  kiss_fftr_cfg fft = nullptr;
  std::vector<float> window;
  std::vector<kiss_fft_cpx> spectrum;
  // A sine of amplitude a peaks at a x (sum of the window) / 2 in the raw transform.
  float scale = 1.0f;
  ~Plan() { kiss_fftr_free(fft); }
};

bool SpectrumAnalyzer::validBinCount(int bins) {
  // A power of two has one bit set: 512 & 511 is 0, while 768 & 767 is 512.
  return bins >= kMinBins && bins <= kMaxBins && (bins & (bins - 1)) == 0;
}

SpectrumAnalyzer::SpectrumAnalyzer() = default;
SpectrumAnalyzer::~SpectrumAnalyzer() = default;

SpectrumAnalyzer::Plan& SpectrumAnalyzer::plan(int bins, SpectrumWindow window) {
  // A new key leaves an empty slot here, filled only once the plan is complete, so a throw in
  // between just means the next call builds it again.
  std::unique_ptr<Plan>& slot = plans_[{bins, static_cast<int>(window)}];
  if (slot) return *slot;
  const std::size_t length = 2 * static_cast<std::size_t>(bins);
  auto plan = std::make_unique<Plan>();
  plan->fft = kiss_fftr_alloc(static_cast<int>(length), 0, nullptr, nullptr);
  if (plan->fft == nullptr) throw std::bad_alloc();
  plan->window.resize(length);
  double sum = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    plan->window[n] = static_cast<float>(windowValue(window, n, length));
    sum += plan->window[n];
  }
  // A real transform of 2 x bins samples yields bins + 1 values; the last, at half the sample
  // rate, needs room but is not reported.
  plan->spectrum.resize(static_cast<std::size_t>(bins) + 1);
  // For a rectangle and 64 bins the sum is 128, so a sine of amplitude 1 centred on a bin peaks at
  // 64 and reads 64 x 2 / 128 = 1.0.
  plan->scale = static_cast<float>(2.0 / sum);
  slot = std::move(plan);
  return *slot;
}

void SpectrumAnalyzer::analyze(const float* samples, int bins, SpectrumWindow window, float* out) {
  Plan& p = plan(bins, window);
  const std::size_t length = 2 * static_cast<std::size_t>(bins);
  windowed_.resize(length);
  for (std::size_t n = 0; n < length; ++n) windowed_[n] = samples[n] * p.window[n];
  kiss_fftr(p.fft, windowed_.data(), p.spectrum.data());
  for (int i = 0; i < bins; ++i) {
    const kiss_fft_cpx& bin = p.spectrum[static_cast<std::size_t>(i)];
    out[i] = std::sqrt(bin.r * bin.r + bin.i * bin.i) * p.scale;
  }
  // A constant signal lands wholly in bin 0, without the mirror image the factor 2 makes up for.
  out[0] *= 0.5f;
}

}  // namespace audioengine
