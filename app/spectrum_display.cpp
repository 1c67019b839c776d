#include "spectrum_display.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls.h"
#include "rounding.h"

namespace zvonlet {
namespace {
constexpr double kBarScale = 800.0;

// The height of the bar for a spectrum value, rounded half to even and clamped to the bar. Values
// outside the bar are settled by comparison alone: rounding is the dearest step of a tick, and a
// tick of silence (every value 0) then rounds nothing.
int barHeightOf(float value) {
  const double scaled = value * kBarScale;
  if (!(scaled > 0.5)) return 0;  // NaN too
  if (scaled > kBarHeight - 0.5) return kBarHeight;
  return roundToNearestEven(scaled);
}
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

namespace {

// The smallest rectangle holding every rectangle added to it.
class ChangedRegion {
 public:
  void add(const toolkit::Rect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    if (empty()) {
      region_ = rect;
      return;
    }
    const int right = std::max(region_.x + region_.width, rect.x + rect.width);
    const int bottom = std::max(region_.y + region_.height, rect.y + rect.height);
    region_.x = std::min(region_.x, rect.x);
    region_.y = std::min(region_.y, rect.y);
    region_.width = right - region_.x;
    region_.height = bottom - region_.y;
  }
  bool empty() const { return region_.width == 0; }
  const toolkit::Rect& rect() const { return region_; }

 private:
  toolkit::Rect region_{0, 0, 0, 0};
};

}  // namespace

void drawSpectrum(PlayerState& state) {
  const SpectrumGeometry geometry = spectrumGeometry(state.spectrumDpi);
  const auto pixelsOf = [&](int height) {
    return std::min(toolkit::scaleToDpi(height, state.spectrumDpi), geometry.height);
  };
  // Before the first tick the bars are black, unlike any height.
  const bool firstTick = state.shownBarHeights.empty();
  state.shownBarHeights.resize(kBarCount, 0);
  ChangedRegion changed;
  for (int k = 0; k < kBarCount; ++k) {
    const int height = barHeightOf(state.spectrum[k]);
    int& shown = state.shownBarHeights[static_cast<std::size_t>(k)];
    if (!firstTick && height == shown) continue;
    const int x = k * geometry.barPitch;
    const int pixels = pixelsOf(height);
    if (firstTick) {
      toolkit::fillRectangle(state.spectrumImage, {x, 0, geometry.barWidth, geometry.height}, kBarBackground);
      toolkit::fillRectangle(state.spectrumImage, {x, geometry.height - pixels, geometry.barWidth, pixels}, kBarColor);
      changed.add({x, 0, geometry.barWidth, geometry.height});
    } else {
      // Only the rows between the old top and the new one change colour.
      const int shownPixels = pixelsOf(shown);
      const int top = geometry.height - std::max(pixels, shownPixels);
      const toolkit::Rect rows{x, top, geometry.barWidth, std::abs(pixels - shownPixels)};
      toolkit::fillRectangle(state.spectrumImage, rows, pixels > shownPixels ? kBarColor : kBarBackground);
      changed.add(rows);
    }
    shown = height;
  }
  if (!changed.empty()) toolkit::refreshPictureCell(SpectrumCell, changed.rect());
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
