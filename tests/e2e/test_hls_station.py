"""The Station button against live HLS stations (FFmpeg writing one-second segments, lighttpd
serving them, the live playlist at the station's address), with our engine, for each kind of
segment and carriage in a table: the title shows the host and "HLS" (the server names no
station), and the tone is heard on both channels at its pitch and at the slider's level before
and after ten reloads of the playlist. The https station is reached by a redirect from the
station port, with the test's authority trusted in the prefix only, and carries its open, reloads
and segments over one TLS connection (lighttpd logs each request's client port). The HE-AAC v2
station's segments carry the parametric-stereo file as its encoder wrote it, whose headers name
only its core (22050 Hz, one channel): taken at their word it plays an octave low, or on one
channel. Its two channels were made alike, so stereo here is the tone on both at their level."""

import os
import shutil
import subprocess
import time
import unittest
from collections import namedtuple

import capture_analysis
from hls_station import COPY_AUDIO, ENCODE_AAC, TIMESTAMP_OWNER, TLS_HOST, HlsStation
from icecast_station import HOST, PORT, TLS_PORT, StationPort
from player_case import title_line
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tls_authority import PrefixTrust, TestAuthority

FREQUENCY = 440
RELOADS = 10
RELOADS_WITHIN_S = 60  # ten at one or two seconds each, and lighttpd's late log
HE_AAC_V2 = os.path.join(os.path.dirname(__file__), "..", "..", "audioengine", "tests", "sources", "he-aac",
                         "he-aac-v2-44100.aac")

# name: tells the case's files apart; kind: of segment; source: "tone", a stereo WAV that FFmpeg
# encodes to AAC-LC as it goes, or "he-aac-v2", that file carried as it is; https: reached by a
# redirect to https.
Case = namedtuple("Case", "name kind source https")
CASES = [
    Case("mpegts", "mpegts", "tone", False),
    Case("fmp4", "fmp4", "tone", False),
    Case("packed-adts", "packed-adts", "tone", False),
    Case("https", "mpegts", "tone", True),
    Case("he-aac-v2", "mpegts", "he-aac-v2", False),
]


def decoded_levels_db(path):
    """The sine level of each of a stereo file's channels as FFmpeg's own decoder gives them."""
    raw = path + ".raw"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "s16le", "-ac", "2",
                    "-ar", "44100", raw], check=True, timeout=60)
    return [capture_analysis.sine_level_db(capture_analysis.load(raw, 1.0, 2.0, 2, channel)) for channel in (0, 1)]


class HlsStationTest(RealEngineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            work = cls.bench.work_dir
            tone = os.path.join(work, "hls-tone.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "10", "sine",
                            str(FREQUENCY), "gain", "-12"], check=True, timeout=60)
            encoded = os.path.join(work, "hls-tone.aac")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", tone, *ENCODE_AAC, encoded],
                           check=True, timeout=60)
            he_aac_v2 = shutil.copy(HE_AAC_V2, work)
            # What FFmpeg loops into segments, and how, and what the sink hears of it at the
            # slider's starting volume.
            cls.sources = {"tone": (tone, ENCODE_AAC), "he-aac-v2": (he_aac_v2, COPY_AUDIO)}
            cls.expected_db = {name: [level + level_db(1.0, SLIDER_START_VOLUME) for level in decoded_levels_db(heard)]
                               for name, heard in (("tone", encoded), ("he-aac-v2", he_aac_v2))}
            cls.authority = TestAuthority(os.path.join(work, "authority"))
            cls.certificate = cls.authority.issue(TLS_HOST)
            cls.trust = PrefixTrust(cls.bench.prefix, cls.authority)
            # Held for all the stations: another session's suite would otherwise come in between.
            cls.station_port = StationPort().acquire()
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.station_port.release()
        super().tearDownClass()

    def test_the_station_button_plays_each_kind_of_live_hls_station_through_its_reloads(self):
        for case in CASES:
            with self.subTest(case.name):
                source, audio = self.sources[case.source]
                station = HlsStation(self.bench.work_dir, source, case.kind, audio,
                                     self.certificate if case.https else None, case.name, self.station_port)
                run = recording = None
                trusted = False
                try:
                    station.start()
                    if case.kind == "packed-adts":
                        self.assert_timestamp_tag_leads(station.first_listed_segment())
                    if case.https:
                        self.trust.add()
                        trusted = True
                    run = self.start_real_player()
                    recording = self.record(f"capture-{case.name}.raw", channels=2)
                    self.check_plays_through_reloads(run, recording, station, case)
                finally:
                    # Before the next case: its station needs the ports, its player the trust it sets.
                    for started in (recording, run, station):
                        if started:
                            started.stop()
                    if trusted:
                        self.trust.remove()

    def check_plays_through_reloads(self, run, recording, station, case):
        port = TLS_PORT if case.https else PORT
        self.press_station(run, title_line(TLS_HOST if case.https else HOST, "HLS"))
        self.assert_tone_on_both_channels(recording, self.expected_db[case.source])
        reloaded = station.requests("/", port)
        deadline = time.monotonic() + RELOADS_WITHIN_S
        while station.requests("/", port) < reloaded + RELOADS and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreaterEqual(station.requests("/", port), reloaded + RELOADS, "the playlist was reloaded")
        self.assert_tone_on_both_channels(recording, self.expected_db[case.source])
        if case.https:
            self.assert_one_tls_connection(station)
        self.assert_running_without_error_box(run)
        self.assertEqual(run.close(), 0)

    def assert_timestamp_tag_leads(self, segment):
        """A packed-audio segment: an ID3 tag holding the timestamp frame, then ADTS frames."""
        self.assertEqual(segment[:3], b"ID3", segment[:16])
        tag_end = 10 + sum((byte & 0x7F) << (7 * (3 - k)) for k, byte in enumerate(segment[6:10]))
        self.assertIn(b"PRIV", segment[:tag_end])
        self.assertIn(TIMESTAMP_OWNER.encode("ascii"), segment[:tag_end])
        self.assertTrue(segment[tag_end] == 0xFF and segment[tag_end + 1] & 0xF0 == 0xF0,
                        f"no ADTS frame after the tag: {segment[tag_end:tag_end + 8]}")

    def assert_tone_on_both_channels(self, recording, expected_db):
        for channel, level in enumerate(expected_db):
            self.assert_tone(self.hear_after_settling(recording, channel=channel),
                             FREQUENCY, level)

    def assert_one_tls_connection(self, station):
        """One connection carried the open's request, every segment, at least ten, and the
        reloads: one handshake for the whole station."""
        connections = list(station.connections(TLS_PORT).values())
        self.note("https connections, segments each: " + ", ".join(
            str(sum(1 for path in paths if path != "/")) for paths in connections))
        self.assertEqual(len(connections), 1, f"more than one connection: {connections}")
        carried = connections[0]
        self.assertEqual(carried[0], "/", f"the open's request came first: {carried}")
        self.assertGreaterEqual(len([path for path in carried if path != "/"]), RELOADS, str(carried))
        self.assertGreaterEqual(carried.count("/"), RELOADS, str(carried))

if __name__ == "__main__":
    unittest.main()
