"""The Station button against a real Icecast2 on loopback, with our engine: the title shows the
station's name and genre in Cyrillic as the server sends them (UTF-8 on the wire, 1251 from the
engine, UTF-16 in the window), the station's tone is heard at the slider's level, and pressing
Station again replaces the connection instead of adding one. A SHOUTcast-style station whose
names come in 1251 reads the same, and FFmpeg's HTTP server, which answers in HTTP/1.1 chunks,
plays its tone too. When the station's server restarts while it plays, the sound comes back by
itself, the title stays, and the window answers throughout; a station that drops every connection
at once has the player connect again and again without its threads or handles growing."""

import os
import unittest

from ffmpeg_station import FfmpegStation
from icecast_station import make_tone_mp3
from scripted_station import (ScriptedStation, icecast_head, sends_a_moment_then_drops, shoutcast_head,
                              streams_then_drops)
from listening import listen
from player_case import STATION, TITLE, WAIT_S, title_line
from processes import wait_until
from real_engine_case import (STATION_FREQUENCY as FREQUENCY, STATION_GENRE as GENRE, STATION_NAME as NAME,
                              STATION_TITLE, RealEngineCase, ToneStationCase, mp3_tone_db)


class StationTest(ToneStationCase):
    def test_station_shows_name_and_genre_plays_its_tone_and_a_second_press_keeps_one_connection(self):
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        first = self.one_listener()

        self.driver.one("click", STATION)
        second = self.one_listener(other_than=[first])
        self.assertEqual(run.text(TITLE), STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        self.assertEqual(self.station.listener_ids(), [second])

        self.assertEqual(run.close(), 0)
        self.assert_no_listeners()


class StationRestartTest(ToneStationCase):
    RETURN_FREQUENCY = 660
    # The reconnect's waits add up to 15.5 s by the fifth attempt; the server is back long before.
    RETURN_WITHIN_S = 30.0

    def hear_tone_from(self, recording, from_s, frequency, within_s):
        """The first steady one-second stretch at frequency from from_s (capture seconds) on,
        waiting for the capture to cover it; the last stretch judged when none is found in time."""
        stretch, start = None, from_s
        while start < from_s + within_s:
            stretch = listen(recording, start, 1.0, attempts=1)
            if stretch.steady and not stretch.silent and abs(stretch.frequency - frequency) < 2:
                break
            start += 0.5
        return stretch

    def test_a_server_restart_while_playing_is_survived_without_a_press(self):
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        self.one_listener()

        down_at = recording.seconds()
        self.station.go_down()
        # The window answers, with the title, while its station is away...
        self.assertTrue(wait_until(lambda: run.text(TITLE) == STATION_TITLE and recording.seconds() > down_at + 1.0,
                                   WAIT_S, 0.2))
        self.station.come_back(self.RETURN_FREQUENCY)
        # ...and the player connects again by itself: the server's new tone is heard.
        self.assertTrue(wait_until(lambda: self.station.listeners() == 1, self.RETURN_WITHIN_S, 0.2),
                        "the player did not connect again")
        self.assertEqual(run.text(TITLE), STATION_TITLE)
        self.assert_tone(self.hear_tone_from(recording, down_at, self.RETURN_FREQUENCY, self.RETURN_WITHIN_S),
                         self.RETURN_FREQUENCY, self.expected_db, level_delta=1.0)
        self.assertEqual(run.text(TITLE), STATION_TITLE)
        self.assertEqual(run.close(), 0)


class ReconnectingStationTest(RealEngineCase):
    RECONNECTS = 50
    # Settled figures may still differ by a lookup's thread or a socket, with the moment in its
    # cycle of connecting the player is at; 50 kept would show 50 times over.
    SLACK = 3
    SLACK_KB = 1024

    def test_many_reconnects_leave_no_threads_or_handles_behind(self):
        mp3 = make_tone_mp3(os.path.join(self.bench.work_dir, "moment.mp3"), FREQUENCY, seconds=2)
        with open(mp3, "rb") as audio:
            station = ScriptedStation(sends_a_moment_then_drops(audio.read(), icecast_head(NAME, GENRE), 0.5)).start()
        self.addCleanup(station.stop)
        run = self.start_real_player()
        self.press_station(run, STATION_TITLE)
        # Each connection plays half a second, then the reconnect waits about as long.
        self.assertTrue(wait_until(lambda: station.accepted >= 5, 60, 0.1), f"{station.accepted} connections")
        before = run.resources()
        self.assertTrue(wait_until(lambda: station.accepted >= 5 + self.RECONNECTS, 240, 0.1),
                        f"{station.accepted} connections")
        after = run.resources()
        self.note(f"after {self.RECONNECTS} reconnects: {before} -> {after}")
        for resource in ("handles", "threads", "fds"):
            self.assertLessEqual(after[resource], before[resource] + self.SLACK, f"{resource}: {before} -> {after}")
        # A connection's buffer alone is 128 KB: one kept per reconnect would show many times over.
        self.assertLessEqual(after["rss_kb"], before["rss_kb"] + self.SLACK_KB, f"memory: {before} -> {after}")
        self.assertEqual(run.text(TITLE), STATION_TITLE)
        self.assertEqual(run.close(), 0)


class ShoutcastStationTest(RealEngineCase):
    def test_names_sent_in_1251_read_the_same_and_the_tone_is_heard(self):
        mp3 = make_tone_mp3(os.path.join(self.bench.work_dir, "tone.mp3"), FREQUENCY, seconds=20)
        with open(mp3, "rb") as audio:
            behaviour = streams_then_drops(audio.read(), shoutcast_head(NAME, GENRE), "Исполнитель - Песня",
                                           seconds=20, metaint=8192)
        station = ScriptedStation(behaviour).start()
        self.addCleanup(station.stop)
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, mp3_tone_db(mp3))
        self.assertEqual(run.close(), 0)


class ChunkedStationTest(RealEngineCase):
    def test_ffmpegs_chunked_answer_plays_its_tone_at_the_sliders_level(self):
        mp3 = make_tone_mp3(os.path.join(self.bench.work_dir, "chunked-tone.mp3"), FREQUENCY, seconds=10)
        station = FfmpegStation(mp3, os.path.join(self.bench.work_dir, "ffmpeg.out"), "FFmpeg FM", "Chunked").start()
        self.addCleanup(station.stop)
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, title_line("FFmpeg FM", "Chunked"))
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, mp3_tone_db(mp3))
        self.assertTrue(station.serving(), "the server saw its listener leave while the tone played")
        self.assertEqual(run.close(), 0)


if __name__ == "__main__":
    unittest.main()
