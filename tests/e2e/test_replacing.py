"""Replacing what plays, with our engine: Play on a second file while one plays leaves only the
second one sounding, and many Play presses in a row leave the player's process with the handles,
threads and memory it had (each replaced stream is released)."""

import unittest

from player_case import PLAY, TITLE, title_line
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import FORMATS, make_tone
from wine_prefix import WinePrefix

AMPLITUDE = 0.5
HEARD_DB = level_db(AMPLITUDE, SLIDER_START_VOLUME)
FIRST, SECOND = (440, "Первый", "Раз"), (660, "Второй", "Два")
PRESSES = 50
# A leaked stream keeps its decoding thread, that thread's handle, its file's handle and its
# buffers: 50 leaks would show as 50 threads, 100 handles and several MB.
HANDLES_MARGIN, THREADS_MARGIN, FDS_MARGIN, RSS_MARGIN_KB = 4, 2, 4, 3 * 1024


class ReplacingTest(RealEngineCase):
    def test_play_on_a_second_file_leaves_only_the_second_heard(self):
        first = make_tone(self.bench.work_dir, "first", "mp3", FIRST[0], FIRST[1], FIRST[2])
        second = make_tone(self.bench.work_dir, "second", "ogg", SECOND[0], SECOND[1], SECOND[2])
        run = self.start_real_player()
        recording = self.record()
        run.play(WinePrefix.windows_path(first))
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)

        run.play(WinePrefix.windows_path(second))
        title = title_line(SECOND[1], SECOND[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        heard = self.hear_after_settling(recording)
        self.assert_tone(heard, SECOND[0], HEARD_DB)
        gone = heard.component_db(FIRST[0])
        self.note(f"{FIRST[0]} Hz at {gone:.1f} dB beside {SECOND[0]} Hz at {heard.component_db(SECOND[0]):.1f} dB")
        # Both playing would put the first at the second's level.
        self.assertLess(gone, HEARD_DB - 40, f"the first tone is still heard: {heard}")

    def test_many_play_presses_release_every_replaced_stream(self):
        run = self.start_real_player()
        recording = self.record()
        for kind in FORMATS:
            with self.subTest(kind):
                tone = make_tone(self.bench.work_dir, "tone", kind, FIRST[0], FIRST[1], FIRST[2])
                run.play(WinePrefix.windows_path(tone))
                # First uses of the engine's paths (decoder tables, heap growth) are not leaks.
                self.driver(*[["click", PLAY]] * 5)
                self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)
                before = run.resources()
                self.driver(*[["click", PLAY]] * PRESSES)
                self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)
                after = run.resources()
                self.note(f"{kind}: before {PRESSES} Play presses {before}, after {after}")
                self.assertLessEqual(after["handles"], before["handles"] + HANDLES_MARGIN, f"{before} -> {after}")
                self.assertLessEqual(after["threads"], before["threads"] + THREADS_MARGIN, f"{before} -> {after}")
                self.assertLessEqual(after["fds"], before["fds"] + FDS_MARGIN, f"{before} -> {after}")
                self.assertLessEqual(after["rss_kb"], before["rss_kb"] + RSS_MARGIN_KB, f"{before} -> {after}")


if __name__ == "__main__":
    unittest.main()
