"""The volume controls with our engine: while a tone plays, the slider is dragged and "+" and "-"
are pressed; the label and the slider follow the step tables and what the sink receives follows the
volume each step set, down to silence at 0."""

import unittest

from player_case import SLIDER, VOLUME_DOWN, VOLUME_LABEL, VOLUME_UP
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import make_tone
from wine_prefix import WinePrefix

FREQUENCY, AMPLITUDE = 440, 0.5

# What is done, and then the label, the slider and the channel's volume. "+" and "-" show the
# volume read back before their step and set the stepped one; a drag sets and shows its own.
STEPS = [
    ("slide", 25, "25", 25, 0.25),              # -12 dB under full
    (VOLUME_UP, None, "25", 25, 0.27),
    (VOLUME_DOWN, None, "27", 27, 0.25),
    ("slide", 100, "100", 100, 1.0),
    (VOLUME_DOWN, None, "100", 100, 0.92),      # the large step
    (VOLUME_UP, None, "92", 92, 1.0),           # capped at 1.0
    ("slide", 1, "1", 1, 0.01),
    (VOLUME_DOWN, None, "1", 1, 0.0),           # floored at 0.0: silence
]


class VolumeSoundTest(RealEngineCase):
    def test_slider_plus_and_minus_set_the_label_the_slider_and_the_level_heard(self):
        tone = make_tone(self.bench.work_dir, "tone", "wav", FREQUENCY, "Исполнитель", "Песня")
        run = self.start_real_player()
        recording = self.record()
        run.play(WinePrefix.windows_path(tone))
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, level_db(AMPLITUDE, SLIDER_START_VOLUME),
                         level_delta=0.25)
        for action, position, label, slider, volume in STEPS:
            with self.subTest(action=action if action == "slide" else "+" if action == VOLUME_UP else "-",
                              position=position, volume=volume):
                if action == "slide":
                    self.driver.one("slide", SLIDER, position)
                else:
                    self.driver.one("click", action)
                self.assertEqual(run.wait_text(VOLUME_LABEL, label), label)
                self.assertEqual(run.wait_slider(slider), slider)
                heard = self.hear_after_settling(recording)
                if volume == 0.0:
                    self.assert_silence(heard)
                else:
                    # A quarter of a dB tells one small step (0.25 to 0.27 is 0.67 dB) from none.
                    self.assert_tone(heard, FREQUENCY, level_db(AMPLITUDE, volume), level_delta=0.25)


if __name__ == "__main__":
    unittest.main()
