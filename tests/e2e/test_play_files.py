"""Playing a file with our engine, as a user would: a 440 Hz tone in each format, chosen in the
open-file dialog and played, is heard at the slider's level with its title in Cyrillic, a growing
position and the spectrum's peak bar at the tone's bin; Pause silences it and holds the position,
Pause again resumes, Stop silences it."""

import unittest

from player_case import PAUSE, POSITION, SLIDER, STOP, TITLE, VOLUME_LABEL, WAIT_S, title_line
from processes import wait_until
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import FORMATS, make_tone
from wine_prefix import WinePrefix

FREQUENCY, AMPLITUDE = 440, 0.5
ARTIST, TITLE_TAG = "Ёжик Звонов", "Песня о звоне"
TITLE_TEXT = title_line(ARTIST, TITLE_TAG)
# 512 values over 0 .. 22050 Hz: 440 Hz lies at 10.2.
TONE_BAR = 10


class PlayFilesTest(RealEngineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.files = {kind: make_tone(cls.bench.work_dir, "tone", kind, FREQUENCY, ARTIST, TITLE_TAG)
                     for kind in FORMATS}

    def assert_bars_peak_at_the_tone(self, run):
        heights = []

        def peaked():
            heights[:] = run.bar_heights()
            tallest = heights[TONE_BAR]
            return (tallest > 0 and all(h < tallest for k, h in enumerate(heights) if k != TONE_BAR)
                    and all(h < tallest / 4 for h in heights[2 * TONE_BAR:]))
        # The screen follows the window's drawing a moment later.
        self.assertTrue(wait_until(peaked, WAIT_S, 0.1), f"bar heights {heights}")
        self.note(f"bars {TONE_BAR - 2}..{TONE_BAR + 2}: {heights[TONE_BAR - 2:TONE_BAR + 3]} px, "
                  f"at most {max(heights[2 * TONE_BAR:])} px from bar {2 * TONE_BAR} on")

    def test_each_format_plays_pauses_resumes_and_stops_at_the_sliders_level(self):
        for kind in FORMATS:
            with self.subTest(kind):
                run = self.start_real_player()
                recording = self.record(f"capture-{kind}.raw")
                run.play(WinePrefix.windows_path(self.files[kind]))
                self.assertEqual(run.wait_text(TITLE, TITLE_TEXT), TITLE_TEXT)
                half = self.hear_after_settling(recording)
                self.assert_tone(half, FREQUENCY, level_db(AMPLITUDE, SLIDER_START_VOLUME))
                self.assert_position_advances(run)
                self.assert_bars_peak_at_the_tone(run)

                self.driver.one("slide", SLIDER, 100)
                self.assertEqual(run.wait_text(VOLUME_LABEL, "100"), "100")
                full = self.hear_after_settling(recording)
                self.assert_tone(full, FREQUENCY, level_db(AMPLITUDE, 1.0))
                self.assertAlmostEqual(half.level_db - full.level_db, -6.02, delta=0.3, msg=f"{half}; {full}")

                self.driver.one("click", PAUSE)
                self.assert_silence(self.hear_after_settling(recording))
                # Silence at the sink: what the output still held when paused has been heard, so
                # from here the position holds, however late a loaded machine drew its label.
                held = self.settled_position(run)
                self.assert_silence(self.hear_after_settling(recording))
                self.assertEqual(run.position(), held, "the position moved while paused")

                self.driver.one("click", PAUSE)
                self.assert_tone(self.hear_after_settling(recording), FREQUENCY, level_db(AMPLITUDE, 1.0))
                self.assert_position_advances(run)

                self.driver.one("click", STOP)
                self.assertEqual(run.wait_text(POSITION, "0"), "0")
                self.assert_silence(self.hear_after_settling(recording))
                self.assertEqual(run.close(), 0)
                recording.stop()


if __name__ == "__main__":
    unittest.main()
