"""A file dropped on the window and the media keys, with our engine: a drop delivered as the shell
delivers it (WM_DROPFILES with an HDROP) plays the file as Open and Play do, a second drop replaces
it, a dropped playlist plays its first working entry and a dropped file the engine refuses leaves
the player running; the media keys (WM_APPCOMMAND, as a focused window gets them) play the stored
name, pause, resume and stop, and the player holds Play/Pause and Stop for the desktop while it
runs and lets them go when it ends."""

import os
import unittest

from player_case import TITLE, title_line
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import make_tone
from wine_prefix import WinePrefix

AMPLITUDE = 0.5
HEARD_DB = level_db(AMPLITUDE, SLIDER_START_VOLUME)
FIRST, SECOND = (440, "Первый", "Раз"), (660, "Второй", "Два")


class DropTest(RealEngineCase):
    def drop(self, *paths):
        self.driver.one("drop", *(WinePrefix.windows_path(path) for path in paths))

    def test_a_dropped_file_plays_and_a_second_drop_replaces_it(self):
        first = make_tone(self.bench.work_dir, "first", "mp3", *FIRST)
        second = make_tone(self.bench.work_dir, "second", "ogg", *SECOND)
        run = self.start_real_player()
        recording = self.record()

        self.drop(first)
        title = title_line(FIRST[1], FIRST[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)
        self.assert_position_advances(run)

        # Of several files only the first is played.
        self.drop(second, first)
        title = title_line(SECOND[1], SECOND[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        heard = self.hear_after_settling(recording)
        self.assert_tone(heard, SECOND[0], HEARD_DB)
        self.assertLess(heard.component_db(FIRST[0]), HEARD_DB - 40, f"the first tone is still heard: {heard}")
        self.assertEqual(run.close(), 0)

    def test_a_dropped_playlist_plays_its_first_working_entry(self):
        folder = os.path.join(self.bench.work_dir, "list")
        os.makedirs(folder)
        make_tone(folder, "tone", "mp3", *FIRST, seconds=20)
        playlist = os.path.join(folder, "evening.m3u")
        with open(playlist, "wb") as out:
            out.write(b"#EXTM3U\r\nmissing.mp3\r\ntone.mp3\r\n")
        run = self.start_real_player()
        recording = self.record()
        self.drop(playlist)
        title = title_line(FIRST[1], FIRST[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)
        self.assertEqual(run.close(), 0)

    def test_a_dropped_file_the_engine_refuses_leaves_the_player_running_as_a_failed_play_does(self):
        refused = os.path.join(self.bench.work_dir, "notes.txt")
        with open(refused, "wb") as out:
            out.write(b"not a sound\r\n" * 100)
        run = self.start_real_player()
        recording = self.record()
        self.drop(refused)
        # The title is set as after any Play of a named file: the engine gave no tags.
        self.assertEqual(run.wait_text(TITLE, title_line("", "")), title_line("", ""))
        self.assert_silence(self.hear_after_settling(recording))
        self.assert_running_without_error_box(run)
        # The window still answers: a good drop plays.
        tone = make_tone(self.bench.work_dir, "after", "wav", *SECOND, seconds=20)
        self.drop(tone)
        title = title_line(SECOND[1], SECOND[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        self.assert_tone(self.hear_after_settling(recording), SECOND[0], HEARD_DB)
        self.assertEqual(run.close(), 0)


class MediaKeysTest(RealEngineCase):
    def media_key(self, name):
        line = self.driver.one("app-command", name)
        self.assertTrue(line["handled"], f"{name} was not taken as a media command")

    def test_media_keys_play_the_stored_name_pause_resume_and_stop(self):
        tone = make_tone(self.bench.work_dir, "tone", "mp3", *FIRST)
        run = self.start_real_player()
        recording = self.record()
        run.open_file(WinePrefix.windows_path(tone))
        self.assert_silence(self.hear_after_settling(recording, 0.5))

        self.media_key("play-pause")  # nothing played yet: plays what Open stored
        title = title_line(FIRST[1], FIRST[2])
        self.assertEqual(run.wait_text(TITLE, title), title)
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)

        self.media_key("play-pause")
        self.assert_silence(self.hear_after_settling(recording))
        paused_at = self.settled_position(run)
        self.media_key("play-pause")
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)
        self.assertGreater(run.position(), paused_at)

        self.media_key("pause")
        self.assert_silence(self.hear_after_settling(recording))
        self.media_key("pause")  # already paused: stays so
        self.assert_silence(self.hear_after_settling(recording))
        self.media_key("play")
        self.assert_tone(self.hear_after_settling(recording), FIRST[0], HEARD_DB)

        self.media_key("stop")
        self.assert_silence(self.hear_after_settling(recording))
        self.assertEqual(run.close(), 0)

    def test_the_player_holds_play_pause_and_stop_for_the_desktop_while_it_runs(self):
        keys = ("play-pause", "stop")
        self.assertEqual([self.driver.one("hot-key-free", key)["free"] for key in keys], [True, True])
        run = self.start_real_player()
        self.assertEqual([self.driver.one("hot-key-free", key)["free"] for key in keys], [False, False])
        self.assertEqual(run.close(), 0)
        self.assertEqual([self.driver.one("hot-key-free", key)["free"] for key in keys], [True, True])


if __name__ == "__main__":
    unittest.main()
