"""The real window under Wine: its frame, every control of the control table, and the Tab order,
with no engine library and with the recording engine."""

import unittest

from player_case import POSITION, SPECTRUM_CELL, PlayerCase

WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0x00C00000, 0x00080000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_BORDER = 0x00020000, 0x00010000, 0x00800000
WS_EX_CLIENTEDGE, WS_EX_STATICEDGE = 0x200, 0x20000
TBS_VERT, TBS_NOTICKS = 0x2, 0x10
SS_TYPEMASK, SS_LEFT = 0x1F, 0x0
BS_TYPEMASK, BS_PUSHBUTTON, BS_DEFPUSHBUTTON = 0xF, 0x0, 0x1

# In creation order: id, class, x, y, width, height, text.
CONTROL_TABLE = [
    (2, "Button", [10, 95, 60, 20], "Открыть"),
    (3, "Button", [80, 95, 60, 20], "Стоп"),
    (1, "Button", [150, 95, 60, 20], "Играть"),
    (4, "Button", [220, 95, 60, 20], "Пауза"),
    (7, "Button", [290, 95, 60, 20], "Радио"),
    (11, "Button", [270, 120, 30, 20], "+"),
    (12, "Button", [230, 120, 30, 20], "-"),
    (5, "msctls_trackbar32", [5, 120, 220, 20], ""),
    (6, "Static", [10, 70, 305, 20], ""),
    (9, "Static", [320, 70, 70, 20], ""),
    (10, "Static", [320, 124, 70, 20], "50"),
    (100, "Static", [5, 5, 389, 55], ""),
]
TAB_STOPS = [2, 3, 1, 4, 7, 11, 12, 5]
ENGINES = {"no engine library": False, "recording engine": True}


class WindowTest(PlayerCase):
    def test_main_window_is_fixed_at_50_50_with_a_400_by_150_client_area(self):
        for label, engine in ENGINES.items():
            with self.subTest(label):
                run = self.start_player(engine)
                window = self.driver.one("window")
                self.assertEqual(window["caption"], "Zvonlet")
                self.assertTrue(window["unicode"], "an ANSI main window shows its caption as ?????")
                self.assertEqual(window["client"], [0, 0, 400, 150])
                self.assertEqual(window["frame"][:2], [50, 50])
                style = window["style"]
                self.assertEqual(style & WS_CAPTION, WS_CAPTION)
                self.assertTrue(style & WS_SYSMENU)
                self.assertFalse(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), hex(style))
                run.stop()

    def test_every_control_of_the_table_in_creation_order(self):
        for label, engine in ENGINES.items():
            with self.subTest(label):
                run = self.start_player(engine)
                controls = self.driver(["controls"])
                # PositionLabel is empty until the first tick and "0" after it (nothing plays).
                position_text = next(c["text"] for c in controls if c["id"] == POSITION)
                self.assertIn(position_text, ("", "0"))
                seen = [(c["id"], c["class"], c["rect"], "" if c["id"] == POSITION else c["text"]) for c in controls]
                self.assertEqual(seen, CONTROL_TABLE)
                for control in controls:
                    self.check_kind(control)
                self.assertEqual(run.wait_text(POSITION, "0"), "0")
                run.stop()

    def check_kind(self, control):
        style = control["style"]
        with self.subTest(id=control["id"]):
            self.assertTrue(control["visible"] and control["enabled"])
            if control["class"] == "Button":
                self.assertIn(style & BS_TYPEMASK, (BS_PUSHBUTTON, BS_DEFPUSHBUTTON))
                self.assertTrue(control["tabStop"])
            elif control["class"] == "msctls_trackbar32":
                self.assertEqual(control["range"], [0, 100])
                self.assertEqual(control["pos"], 50)
                self.assertFalse(style & (TBS_VERT | TBS_NOTICKS), "horizontal, with tick marks")
                self.assertTrue(control["tabStop"])
            else:
                self.assertFalse(control["tabStop"], "labels and the picture cell take no focus")
                self.assertFalse(style & WS_BORDER)
                if control["id"] != SPECTRUM_CELL:
                    self.assertEqual(style & SS_TYPEMASK, SS_LEFT, "left-aligned text")

    def test_tab_and_shift_tab_go_through_buttons_and_slider_in_creation_order(self):
        for label, engine in ENGINES.items():
            with self.subTest(label):
                run = self.start_player(engine)
                first = self.driver.one("focus", TAB_STOPS[0])
                self.assertEqual(first["id"], TAB_STOPS[0])
                forward = [line["id"] for line in self.driver(["tab", len(TAB_STOPS)])]
                self.assertEqual(forward, TAB_STOPS[1:] + TAB_STOPS[:1])
                back = [line["id"] for line in self.driver(["tab", len(TAB_STOPS), "back"])]
                self.assertEqual(back, list(reversed(TAB_STOPS)))
                # Tabbing moves the focus only: the slider kept its position.
                self.assertEqual(run.slider_position(), 50)
                run.stop()


if __name__ == "__main__":
    unittest.main()
