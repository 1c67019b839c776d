"""The commands through the real window: each button makes exactly its engine calls in order (read
from the recording engine's log), the title shows two tags in Cyrillic, and closing ends the
process with exit code 0 after the shutdown calls. Without an engine library everything still works."""

import unittest

from player_case import (EMPTY_TAGS_TITLE, OPEN, PAUSE, PLAY, POLLING, POSITION, STATION, STOP, TITLE, WAIT_MS,
                         WAIT_S, PlayerCase, title_line)
from processes import wait_until

SYSTEM = 7
STREAMS = [11, 12, 13]
CHANNELS = [21, 22, 23]
TAGS = {0: "Песня", 1: "Исполнитель", 2: "Звонлет ФМ", 3: "Джаз"}
FILE_TITLE = title_line(TAGS[1], TAGS[0])
STATION_TITLE = title_line(TAGS[2], TAGS[3])
STATION_URL = "http://127.0.0.1:8000/"


def scripted_engine():
    return dict(system=SYSTEM, streams=STREAMS, channels=CHANNELS, tagCount=2,
                tags={index: text.encode("cp1251") for index, text in TAGS.items()})


def stream_start(name, sound, channel, replaced=None):
    calls = [f"FMOD_System_CreateStream({SYSTEM}, {name}, 0, null, out)",
             f"FMOD_System_PlaySound({SYSTEM}, 0, {sound}, 0, out)",
             f"FMOD_Channel_SetVolume({channel}, 0.5)"]
    return calls + ([f"FMOD_Sound_Release({replaced})"] if replaced else [])


def tag_title(sound, tail, head, tag_count=2):
    return ([f"FMOD_Sound_GetNumTags({sound}, out, null)"]
            + [f"FMOD_Sound_GetTag({sound}, null, {i}, out)" for i in range(tag_count)]
            + [f"FMOD_Sound_GetTag({sound}, null, {tail}, out)", f"FMOD_Sound_GetTag({sound}, null, {head}, out)"])


class CommandsTest(PlayerCase):
    def expect_commands(self, run, expected):
        calls = run.new_commands(lambda calls: len(calls) >= len(expected))
        self.assertEqual(calls, expected)

    def test_start_up_initialises_the_engine_then_polls_it_after_every_event(self):
        run = self.start_player(**scripted_engine())
        self.assertTrue(wait_until(lambda: len(run.calls()) >= 40, WAIT_S))
        calls = run.calls()
        self.assertEqual(calls[:2], ["FMOD_System_Create(out)", f"FMOD_System_Init({SYSTEM}, 1, 0, null)"])
        polls = calls[2:40]
        self.assertEqual(polls, ["FMOD_Channel_GetSpectrum(0, out, 512, 0, 0)",
                                 "FMOD_Channel_GetPosition(0, out, 1)"] * 19)

    def test_a_session_makes_exactly_each_commands_calls_and_closing_shuts_down_in_order(self):
        run = self.start_player(**scripted_engine())
        song = self.make_file("song.wav")
        run.mark()
        steps = [
            ("open", lambda: run.open_file(song), [], None),
            ("play", lambda: self.driver.one("click", PLAY),
             stream_start(f'"{song}"', 11, 21) + tag_title(11, 0, 1), FILE_TITLE),
            ("play again", lambda: self.driver.one("click", PLAY),
             stream_start(f'"{song}"', 12, 22, replaced=11) + tag_title(12, 0, 1), FILE_TITLE),
            ("stop", lambda: self.driver.one("click", STOP), ["FMOD_Channel_Stop(22)"], None),
            ("pause", lambda: self.driver.one("click", PAUSE), ["FMOD_Channel_SetPaused(22, 1)"], None),
            ("resume", lambda: self.driver.one("click", PAUSE), ["FMOD_Channel_SetPaused(22, 0)"], None),
            ("station", lambda: self.driver.one("click", STATION),
             stream_start(f'"{STATION_URL}"', 13, 23, replaced=12) + tag_title(13, 3, 2), STATION_TITLE),
        ]
        for name, act, expected, title in steps:
            with self.subTest(name):
                act()
                self.expect_commands(run, expected)
                if title:
                    self.assertEqual(run.wait_text(TITLE, title), title)
        # The loop polls the newest channel.
        self.assertTrue(wait_until(lambda: "FMOD_Channel_GetSpectrum(23, out, 512, 0, 0)" in run.calls()[-4:], WAIT_S))

        self.assertEqual(run.close(), 0)
        calls = run.calls()
        last_poll = max(i for i, call in enumerate(calls) if call.name in POLLING)
        self.assertEqual(calls[last_poll + 1:],
                         ["FMOD_Sound_Release(13)", f"FMOD_System_Close({SYSTEM})", f"FMOD_System_Release({SYSTEM})"])

    def test_play_passes_null_before_any_open_and_empty_after_a_cancel_and_keeps_the_title(self):
        run = self.start_player(**scripted_engine())
        run.mark()
        self.driver.one("click", PLAY)
        self.expect_commands(run, stream_start("null", 11, 21))
        self.driver(["post-click", OPEN], ["dialog-cancel", WAIT_MS])
        self.driver.one("click", PLAY)
        self.expect_commands(run, stream_start('""', 12, 22, replaced=11))
        self.assertEqual(run.text(TITLE), "")

    def test_pause_toggles_with_nothing_playing_so_the_next_pause_resumes(self):
        run = self.start_player(**scripted_engine())
        run.mark()
        self.driver.one("click", PAUSE)
        self.expect_commands(run, ["FMOD_Channel_SetPaused(0, 1)"])
        self.driver.one("click", STATION)
        self.expect_commands(run, stream_start(f'"{STATION_URL}"', 11, 21) + tag_title(11, 3, 2))
        self.driver.one("click", PAUSE)
        self.expect_commands(run, ["FMOD_Channel_SetPaused(21, 0)"])

    def test_the_dialog_suggests_the_clipboard_file_and_play_gets_the_chosen_path(self):
        run = self.start_player(**scripted_engine())
        chosen = self.make_file("chosen.mp3")
        self.driver.one("clipboard", self.make_file("suggested.mp3"))
        shown = self.driver(["post-click", OPEN], ["dialog", WAIT_MS])[1]
        self.assertEqual(shown["caption"], "Choose a soundfile")
        self.assertEqual(shown["fileName"], "suggested.mp3")
        self.driver.one("dialog-accept", chosen, WAIT_MS)
        run.mark()
        self.driver.one("click", PLAY)
        self.expect_commands(run, stream_start(f'"{chosen}"', 11, 21) + tag_title(11, 0, 1))

    def test_without_an_engine_library_every_command_works_and_closing_exits_with_0(self):
        run = self.start_player(engine=False)
        run.open_file(self.make_file("song.wav"))
        self.driver.one("click", PLAY)
        # The title is set from a tag record that was never filled.
        self.assertEqual(run.wait_text(TITLE, EMPTY_TAGS_TITLE), EMPTY_TAGS_TITLE)
        self.driver(["post-click", OPEN], ["dialog-cancel", WAIT_MS])
        for button in (STOP, PAUSE, PAUSE, STATION):
            self.driver.one("click", button)
        self.assertEqual(run.text(TITLE), EMPTY_TAGS_TITLE)
        self.assertEqual(run.wait_text(POSITION, "0"), "0")
        self.assertEqual(run.close(), 0)

if __name__ == "__main__":
    unittest.main()
