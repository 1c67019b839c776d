"""https stations with our engine, through Schannel (Wine's runs over the host's GnuTLS): the
Station address answers with a PLS whose entry is the local Icecast's mount over https on
localhost, served with a certificate from an authority the test makes. With that authority trusted
in the prefix the station plays with its title and tone; with the authority not trusted, or with
the certificate for another name, the player refuses the station as it does any it cannot open:
the window answers again within the engine's open bound with empty tags, no error box, nothing
heard, no listener on the mount. The authority leaves the prefix's trust store after each case."""

import os
import time
import unittest

from icecast_station import MOUNT, TLS_PORT
from player_case import STATION, TITLE
from real_engine_case import StationCase, level_db
from test_station import decoded_level_db
from tls_authority import PrefixTrust, TestAuthority

NAME, GENRE = "Звонлет ФМ", "Джаз"
STATION_TITLE = NAME + " " * 8 + GENRE
FREQUENCY, SLIDER_VOLUME = 440, 0.5
NO_TAGS_TITLE = " " * 8  # a failed open leaves the tag records empty
# The engine gives up opening a station after 5 s; the window must answer again soon after.
ANSWERS_AGAIN_MS = 9000
HTTPS_MOUNT = f"https://localhost:{TLS_PORT}{MOUNT}"


class TlsStationTest(StationCase):
    station_name, station_genre, station_frequency = NAME, GENRE, FREQUENCY
    station_front_page = ("listen.pls", (f"[playlist]\r\nNumberOfEntries=1\r\nFile1={HTTPS_MOUNT}\r\n"
                                         "Title1=Mount\r\nVersion=2\r\n").encode("ascii"))

    @classmethod
    def station_tls_certificate(cls):
        cls.authority = TestAuthority(os.path.join(cls.bench.work_dir, "authority"))
        cls.certificates = {name: cls.authority.issue(name) for name in ("localhost", "other.example")}
        return cls.certificates["localhost"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.trust = PrefixTrust(cls.bench.prefix, cls.authority)
            cls.expected_db = decoded_level_db(cls.station.tone_path) + level_db(1.0, SLIDER_VOLUME)
        except BaseException:
            super().tearDownClass()
            raise

    def cases(self):
        """(what the station shows, the name its certificate is for, whether the prefix trusts the
        authority, whether the station plays)."""
        return [
            ("a trusted certificate for localhost", "localhost", True, True),
            ("a certificate from an authority not trusted", "localhost", False, False),
            ("a trusted certificate for another name", "other.example", True, False),
        ]

    def test_https_station_plays_only_with_a_trusted_certificate_for_its_host(self):
        for name, certificate_name, trusted, plays in self.cases():
            with self.subTest(name):
                self.serve_certificate_for(certificate_name)
                self.assertFalse(self.trust.trusted(), "the authority is trusted before the case trusts it")
                if trusted:
                    self.trust.add()
                run = recording = None
                try:
                    run = self.start_real_player()
                    recording = self.record(f"capture-{certificate_name}-{trusted}.raw")
                    if plays:
                        self.check_plays(run, recording)
                    else:
                        self.check_refused(run, recording, name)
                finally:
                    # Before the next case: its player must find the trust store as that case sets it.
                    for started in (recording, run):
                        if started:
                            started.stop()
                    self.trust.remove()
                self.assertFalse(self.trust.trusted(), "the authority is still trusted after its removal")

    def serve_certificate_for(self, name):
        """Restarts the station with the certificate for name, unless it serves that one already."""
        if self.station.tls_certificate != self.certificates[name]:
            self.station.go_down()
            self.station.tls_certificate = self.certificates[name]
            self.station.come_back(FREQUENCY)

    def check_plays(self, run, recording):
        self.press_station(run, STATION_TITLE)
        self.one_listener()  # the mount's, over https: the playlist's connection has ended
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, self.expected_db)
        self.assertEqual(run.close(), 0)
        self.assert_no_listeners()

    def check_refused(self, run, recording, name):
        self.assertNotEqual(run.text(TITLE), NO_TAGS_TITLE, "the title reads as a failed open already")
        pressed = time.monotonic()
        self.driver.one("post-click", STATION)
        self.assertEqual(run.wait_text(TITLE, NO_TAGS_TITLE, ANSWERS_AGAIN_MS), NO_TAGS_TITLE,
                         f"no answer within {ANSWERS_AGAIN_MS} ms; {run.player.describe()}")
        self.note(f"{name}: refused {time.monotonic() - pressed:.2f} s after the press")
        self.assertIsNone(run.player.process.poll(), run.player.describe())
        self.assertEqual([window for window in self.driver(["top-level"])
                          if window.get("visible") and window.get("class") == "#32770"], [])
        self.assert_silence(self.hear_after_settling(recording, 2.0))
        self.assertEqual(self.station.listener_ids(), [])
        self.assertEqual(run.close(), 0)


if __name__ == "__main__":
    unittest.main()
