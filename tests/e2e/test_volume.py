"""The volume controls through the real window: the slider dragged and "+" and "-" pressed through
the driver; the label, the slider and the exact volume passed to the recording engine follow the
step tables. Before anything plays the channel is 0."""

import unittest

from player_case import (PLAY, SLIDER, VOLUME_DOWN, VOLUME_LABEL, VOLUME_UP, PlayerCase, float32,
                         float32_bits)

# Read-back volume, button -> label text and slider position shown (the volume before the step),
# and the volume passed to the engine as a 32-bit float (None: no call).
STEP_CASES = [
    (0.0, VOLUME_UP, "0", 0, 0.02),
    (0.02, VOLUME_UP, "2", 2, 0.04),
    (0.48, VOLUME_UP, "48", 48, 0.5),
    (0.5, VOLUME_UP, "50", 50, 0.52),       # 0.5 rounds to 0: the small step
    (0.6, VOLUME_UP, "60", 60, 0.68),       # the large step
    (0.96, VOLUME_UP, "96", 96, 1.0),       # capped at 1.0
    (1.0, VOLUME_UP, "100", 100, 1.0),
    (0.125, VOLUME_UP, "12", 12, 0.145),    # the percent rounds ties to even
    (0.5, VOLUME_DOWN, "50", 50, 0.48),
    (0.52, VOLUME_DOWN, "52", 52, 0.44),
    (0.6, VOLUME_DOWN, "60", 60, 0.520000041),  # one float above 0.52: summed exactly, then rounded
    (0.01, VOLUME_DOWN, "1", 1, 0.0),       # floored at 0.0
    (1.5, VOLUME_UP, "150", 100, None),     # out of the tables: shown, no call; the slider stops at 100
    (-0.6, VOLUME_DOWN, "-60", 0, None),
]


class VolumeTest(PlayerCase):
    def set_volume_calls(self, calls):
        return [call for call in calls if call.name == "FMOD_Channel_SetVolume"]

    def assert_passed(self, call, channel, volume):
        self.assertEqual(call.args[0], str(channel))
        self.assertEqual(float32_bits(float(call.args[1])), float32_bits(volume), f"{call} passes {volume!r}")

    def test_plus_and_minus_show_the_read_back_then_pass_the_stepped_volume(self):
        run = self.start_player(system=1)
        run.mark()
        for volume, button, label, slider, passed in STEP_CASES:
            with self.subTest(volume=volume, button="+" if button == VOLUME_UP else "-"):
                run.script.set(volume=volume)
                self.driver.one("click", button)
                expected = ["FMOD_Channel_GetVolume"] + (["FMOD_Channel_SetVolume"] if passed is not None else [])
                calls = run.new_commands(lambda calls: len(calls) >= len(expected))
                self.assertEqual([call.name for call in calls], expected)
                self.assertEqual(calls[0].args, ["0", "out"])
                if passed is not None:
                    self.assert_passed(calls[1], 0, passed)
                self.assertEqual(run.wait_text(VOLUME_LABEL, label), label)
                # Moved from code: the slider raised no event (the next case would see its calls).
                self.assertEqual(run.wait_slider(slider), slider)
        self.assertEqual(run.new_commands(None), [])

    def test_a_drag_sets_the_slider_volume_and_the_label_shows_the_engines_read_back(self):
        run = self.start_player(system=1, volume=0.3)
        run.mark()
        slid = self.driver.one("slide", SLIDER, 70)
        self.assertEqual(slid["pos"], 70)
        # One slider event, each setting then reading the volume, per notification of the drag.
        pairs = slid["notifications"]
        calls = run.new_commands(lambda calls: len(calls) >= 2 * pairs)
        self.assertEqual([call.name for call in calls], ["FMOD_Channel_SetVolume", "FMOD_Channel_GetVolume"] * pairs)
        for call in calls[::2]:
            self.assert_passed(call, 0, float32(70 / 100.0))
        self.assertEqual(run.wait_text(VOLUME_LABEL, "30"), "30")
        self.assertEqual(run.slider_position(), 70)

    def test_plus_at_0_5_leaves_the_slider_at_50_so_play_starts_the_channel_at_0_5(self):
        run = self.start_player(system=1, streams=[11], channels=[21], volume=0.5)
        run.mark()
        self.driver.one("click", VOLUME_UP)
        self.assert_passed(self.set_volume_calls(run.new_commands(lambda calls: len(calls) >= 2))[0], 0, float32(0.52))
        self.driver.one("click", PLAY)
        calls = run.new_commands(lambda calls: len(calls) >= 3)
        self.assert_passed(self.set_volume_calls(calls)[0], 21, 0.5)

    def test_without_an_engine_plus_and_minus_show_0_and_move_the_slider_to_0(self):
        run = self.start_player(engine=False)
        self.driver.one("slide", SLIDER, 70)
        self.assertEqual(run.wait_text(VOLUME_LABEL, "0"), "0")
        self.assertEqual(run.slider_position(), 70)
        for button in (VOLUME_UP, VOLUME_DOWN):
            with self.subTest(button="+" if button == VOLUME_UP else "-"):
                self.driver.one("slide", SLIDER, 80)
                self.driver.one("click", button)
                self.assertEqual(run.wait_text(VOLUME_LABEL, "0"), "0")
                self.assertEqual(run.wait_slider(0), 0)


if __name__ == "__main__":
    unittest.main()
