/*
 * Checks the picture and the position label that drawSpectrum makes out of state.spectrum and
 * state.positionMs. The tests write those two fields, call drawSpectrum, then read pixels from the
 * fake toolkit's image, the copy the picture cell holds as its screen, and the label's text. The
 * picture is 389 by 55 pixels: bar k takes columns 3k and 3k + 1, and column 3k + 2 is a gap. The
 * later tests draw several times in a row, because what gets copied to the screen depends on what
 * the previous call drew.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "player_fixture.h"
#include "rounding.h"

namespace {

using zvonlet::kBarBackground;
using zvonlet::kBarColor;

class SpectrumDisplayTest : public PlayerTest {
 protected:
  // Looked up through the handle in state on each call, so the helpers read whichever image state
  // names at that moment.
  const fake_toolkit::Image& image() { return fake_toolkit::world().images.at(state.spectrumImage); }
  // The height of bar k as drawn, after checking both of its columns are background above it.
  int barHeight(int k) {
    // Column 3k sets the height and column 3k + 1 must match it. Counting goes up from the bottom
    // row, 54, and stops at the first pixel of another colour, so a hole inside a bar fails the
    // background check for the rows above.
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
  // Rect has no equality operator, so the fields are compared one by one, with what naming the
  // case that failed.
  static void expectRect(const toolkit::Rect& got, const toolkit::Rect& wanted, const std::string& what) {
    EXPECT_EQ(got.x, wanted.x) << what;
    EXPECT_EQ(got.y, wanted.y) << what;
    EXPECT_EQ(got.width, wanted.width) << what;
    EXPECT_EQ(got.height, wanted.height) << what;
  }
  // There are 129 gaps for 130 bars: the last bar ends at column 388, the image's right edge, and
  // has no gap after it.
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
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 55},
      {-std::numeric_limits<float>::infinity(), 0}, {54.0f / 800.0f, 54}, {1.0f / 800.0f, 1},
  };
  // Each case gets a bar of its own, so a single draw covers the whole table.
  for (std::size_t k = 0; k < std::size(cases); ++k) state.spectrum[k] = cases[k].value;
  zvonlet::drawSpectrum(state);
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(barHeight(static_cast<int>(k)), cases[k].height) << cases[k].value;
  expectGapsInWindowColour();
}

TEST_F(SpectrumDisplayTest, ShowsOnlyTheFirst130Values) {
  // The first 130 values cycle through heights 0 to 55, so bar 56 is empty again and bar 129 is 17
  // high. The values after them would give full bars, which would stand out if one were drawn.
  for (int k = 0; k < 513; ++k) state.spectrum[k] = k < 130 ? static_cast<float>(k % 56) / 800.0f : 1.0f;
  zvonlet::drawSpectrum(state);
  for (int k = 0; k < 130; ++k) EXPECT_EQ(barHeight(k), k % 56);
  EXPECT_EQ(image().width, 389);
}

// Nothing is drawn here first: this is the state the fixture leaves, with the gaps already in the
// window's colour and the label still empty.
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

// Positions from 0x80000000 up wrap to negative numbers, so 0xFFFFFFFF shows as -1.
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

// Each tick in turn: what it is given, whether it copies the picture (and which part of it) and
// whether it sets the label. After every tick the screen shows the whole picture as drawn.
TEST_F(SpectrumDisplayTest, ATickHandsOverThePictureAndTheLabelOnlyWhenTheyChangedAndCallsNoEngineOperation) {
  // Bar 7 starts at column 21. At 0.02 it is 16 high and fills rows 39 to 54; at 0.025 it is 20
  // high, so only rows 35 to 38 are new. The order matters, since each row's expectation is
  // relative to the one before it.
  const struct {
    float bar7;
    uint32_t position;
    bool pictureCopied;
    toolkit::Rect copied;
    bool labelSet;
    const char* what;
  } ticks[] = {
      {0.0f, 0, true, {0, 0, 389, 55}, true, "the first tick replaces the black bars and the empty label"},
      {0.0f, 0, false, {}, false, "nothing changed"},
      {0.0001f, 0, false, {}, false, "a value change too small to move a bar"},
      {0.02f, 0, true, {21, 39, 2, 16}, false, "a bar grew: only its new rows"},
      {0.025f, 35, true, {21, 35, 2, 4}, true, "both moved"},
      {0.025f, 70, false, {}, true, "the position moved"},
      {0.0f, 70, true, {21, 35, 2, 20}, false, "a bar fell to nothing: the rows it left"},
      {0.0f, 70, false, {}, false, "nothing changed again"},
  };
  const fake_toolkit::Control* cell = fake_toolkit::control(zvonlet::SpectrumCell);
  const fake_toolkit::Control* label = fake_toolkit::control(zvonlet::PositionLabel);
  for (const auto& tick : ticks) {
    // The fake's counters keep running, so each tick is judged by the difference.
    const int refreshes = cell->refreshes;
    const int textSets = label->textSets;
    state.spectrum[7] = tick.bar7;
    state.positionMs = tick.position;
    zvonlet::drawSpectrum(state);
    EXPECT_EQ(cell->refreshes - refreshes, tick.pictureCopied ? 1 : 0) << tick.what;
    if (tick.pictureCopied) expectRect(cell->lastRefresh, tick.copied, tick.what);
    // Comparing all pixels, not just the copied region, shows that a partial copy left nothing
    // stale on the screen.
    EXPECT_TRUE(cell->screen.pixels == image().pixels) << tick.what;
    EXPECT_EQ(label->textSets - textSets, tick.labelSet ? 1 : 0) << tick.what;
    EXPECT_EQ(barHeight(7), std::clamp(zvonlet::roundToNearestEven(tick.bar7 * 800.0), 0, 55)) << tick.what;
    EXPECT_EQ(text(zvonlet::PositionLabel), std::to_string(tick.position)) << tick.what;
  }
  EXPECT_TRUE(calls().empty());
}

// Bars moving apart on one tick: one copy, of the smallest rectangle holding every changed row.
TEST_F(SpectrumDisplayTest, ATickCopiesTheRectangleAroundTheRowsThatChanged) {
  // In the first case bar 3 gains rows 35 to 44 and bar 100 loses rows 25 to 29. The rectangle
  // around both runs from row 25 for 20 rows, and from column 9 to column 301, which is 293 wide.
  const struct {
    int from3, to3, from100, to100;
    toolkit::Rect copied;
  } cases[] = {
      {10, 20, 30, 25, {9, 25, 293, 20}},
      {0, 55, 0, 0, {9, 0, 2, 55}},
      {40, 40, 1, 2, {300, 53, 2, 1}},
      {5, 4, 50, 55, {9, 0, 293, 51}},
  };
  zvonlet::drawSpectrum(state);
  const fake_toolkit::Control* cell = fake_toolkit::control(zvonlet::SpectrumCell);
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.from3) + "->" + std::to_string(c.to3) + ", " +
                             std::to_string(c.from100) + "->" + std::to_string(c.to100);
    state.spectrum[3] = static_cast<float>(c.from3) / 800.0f;
    state.spectrum[100] = static_cast<float>(c.from100) / 800.0f;
    zvonlet::drawSpectrum(state);
    // Taken after the draw that sets the starting heights, so only the move to the new heights is
    // counted.
    const int refreshes = cell->refreshes;
    state.spectrum[3] = static_cast<float>(c.to3) / 800.0f;
    state.spectrum[100] = static_cast<float>(c.to100) / 800.0f;
    zvonlet::drawSpectrum(state);
    EXPECT_EQ(cell->refreshes - refreshes, 1) << what;
    expectRect(cell->lastRefresh, c.copied, what);
    EXPECT_TRUE(cell->screen.pixels == image().pixels) << what;
    EXPECT_EQ(barHeight(3), c.to3) << what;
    EXPECT_EQ(barHeight(100), c.to100) << what;
  }
}

}  // namespace
