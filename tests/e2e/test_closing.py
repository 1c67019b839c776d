"""Closing the window with our engine: the process ends with exit code 0 within 5 s under Wine,
whether nothing, a file or a station plays; a station's connection closes with it."""

import time
import unittest

from player_case import TITLE, title_line
from real_engine_case import STATION_TITLE, StationCase
from tone_files import make_tone
from wine_prefix import WinePrefix

EXIT_WITHIN_S = 5.0
ARTIST, SONG = "Исполнитель", "Песня"
FILE_TITLE = title_line(ARTIST, SONG)


class ClosingTest(StationCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.song = WinePrefix.windows_path(make_tone(cls.bench.work_dir, "song", "mp3", 440, ARTIST, SONG,
                                                         seconds=20))
        except BaseException:
            super().tearDownClass()
            raise

    def play_file(self, run):
        run.play(self.song)
        self.assertEqual(run.wait_text(TITLE, FILE_TITLE), FILE_TITLE)

    def play_station(self, run):
        self.press_station(run, STATION_TITLE)
        self.one_listener()

    def test_closing_ends_the_process_with_0_within_5_s_whatever_plays(self):
        for name, start_playing in (("nothing playing", None), ("a file playing", self.play_file),
                                    ("a station playing", self.play_station)):
            with self.subTest(name):
                run = self.start_real_player()
                try:
                    self.check_closing(run, name, start_playing)
                finally:
                    run.stop()  # the next case's driver must find that case's window only

    def check_closing(self, run, name, start_playing):
        if start_playing:
            recording = self.record(f"capture-{name.replace(' ', '-')}.raw")
            start_playing(run)
            self.assertFalse(self.hear_after_settling(recording).silent, "nothing was heard before closing")
            recording.stop()
        asked = time.monotonic()
        self.driver.one("close")
        code = run.player.exit_code(max(0.0, asked + EXIT_WITHIN_S - time.monotonic()))
        self.note(f"{name}: ended {time.monotonic() - asked:.2f} s after the close request")
        self.assertEqual(code, 0, run.player.describe())
        self.assert_no_listeners()


if __name__ == "__main__":
    unittest.main()
