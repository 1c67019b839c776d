#include <algorithm>
#include <cstring>
#include <string>

#include "player_fixture.h"
#include "rounding.h"

namespace {

using zvonlet::kBarBackground;
using zvonlet::kBarColor;

class SpectrumDisplayTest : public PlayerTest {
 protected:
  const fake_toolkit::Image& image() { return fake_toolkit::world().images.at(state.spectrumImage); }
  // The height of bar k as drawn, after checking both of its columns are background above it.
  int barHeight(int k) {
    int height = 0;
    for (int column : {3 * k, 3 * k + 1}) {
      int columnHeight = 0;
      for (int y = 54; y >= 0 && image().at(column, y) == kBarColor; --y) ++columnHeight;
      for (int y = 0; y < 55 - columnHeight; ++y) EXPECT_EQ(image().at(column, y), kBarBackground) << column << "," << y;
      if (column == 3 * k) height = columnHeight;
      EXPECT_EQ(columnHeight, height) << "bar " << k;
    }
    return height;
  }
  void expectGapsInWindowColour() {
    for (int k = 0; k < 129; ++k) {
      for (int y = 0; y < 55; ++y) ASSERT_EQ(image().at(3 * k + 2, y), fake_toolkit::world().background) << k;
    }
  }
};

TEST_F(SpectrumDisplayTest, BarHeightIsTheValueTimes800RoundedHalfToEven) {
  const struct {
    float value;
    int height;
  } cases[] = {
      {0.0f, 0},       {0.068f, 54},   {0.0685f, 55}, {1.0f, 55},      {-0.5f, 0},
      {0.015625f, 12},  // 12.5
      {0.046875f, 38},  // 37.5
      {0.0009765625f, 1}, {0.000625f, 0}, {1e30f, 55}, {-1e30f, 0},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) state.spectrum[k] = cases[k].value;
  zvonlet::drawSpectrum(state);
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(barHeight(static_cast<int>(k)), cases[k].height) << cases[k].value;
  expectGapsInWindowColour();
}

TEST_F(SpectrumDisplayTest, ShowsOnlyTheFirst130Values) {
  for (int k = 0; k < 513; ++k) state.spectrum[k] = k < 130 ? static_cast<float>(k % 56) / 800.0f : 1.0f;
  zvonlet::drawSpectrum(state);
  for (int k = 0; k < 130; ++k) EXPECT_EQ(barHeight(k), k % 56);
  EXPECT_EQ(image().width, 389);
}

TEST_F(SpectrumDisplayTest, BarsAreBlackUntilTheFirstTick) {
  for (int k = 0; k < 130; ++k) {
    for (int y = 0; y < 55; ++y) {
      ASSERT_EQ(image().at(3 * k, y), (toolkit::Color{0, 0, 0}));
      ASSERT_EQ(image().at(3 * k + 1, y), (toolkit::Color{0, 0, 0}));
    }
  }
  expectGapsInWindowColour();
  EXPECT_EQ(text(zvonlet::PositionLabel), "");
}

TEST_F(SpectrumDisplayTest, ShowsThePositionAsASigned32BitNumber) {
  const struct {
    uint32_t position;
    const char* shown;
  } cases[] = {{0, "0"}, {987654, "987654"}, {0x7FFFFFFF, "2147483647"}, {0x80000000, "-2147483648"}, {0xFFFFFFFF, "-1"}};
  for (const auto& c : cases) {
    state.positionMs = c.position;
    zvonlet::drawSpectrum(state);
    EXPECT_EQ(text(zvonlet::PositionLabel), c.shown);
  }
}

// Each tick in turn: what it is given, and whether it copies the picture and sets the label.
TEST_F(SpectrumDisplayTest, ATickHandsOverThePictureAndTheLabelOnlyWhenTheyChangedAndCallsNoEngineOperation) {
  const struct {
    float bar7;
    uint32_t position;
    bool pictureCopied;
    bool labelSet;
    const char* what;
  } ticks[] = {
      {0.0f, 0, true, true, "the first tick replaces the black bars and the empty label"},
      {0.0f, 0, false, false, "nothing changed"},
      {0.0001f, 0, false, false, "a value change too small to move a bar"},
      {0.02f, 0, true, false, "a bar moved"},
      {0.02f, 35, false, true, "the position moved"},
      {0.0f, 70, true, true, "both moved"},
      {0.0f, 70, false, false, "nothing changed again"},
  };
  const fake_toolkit::Control* cell = fake_toolkit::control(zvonlet::SpectrumCell);
  const fake_toolkit::Control* label = fake_toolkit::control(zvonlet::PositionLabel);
  for (const auto& tick : ticks) {
    const int refreshes = cell->refreshes;
    const int textSets = label->textSets;
    state.spectrum[7] = tick.bar7;
    state.positionMs = tick.position;
    zvonlet::drawSpectrum(state);
    EXPECT_EQ(cell->refreshes - refreshes, tick.pictureCopied ? 1 : 0) << tick.what;
    EXPECT_EQ(label->textSets - textSets, tick.labelSet ? 1 : 0) << tick.what;
    EXPECT_EQ(barHeight(7), std::clamp(zvonlet::roundToNearestEven(tick.bar7 * 800.0), 0, 55)) << tick.what;
    EXPECT_EQ(text(zvonlet::PositionLabel), std::to_string(tick.position)) << tick.what;
  }
  EXPECT_TRUE(calls().empty());
}

}  // namespace
