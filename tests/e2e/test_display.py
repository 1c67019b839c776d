"""The spectrum and position display on screen: with the recording engine writing a known spectrum
and position, a screenshot of the window is checked pixel column by pixel column, also after the
window was minimised and restored."""

import unittest

from player_case import POSITION, WAIT_S, PlayerCase, float32
from processes import wait_until

CELL_X, CELL_Y, CELL_WIDTH, CELL_HEIGHT = 5, 5, 389, 55
BARS = 130
BACKGROUND = (240, 240, 240)
BAR = (2, 128, 253)


def ramp(offset):
    """Heights from -2 to 57 px (so some bars are empty and some full), as spectrum values h/800;
    the values past bar 129 are large, and the display must not show them."""
    return [((k + offset) % 60 - 2) / 800.0 if k < BARS else 1.0 for k in range(512)]


def bar_height(value):
    height = round(float32(float32(value) * 800.0))  # ties to even, as the player rounds
    return max(0, min(CELL_HEIGHT, height))


def expected_column(column, heights, gap_colour):
    bar, part = divmod(column, 3)
    if part == 2:
        return [gap_colour] * CELL_HEIGHT
    height = heights[bar]
    return [BACKGROUND] * (CELL_HEIGHT - height) + [BAR] * height


class DisplayTest(PlayerCase):
    def screen_mismatches(self, window, heights):
        """Columns of the cell that differ from the bars of heights, and the window's background
        colour as read beside the cell."""
        x, y = window["clientOrigin"]
        pixels = self.bench.display.screenshot(x, y, 400, 150)
        background = pixels[30][CELL_X - 1]
        wrong = []
        for column in range(CELL_WIDTH):
            seen = [pixels[CELL_Y + row][CELL_X + column] for row in range(CELL_HEIGHT)]
            if seen != expected_column(column, heights, background):
                wrong.append((column, seen[0], seen[-1]))
        # The cell is exactly at 5,5: the window's background is all round it.
        around = [pixels[CELL_Y - 1][CELL_X + column] for column in range(CELL_WIDTH)]
        around += [pixels[CELL_Y + row][CELL_X - 1] for row in range(CELL_HEIGHT)]
        around += [pixels[CELL_Y + row][CELL_X + CELL_WIDTH] for row in range(CELL_HEIGHT)]
        around += [pixels[CELL_Y + CELL_HEIGHT][CELL_X + column] for column in range(CELL_WIDTH)]
        if set(around) != {background}:
            wrong.append(("around the cell", sorted(set(around))))
        return wrong, background

    def assert_screen_shows(self, heights):
        window = self.driver.one("window")
        last = []

        def matches():
            last[:] = self.screen_mismatches(window, heights)
            return not last[0]
        # The screen follows the window's drawing a moment later.
        wait_until(matches, WAIT_S, 0.1)
        wrong, background = last
        self.assertEqual(wrong, [], "columns that differ: (column, top pixel, bottom pixel)")
        self.assertEqual(list(background), window["buttonFace"], "gaps in the window's button-face colour")

    def test_bars_and_position_follow_the_engine_also_after_minimise_and_restore(self):
        run = self.start_player(system=1, spectrum=ramp(0), position=123456)
        self.assertEqual(run.wait_text(POSITION, "123456"), "123456")
        self.assert_screen_shows([bar_height(v) for v in ramp(0)[:BARS]])

        run.script.set(spectrum=ramp(29), position=654321)
        self.assertEqual(run.wait_text(POSITION, "654321"), "654321")
        heights = [bar_height(v) for v in ramp(29)[:BARS]]
        self.assert_screen_shows(heights)

        self.assertTrue(self.driver.one("minimize", "5000")["reached"])
        self.assertTrue(self.driver.one("restore", "5000")["reached"])
        self.assert_screen_shows(heights)
        self.assertEqual(run.text(POSITION), "654321")

    def test_position_label_shows_the_position_as_a_signed_32_bit_number(self):
        run = self.start_player(system=1)
        for position, text in [(0, "0"), (4242, "4242"), (2147483647, "2147483647"),
                               (2147483648, "-2147483648"), (4294967295, "-1")]:
            with self.subTest(position=position):
                run.script.set(position=position)
                self.assertEqual(run.wait_text(POSITION, text), text)

    def test_without_an_engine_every_bar_is_empty_and_the_position_is_0(self):
        run = self.start_player(engine=False)
        self.assertEqual(run.wait_text(POSITION, "0"), "0")
        self.assert_screen_shows([0] * BARS)


if __name__ == "__main__":
    unittest.main()
