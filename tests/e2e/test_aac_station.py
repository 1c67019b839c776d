"""The Station button against a real Icecast2 on loopback that streams ADTS AAC-LC as audio/aac,
with our engine: the title shows the station's name and genre in Cyrillic as for an MP3 station,
and the station's tone is heard at its pitch and at the slider's level. Debian's FFmpeg encodes
no HE-AAC (its encoder writes no SBR), so AAC+ is not streamed here."""

import subprocess
import unittest

import capture_analysis
from real_engine_case import SLIDER_START_VOLUME, STATION_FREQUENCY, STATION_TITLE, StationCase, level_db

CONTENT_TYPE = "audio/aac"


def decoded_level_db(adts_path):
    """The sine level of an ADTS file as FFmpeg's own decoder gives it, mixed to mono."""
    raw = adts_path + ".raw"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", adts_path, "-f", "s16le", "-ac", "1",
                    "-ar", "44100", raw], check=True, timeout=60)
    return capture_analysis.sine_level_db(capture_analysis.load(raw, 1.0, 5.0))


class AacStationTest(StationCase):
    station_aac_content_type = CONTENT_TYPE

    def test_an_aac_station_shows_name_and_genre_and_plays_its_tone_at_the_sliders_level(self):
        # The server passes on what its source said: the player is told AAC, not MP3.
        self.assertEqual(self.station.source().get("server_type"), CONTENT_TYPE)
        expected_db = decoded_level_db(self.station.tone_path) + level_db(1.0, SLIDER_START_VOLUME)
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), STATION_FREQUENCY, expected_db)
        self.one_listener()
        self.assertEqual(run.close(), 0)
        self.assert_no_listeners()


if __name__ == "__main__":
    unittest.main()
