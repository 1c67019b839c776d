"""The Station button against a live HLS station (FFmpeg writing one-second segments of a tone,
lighttpd serving them, the live playlist at the station's address), with our engine: the title
shows the host and "HLS" (the server names no station), and the tone is heard at its pitch and
at the slider's level before and after ten reloads of the playlist, for MPEG-TS and for
fragmented MP4 segments."""

import os
import subprocess
import time
import unittest

from hls_station import HlsStation
from player_case import title_line
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from test_aac_station import decoded_level_db

FREQUENCY = 440
RELOADS = 10
RELOADS_WITHIN_S = 40  # ten at one a second, and lighttpd's late log
TITLE = title_line("127.0.0.1", "HLS")


class HlsStationCase(RealEngineCase):
    segment_type = "mpegts"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            work = cls.bench.work_dir
            tone = os.path.join(work, "hls-tone.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "10", "sine",
                            str(FREQUENCY), "gain", "-12"], check=True, timeout=60)
            encoded = os.path.join(work, "hls-tone.aac")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", tone, "-c:a", "aac", "-b:a", "128k",
                            encoded], check=True, timeout=60)
            cls.expected_db = decoded_level_db(encoded) + level_db(1.0, SLIDER_START_VOLUME)
            cls.station = HlsStation(work, tone, cls.segment_type).start()
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.station.stop()
        super().tearDownClass()

    def test_the_station_button_plays_a_live_hls_station_through_its_reloads(self):
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        reloaded = self.station.requests("/")
        deadline = time.monotonic() + RELOADS_WITHIN_S
        while self.station.requests("/") < reloaded + RELOADS and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreaterEqual(self.station.requests("/"), reloaded + RELOADS, "the playlist was reloaded")
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        self.assert_running_without_error_box(run)
        self.assertEqual(run.close(), 0)


class FragmentedMp4HlsStationTest(HlsStationCase):
    segment_type = "fmp4"


class TransportStreamHlsStationTest(HlsStationCase):
    pass


del HlsStationCase  # the base runs through its two kinds

if __name__ == "__main__":
    unittest.main()
