// The spectrum at another DPI: whole-pixel bars and gaps, and a new picture when the DPI changes.
#include "player_fixture.h"

namespace {

using fake_toolkit::world;
using zvonlet::kBarBackground;
using zvonlet::kBarColor;
using zvonlet::spectrumGeometry;

class DisplayScaleTest : public PlayerTest {
 protected:
  const fake_toolkit::Image& image() { return world().images.at(state.spectrumImage); }
  // Bar k's columns as drawn: count of bar-coloured pixels from the bottom of each column.
  std::vector<int> columnHeights(int k, const zvonlet::SpectrumGeometry& geometry) {
    std::vector<int> heights;
    for (int column = k * geometry.barPitch; column < k * geometry.barPitch + geometry.barWidth; ++column) {
      int height = 0;
      for (int y = geometry.height - 1; y >= 0 && image().at(column, y) == kBarColor; --y) ++height;
      for (int y = 0; y < geometry.height - height; ++y) EXPECT_EQ(image().at(column, y), kBarBackground);
      heights.push_back(height);
    }
    return heights;
  }
};

TEST_F(DisplayScaleTest, BarsAndGapsAreWholePixelsAndFitTheScaledWindow) {
  const struct {
    int dpi, barWidth, barPitch, height;
  } cases[] = {{96, 2, 3, 55}, {120, 2, 3, 69}, {144, 3, 4, 83}, {168, 4, 5, 96}, {192, 4, 6, 110}};
  for (const auto& c : cases) {
    const zvonlet::SpectrumGeometry geometry = spectrumGeometry(c.dpi);
    EXPECT_EQ(geometry.barWidth, c.barWidth) << c.dpi;
    EXPECT_EQ(geometry.barPitch, c.barPitch) << c.dpi;
    EXPECT_EQ(geometry.height, c.height) << c.dpi;
    EXPECT_EQ(geometry.width, c.barPitch * 129 + c.barWidth) << c.dpi;
    // Inside the client area beside its scaled left edge.
    EXPECT_LE(toolkit::scaleToDpi(5, c.dpi) + geometry.width, toolkit::scaleToDpi(400, c.dpi)) << c.dpi;
  }
}

TEST_F(DisplayScaleTest, ADpiChangeMakesThePictureAgainForTheNewDpiAndDrawsItAtOnce) {
  state.spectrum[0] = 10 / 800.0f;
  state.spectrum[129] = 1.0f;
  zvonlet::drawSpectrum(state);
  const toolkit::Image before = state.spectrumImage;

  world().dpi = 144;
  zvonlet::displayDpiChanged(state);

  EXPECT_NE(state.spectrumImage, before);
  EXPECT_EQ(world().images.count(before), 0u) << "the 96-DPI picture is freed";
  const zvonlet::SpectrumGeometry geometry = spectrumGeometry(144);
  EXPECT_EQ(image().width, 519);
  EXPECT_EQ(image().height, 83);
  const fake_toolkit::Control* cell = fake_toolkit::control(zvonlet::SpectrumCell);
  EXPECT_EQ(cell->image, state.spectrumImage);
  EXPECT_EQ(cell->rect.width, 519);
  EXPECT_EQ(cell->rect.height, 83);
  EXPECT_EQ(columnHeights(0, geometry), (std::vector<int>{15, 15, 15}));
  EXPECT_EQ(columnHeights(1, geometry), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(columnHeights(129, geometry), (std::vector<int>{83, 83, 83}));
  for (int y = 0; y < geometry.height; ++y) EXPECT_EQ(image().at(3, y), world().background) << "gap";
  EXPECT_GE(cell->refreshes, 2);

  // The same DPI again changes nothing.
  const toolkit::Image now = state.spectrumImage;
  zvonlet::displayDpiChanged(state);
  EXPECT_EQ(state.spectrumImage, now);
}

}  // namespace
