"""The Station button against stations that misbehave, with our engine: whatever the station does,
the window answers again within the engine's open timeout (5 s) and a margin, shows no error box,
and the player goes on working: a file then plays and stops, and closing ends it with exit code 0."""

import os
import unittest

import scripted_station
from icecast_station import make_tone_mp3
from player_case import EMPTY_TAGS_TITLE, PLAY, STOP, TITLE, WAIT_S, title_line
from processes import wait_until
from real_engine_case import RealEngineCase
from scripted_station import ScriptedStation
from tone_files import make_tone
from wine_prefix import WinePrefix

NAME, GENRE = "Обрыв ФМ", "Рок"
STATION_TITLE = title_line(NAME, GENRE)
STATION_FREQUENCY, FILE_FREQUENCY = 440, 660
ARTIST, SONG = "Ёжик Звонов", "После станции"
FILE_TITLE = title_line(ARTIST, SONG)


class HostileStationTest(RealEngineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            song = make_tone(cls.bench.work_dir, "song", "mp3", FILE_FREQUENCY, ARTIST, SONG, seconds=20)
            cls.song = WinePrefix.windows_path(song)
            station_mp3 = make_tone_mp3(os.path.join(cls.bench.work_dir, "station.mp3"), STATION_FREQUENCY, seconds=8)
            with open(station_mp3, "rb") as mp3:
                cls.station_audio = mp3.read()
        except BaseException:
            super().tearDownClass()
            raise

    def cases(self):
        """(what the station does, its behaviour, the title once Station returned, whether its tone
        is heard before the station goes away)."""
        return [
            ("answers garbage", scripted_station.answers_garbage, EMPTY_TAGS_TITLE, False),
            ("never answers", scripted_station.never_answers, EMPTY_TAGS_TITLE, False),
            ("trickles its headers a byte at a time", scripted_station.trickles_its_headers, EMPTY_TAGS_TITLE, False),
            ("sends a 1 MB header line", scripted_station.sends_a_huge_header, EMPTY_TAGS_TITLE, False),
            ("sends good headers, then no audio", scripted_station.stalls_after_its_headers, EMPTY_TAGS_TITLE, False),
            ("drops the connection mid-stream and stays away",
             scripted_station.first_listener_only(
                 scripted_station.streams_then_drops(self.station_audio, scripted_station.icecast_head(NAME, GENRE),
                                                    "Песня", seconds=6.0)),
             STATION_TITLE, True),
        ]

    def test_the_player_answers_again_after_each_misbehaving_station_and_goes_on_working(self):
        for index, (name, behaviour, title, heard) in enumerate(self.cases()):
            with self.subTest(name):
                station = ScriptedStation(behaviour).start()
                run = recording = None
                try:
                    run = self.start_real_player()
                    run.open_file(self.song)
                    recording = self.record(f"capture-{index}.raw")
                    self.check_station_press(run, recording, station, name, title, heard)
                    self.check_still_working(run, recording)
                finally:
                    # Before the next case: that one's station needs the port.
                    for started in (recording, run, station):
                        if started:
                            started.stop()

    def check_station_press(self, run, recording, station, name, title, heard):
        self.press_station_until_it_answers(run, title, name)
        self.assertGreaterEqual(station.accepted, 1, "the player never connected")
        if heard:
            stretch = self.hear_after_settling(recording)
            self.assertFalse(stretch.silent, "the station's tone was not heard")
            self.assertAlmostEqual(stretch.frequency, STATION_FREQUENCY, delta=2, msg=str(stretch))
            self.assertTrue(station.served.wait(WAIT_S), "the station never dropped the connection")
            # What the engine had buffered plays out, then silence while it tries to connect again.
            self.assertTrue(wait_until(lambda: self.hear_after_settling(recording, 0.5).silent, WAIT_S, 0),
                            "the sound did not end after the connection dropped")
        self.assert_running_without_error_box(run)

    def check_still_working(self, run, recording):
        self.driver.one("click", PLAY)
        self.assertEqual(run.wait_text(TITLE, FILE_TITLE), FILE_TITLE)
        stretch = self.hear_after_settling(recording)
        self.assertFalse(stretch.silent, "the file was not heard after the station")
        self.assertAlmostEqual(stretch.frequency, FILE_FREQUENCY, delta=2, msg=str(stretch))
        self.driver.one("click", STOP)
        self.assert_silence(self.hear_after_settling(recording))
        self.assertEqual(run.close(), 0)


if __name__ == "__main__":
    unittest.main()
