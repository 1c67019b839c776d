// Magnitude spectrum of a block of samples, scaled so a full-scale sine reads about 1.0 at its
// bin whatever the window.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace audioengine {

enum class SpectrumWindow { Rectangle = 0, Triangle = 1, Hamming = 2, Hanning = 3, Blackman = 4, BlackmanHarris = 5 };

class SpectrumAnalyzer {
 public:
  static constexpr int kMinBins = 64;
  static constexpr int kMaxBins = 8192;
  static bool validBinCount(int bins);

  SpectrumAnalyzer();
  ~SpectrumAnalyzer();

  // samples holds 2 x bins values; bin i of out is at i x (rate / 2) / bins.
  void analyze(const float* samples, int bins, SpectrumWindow window, float* out);

 private:
  struct Plan;
  Plan& plan(int bins, SpectrumWindow window);

  std::map<std::pair<int, int>, std::unique_ptr<Plan>> plans_;
  std::vector<float> windowed_;
};

}  // namespace audioengine
