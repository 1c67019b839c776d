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

void drawSpectrum(PlayerState& state) {
  // Before the first tick the bars are black, unlike any height.
  const bool firstTick = state.shownBarHeights.empty();
  state.shownBarHeights.resize(kBarCount, 0);
  bool changed = false;
  for (int k = 0; k < kBarCount; ++k) {
    int height = std::clamp(roundToNearestEven(state.spectrum[k] * kBarScale), 0, kBarHeight);
    int& shown = state.shownBarHeights[static_cast<std::size_t>(k)];
    if (!firstTick && height == shown) continue;
    shown = height;
    changed = true;
    int x = k * kBarPitch;
    toolkit::fillRectangle(state.spectrumImage, {x, 0, kBarWidth, kBarHeight}, kBarBackground);
    if (height > 0) {
      toolkit::fillRectangle(state.spectrumImage, {x, kBarHeight - height, kBarWidth, height}, kBarColor);
    }
  }
  if (changed) toolkit::refreshPictureCell(SpectrumCell);
  const int32_t position = static_cast<int32_t>(state.positionMs);
  if (state.shownPositionMs != position) {
    state.shownPositionMs = position;
    toolkit::setLabelText(PositionLabel, std::to_string(position));
  }
}

}  // namespace zvonlet
