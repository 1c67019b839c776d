"""Our engine under Wine on its own: fmodex_load_test.exe loads fmodex.dll as the player does and
plays a 440 Hz tone at amplitude 0.5 through it (position, pause and spectrum checked inside);
the tone arrives at the bench's sink at its frequency and level, and the pause is silence."""

import os
import subprocess
import sys
import unittest

import capture_analysis
from listening import Stretch
from pulse_sink import RATE
from real_engine_case import REAL_ENGINE, RealEngineCase
from wine_prefix import WinePrefix

LOAD_TEST_EXE = os.environ.get("ZVONLET_E2E_LOAD_TEST", "")
PLAY_S = 3


class EngineToneTest(RealEngineCase):
    def test_the_engines_tone_reaches_the_sink_and_its_pause_is_silence(self):
        self.assertTrue(os.path.isfile(LOAD_TEST_EXE), "not built or not set: ZVONLET_E2E_LOAD_TEST")
        recording = self.record()
        log_path = os.path.join(self.bench.work_dir, "fmodex_load_test.log")
        with open(log_path, "wb") as log:
            played = subprocess.run(
                ["wine", LOAD_TEST_EXE, WinePrefix.windows_path(REAL_ENGINE), str(PLAY_S)],
                env=self.bench.prefix.environment(None, self.sink.wine_environment()),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=120)
        recording.stop()
        with open(log_path, errors="replace") as log:
            output = log.read()
        print("\n".join(line for line in output.splitlines() if line.startswith(("info", "FAIL"))),
              file=sys.stderr, flush=True)
        self.assertEqual(played.returncode, 0, output)
        self.assertIn("ok   position holds while paused", output)

        samples = capture_analysis.load(recording.path)
        onset = capture_analysis.onset_s(samples)
        self.assertIsNotNone(onset, "nothing reached the sink")
        # The median of the pieces of two seconds of playing: a dropout of Wine's moves neither.
        tone = Stretch(recording.path, onset + 0.2, PLAY_S - 1.0)
        # The pause is the one long quiet run inside the sound; Wine's dropouts last milliseconds.
        pauses = capture_analysis.silent_gaps(samples[int(onset * RATE):], shortest_s=0.3)
        self.note(f"heard {tone}; quiet runs (start, length) {pauses}")
        self.assertAlmostEqual(tone.frequency, 440, delta=2, msg=str(tone))
        self.assertAlmostEqual(tone.level_db, -6.02, delta=0.3, msg=str(tone))
        self.assertEqual(len(pauses), 1, f"quiet runs of the capture: {pauses}")
        # It came after the PLAY_S seconds of playing, not from a stall within them.
        self.assertGreater(pauses[0][0], PLAY_S - 0.2, f"the pause came early: {pauses}")


if __name__ == "__main__":
    unittest.main()
