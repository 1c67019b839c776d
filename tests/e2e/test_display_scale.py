"""The window at 144 DPI (Wine's LogPixels in prefixes of this suite's own, so no other suite sees
the change): the frame's corner stays at 50,50, the client area and every control are 1.5 times
their 96-DPI size and place, and the spectrum's bars are whole pixels, 3 px wide and 4 px apart,
sharp (only the bar and background colours), following the engine's spectrum."""

import os
import unittest

from player_case import POSITION, WAIT_S, PlayerCase
from processes import wait_until
from test_display import BACKGROUND, BAR, BARS, bar_height, ramp
from test_window import CONTROL_TABLE
from wine_prefix import CACHE_DIR

DPI = 144
LOG_PIXELS = f"""
[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:{DPI:08x}

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]
"LogPixels"=dword:{DPI:08x}
"""


def scaled(value):
    """A 96-DPI length at DPI, halves rounded up, as the toolkit scales it."""
    return (value * DPI + 48) // 96


BAR_WIDTH, BAR_PITCH, CELL_HEIGHT = 3, 4, scaled(55)
CELL_X, CELL_Y, CELL_WIDTH = scaled(5), scaled(5), BAR_PITCH * (BARS - 1) + BAR_WIDTH


def expected_column(column, heights, gap_colour):
    bar, part = divmod(column, BAR_PITCH)
    if part >= BAR_WIDTH:
        return [gap_colour] * CELL_HEIGHT
    height = min(scaled(heights[bar]), CELL_HEIGHT)
    return [BACKGROUND] * (CELL_HEIGHT - height) + [BAR] * height


class DisplayScaleTest(PlayerCase):
    prefix_base = os.path.join(CACHE_DIR, f"wineprefix-dpi{DPI}")
    extra_registry = LOG_PIXELS

    def test_the_frame_stays_at_50_50_and_the_client_area_and_every_control_scale_by_one_and_a_half(self):
        self.start_player(engine=False)
        window = self.driver.one("window")
        self.assertEqual(window["frame"][:2], [50, 50])
        self.assertEqual(window["client"], [0, 0, scaled(400), scaled(150)])
        controls = self.driver(["controls"])
        seen = [(c["id"], c["class"], c["rect"]) for c in controls]
        expected = [(id_, kind, [scaled(v) for v in rect]) for id_, kind, rect, _ in CONTROL_TABLE]
        # The spectrum's picture is the one of whole-pixel bars.
        expected[-1] = (expected[-1][0], expected[-1][1], [CELL_X, CELL_Y, CELL_WIDTH, CELL_HEIGHT])
        self.assertEqual(seen, expected)

    def test_the_bars_are_3_px_wide_4_px_apart_and_sharp(self):
        run = self.start_player(system=1, spectrum=ramp(0), position=4242)
        self.assertEqual(run.wait_text(POSITION, "4242"), "4242")
        window = self.driver.one("window")
        heights = [bar_height(v) for v in ramp(0)[:BARS]]
        last = []

        def matches():
            x, y = window["clientOrigin"]
            pixels = self.bench.display.screenshot(x, y, scaled(400), scaled(150))
            gap = pixels[CELL_Y + CELL_HEIGHT + 2][CELL_X]  # the window's background below the cell
            wrong = [column for column in range(CELL_WIDTH)
                     if [pixels[CELL_Y + row][CELL_X + column] for row in range(CELL_HEIGHT)]
                     != expected_column(column, heights, gap)]
            colours = {pixels[CELL_Y + row][CELL_X + column]
                       for row in range(CELL_HEIGHT) for column in range(CELL_WIDTH)}
            last[:] = [wrong, colours, gap]
            return not wrong
        wait_until(matches, WAIT_S, 0.1)
        wrong, colours, gap = last
        self.assertEqual(wrong, [], "columns that differ from 3 px bars 4 px apart")
        self.assertEqual(colours, {BACKGROUND, BAR, gap}, "a blended colour: the bars are not sharp")
        self.assertEqual(list(gap), window["buttonFace"])


if __name__ == "__main__":
    unittest.main()
