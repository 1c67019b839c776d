#include "spectrum_display.h"

#include <algorithm>
#include <string>

#include "controls.h"
#include "rounding.h"

namespace zvonlet {
namespace {
constexpr double kBarScale = 800.0;
}

toolkit::Image createSpectrumImage() {
  toolkit::Image image = toolkit::createImage(kSpectrumWidth, kBarHeight);
  for (int k = 0; k + 1 < kBarCount; ++k) {
    int gapX = k * kBarPitch + kBarWidth;
    toolkit::fillRectangle(image, {gapX, 0, kBarPitch - kBarWidth, kBarHeight}, toolkit::windowBackground());
  }
  return image;
}

void drawSpectrum(const PlayerState& state) {
  for (int k = 0; k < kBarCount; ++k) {
    int height = std::clamp(roundToNearestEven(state.spectrum[k] * kBarScale), 0, kBarHeight);
    int x = k * kBarPitch;
    toolkit::fillRectangle(state.spectrumImage, {x, 0, kBarWidth, kBarHeight}, kBarBackground);
    if (height > 0) {
      toolkit::fillRectangle(state.spectrumImage, {x, kBarHeight - height, kBarWidth, height}, kBarColor);
    }
  }
  toolkit::refreshPictureCell(SpectrumCell);
  toolkit::setLabelText(PositionLabel, std::to_string(static_cast<int32_t>(state.positionMs)));
}

}  // namespace zvonlet
