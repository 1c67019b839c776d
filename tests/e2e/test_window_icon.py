"""The window shows the program's own icon: Wine hands a window's class icons (big and small) to
the X window manager as _NET_WM_ICON, whose pixels must be those of app/zvonlet.ico."""

import os
import struct
import subprocess
import unittest

from player_case import WAIT_S, PlayerCase
from processes import wait_until

ICON_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "app", "zvonlet.ico")


def drawn_icons():
    """{(width, height): ARGB pixels, row by row from the top} of each image of the .ico file."""
    with open(ICON_FILE, "rb") as ico:
        data = ico.read()
    count = struct.unpack_from("<4xH", data)[0]
    images = {}
    for index in range(count):
        width, height, start = struct.unpack_from("<BB10xI", data, 6 + 16 * index)
        header_size, bits = struct.unpack_from("<I10xH", data, start)
        if bits != 32:
            raise AssertionError(f"{ICON_FILE}: a {bits}-bit image; the icon is drawn with alpha, 32-bit")
        # A bottom-up bitmap of B, G, R, A bytes: little-endian, each pixel reads as ARGB.
        rows = [struct.unpack_from(f"<{width}I", data, start + header_size + 4 * width * (height - 1 - row))
                for row in range(height)]
        images[(width, height)] = [pixel for row in rows for pixel in row]
    return images


def shown_icons(display, x_window):
    """The same for the X window's _NET_WM_ICON (width, height, pixels, one image after another);
    empty while it has none."""
    printed = subprocess.run(
        ["xprop", "-display", display, "-id", x_window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\n",
         "_NET_WM_ICON"], capture_output=True, text=True, timeout=10).stdout
    if "=" not in printed:
        return {}
    values = [int(value) for value in printed.split("=", 1)[1].replace("\n", "").split(",") if value.strip()]
    images = {}
    while len(values) >= 2:
        width, height = values[:2]
        images[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return images


class WindowIconTest(PlayerCase):
    def test_the_window_shows_the_programs_own_icon_at_both_sizes(self):
        self.start_player(engine=False)
        display = self.bench.display.name
        found = subprocess.run(["xdotool", "search", "--name", "^Zvonlet$"], capture_output=True, text=True,
                               timeout=10, env=dict(os.environ, DISPLAY=display)).stdout.split()
        self.assertEqual(len(found), 1, f"X windows named Zvonlet: {found}")
        drawn = drawn_icons()
        self.assertEqual(sorted(drawn), [(16, 16), (32, 32)])
        shown = wait_until(lambda: shown_icons(display, found[0]), WAIT_S)
        self.assertEqual(sorted(shown), sorted(drawn), "the sizes the window shows")
        for size, pixels in drawn.items():
            with self.subTest(size=size):
                differing = sum(1 for want, got in zip(pixels, shown[size]) if want != got)
                self.assertEqual(differing, 0, f"{differing} of {len(pixels)} pixels are not the drawn icon's")


if __name__ == "__main__":
    unittest.main()
