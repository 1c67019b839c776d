"""https stations with our engine, through Schannel (Wine's runs over the host's GnuTLS): the
Station address answers with a PLS whose entry is the local Icecast's mount over https on
localhost, served with a certificate from an authority the test makes. With that authority trusted
in the prefix the station plays with its title and tone; with the authority not trusted, or with
the certificate for another name, the player refuses the station as it does any it cannot open:
the window answers again within the engine's open bound with empty tags, no error box, nothing
heard, no listener on the mount; so does a system without secur32 or crypt32, which the engine
looks up only then. The authority leaves the prefix's trust store after each case.
A station address that redirects to https plays too, and when that station ends its stream with a
close_notify the sound ends and the player connects again. A server on the https port that breaks
the handshake (garbage, silence, an oversized record and a flood) is refused the same way."""

import os
import ssl
import threading
import unittest

from icecast_station import MOUNT, TLS_PORT, make_tone_mp3
from player_case import EMPTY_TAGS_TITLE, TITLE, WAIT_S
from processes import wait_until
from real_engine_case import (STATION_FREQUENCY as FREQUENCY, STATION_GENRE as GENRE, STATION_NAME as NAME,
                              STATION_TITLE, RealEngineCase, ToneStationCase, mp3_tone_db)
from scripted_station import (ScriptedStation, first_listener_only, icecast_head, never_answers, redirects_to,
                              streams_then_drops)
from tls_authority import PrefixTrust, TestAuthority

HTTPS_MOUNT = f"https://localhost:{TLS_PORT}{MOUNT}"


def check_station_refused(case, run, recording, name):
    """Station pressed on a station the player cannot open: the window answers again in time with
    empty tags, no error box, the player runs on, and nothing is heard."""
    case.assertNotEqual(run.text(TITLE), EMPTY_TAGS_TITLE, "the title reads as a failed open already")
    case.press_station_until_it_answers(run, EMPTY_TAGS_TITLE, name)
    case.assert_running_without_error_box(run)
    case.assert_silence(case.hear_after_settling(recording, 2.0))


class TlsStationTest(ToneStationCase):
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

    def test_an_https_station_is_refused_on_a_system_without_its_tls_libraries(self):
        """Schannel and the certificate checks are looked up on the first https station, so the
        engine loads without them, and the station is refused as any the player cannot open."""
        self.serve_certificate_for("localhost")
        self.trust.add()
        try:
            for dll in ("secur32", "crypt32"):
                with self.subTest(missing=dll):
                    run = self.start_real_player(missing_dlls=[dll])
                    recording = self.record(f"capture-without-{dll}.raw")
                    try:
                        self.check_refused(run, recording, f"without {dll}")
                    finally:
                        recording.stop()
                        run.stop()
        finally:
            self.trust.remove()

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
        check_station_refused(self, run, recording, name)
        self.assertEqual(self.station.listener_ids(), [])
        self.assertEqual(run.close(), 0)


class TlsRedirectTest(RealEngineCase):
    STREAM_S = 6.0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.authority = TestAuthority(os.path.join(cls.bench.work_dir, "authority"))
            cls.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            cls.tls_context.load_cert_chain(cls.authority.issue("localhost"))
            cls.trust = PrefixTrust(cls.bench.prefix, cls.authority)
            cls.mp3 = make_tone_mp3(os.path.join(cls.bench.work_dir, "tone.mp3"), FREQUENCY, seconds=8)
        except BaseException:
            super().tearDownClass()
            raise

    def test_redirect_to_https_plays_and_the_stations_close_notify_ends_the_sound(self):
        ended = threading.Event()
        with open(self.mp3, "rb") as audio:
            streams = streams_then_drops(audio.read(), icecast_head(NAME, GENRE), "Песня", seconds=self.STREAM_S)

        def streams_then_ends(connection):
            streams(connection)
            ended.set()
        station = ScriptedStation(redirects_to(HTTPS_MOUNT), self.tls_context,
                                  first_listener_only(streams_then_ends)).start()
        self.addCleanup(station.stop)
        self.trust.add()
        self.addCleanup(self.trust.remove)
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        self.assert_tone(self.hear_after_settling(recording), FREQUENCY, mp3_tone_db(self.mp3))
        self.assertTrue(ended.wait(self.STREAM_S + WAIT_S), "the station never ended its stream")
        # What the engine had buffered plays out, then silence while it connects again.
        self.assertTrue(wait_until(lambda: self.hear_after_settling(recording, 0.5).silent, WAIT_S, 0),
                        "the sound did not end after the close_notify")
        self.assertTrue(wait_until(lambda: station.tls_accepted >= 2, WAIT_S, 0.1),
                        f"the player did not connect again over https: {station.tls_accepted} handshakes")
        self.assertIsNone(run.player.process.poll(), run.player.describe())
        self.assertEqual(run.close(), 0)


def sends_garbage(connection):
    connection.send(bytes(range(256)) * 64)
    connection.hold_open()


def sends_an_endless_handshake_record(connection):
    """A record header announcing 64 KiB of handshake, more than a TLS record may hold, then bytes
    as fast as the listener takes them."""
    if not connection.send(b"\x16\x03\x03\xff\xff"):
        return
    while connection.send(b"\x00" * 4096):
        pass


class TlsHostileServerTest(RealEngineCase):
    """The station address redirects to https, where the server misbehaves during the handshake."""

    def cases(self):
        return [
            ("answers the handshake with garbage", sends_garbage),
            ("never answers the handshake", never_answers),
            ("sends an endless handshake record", sends_an_endless_handshake_record),
        ]

    def test_a_server_that_breaks_the_handshake_is_refused_in_time(self):
        for name, behaviour in self.cases():
            with self.subTest(name):
                station = ScriptedStation(redirects_to(HTTPS_MOUNT), tls_behaviour=behaviour).start()
                run = recording = None
                try:
                    run = self.start_real_player()
                    recording = self.record(f"capture-{behaviour.__name__}.raw")
                    check_station_refused(self, run, recording, name)
                    self.assertGreaterEqual(station.accepted, 2, "the player never reached the https port")
                    self.assertEqual(run.close(), 0)
                finally:
                    # Before the next case: that one's station needs the ports.
                    for started in (recording, run, station):
                        if started:
                            started.stop()


if __name__ == "__main__":
    unittest.main()
