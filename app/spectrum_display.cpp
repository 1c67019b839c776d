#include "spectrum_display.h"

#include <algorithm>
#include <string>

#include "controls.h"
#include "rounding.h"

namespace zvonlet {
namespace {
constexpr double kBarScale = 800.0;
}

SpectrumGeometry spectrumGeometry(int dpi) {
  // The pitch is rounded down so the bars never outgrow the scaled window; a bar leaves at least
  // one pixel of gap.
  const int pitch = std::max(2, kBarPitch * dpi / toolkit::kBaseDpi);
  const int barWidth = std::clamp(toolkit::scaleToDpi(kBarWidth, dpi), 1, pitch - 1);
  return {barWidth, pitch, toolkit::scaleToDpi(kBarHeight, dpi), pitch * (kBarCount - 1) + barWidth};
}

toolkit::Image createSpectrumImage(int dpi) {
  const SpectrumGeometry geometry = spectrumGeometry(dpi);
  toolkit::Image image = toolkit::createImage(geometry.width, geometry.height);
  for (int k = 0; k + 1 < kBarCount; ++k) {
    int gapX = k * geometry.barPitch + geometry.barWidth;
    toolkit::fillRectangle(image, {gapX, 0, geometry.barPitch - geometry.barWidth, geometry.height},
                           toolkit::windowBackground());
  }
  return image;
}

void drawSpectrum(PlayerState& state) {
  const SpectrumGeometry geometry = spectrumGeometry(state.spectrumDpi);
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
    const int x = k * geometry.barPitch;
    const int pixels = std::min(toolkit::scaleToDpi(height, state.spectrumDpi), geometry.height);
    toolkit::fillRectangle(state.spectrumImage, {x, 0, geometry.barWidth, geometry.height}, kBarBackground);
    if (pixels > 0) {
      toolkit::fillRectangle(state.spectrumImage, {x, geometry.height - pixels, geometry.barWidth, pixels},
                             kBarColor);
    }
  }
  if (changed) toolkit::refreshPictureCell(SpectrumCell);
  const int32_t position = static_cast<int32_t>(state.positionMs);
  if (state.shownPositionMs != position) {
    state.shownPositionMs = position;
    toolkit::setLabelText(PositionLabel, std::to_string(position));
  }
}

void displayDpiChanged(PlayerState& state) {
  const int dpi = toolkit::windowDpi();
  if (dpi == state.spectrumDpi) return;
  const toolkit::Image replaced = state.spectrumImage;
  state.spectrumDpi = dpi;
  state.spectrumImage = createSpectrumImage(dpi);
  toolkit::setPictureCellImage(SpectrumCell, state.spectrumImage);
  toolkit::freeImage(replaced);
  // Every bar is drawn again into the new picture, now rather than at the next tick.
  state.shownBarHeights.clear();
  drawSpectrum(state);
}

}  // namespace zvonlet
