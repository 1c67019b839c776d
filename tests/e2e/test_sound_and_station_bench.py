"""The peers the scenarios with real sound and radio stand on: a Wine program's waveOut output
reaches the bench's sink and is captured at its frequency and level, and the local station answers
GET / with its stream, its names in Cyrillic and StreamTitle, counting its listeners."""

import os
import socket
import statistics
import subprocess
import unittest

import capture_analysis
import icecast_station
import pulse_sink
from processes import wait_until
from player_case import WAIT_S, PlayerCase

WAVE_TONE_EXE = os.environ.get("ZVONLET_E2E_WAVE_TONE", "")


def read_response(connection, body_bytes):
    data = b""
    while b"\r\n\r\n" not in data or len(data.partition(b"\r\n\r\n")[2]) < body_bytes:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("utf-8").split("\r\n"), body


class SoundBenchTest(PlayerCase):
    def test_a_wine_programs_sine_is_captured_at_its_frequency_and_level(self):
        sink = pulse_sink.PulseSink(self.bench.work_dir).start()
        self.addCleanup(sink.stop)
        recording = sink.record(os.path.join(self.bench.work_dir, "capture.raw"))
        with open(os.path.join(self.bench.work_dir, "wave_tone.log"), "wb") as log:
            played = subprocess.run(["wine", WAVE_TONE_EXE, "440", "0.5", "1.5"],
                                    env=self.bench.prefix.environment(None, sink.wine_environment()),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=60)
        self.assertEqual(played.returncode, 0, "waveOut found no device or did not finish")
        samples = capture_analysis.load(recording.stop())
        onset = capture_analysis.onset_s(samples)
        self.assertIsNotNone(onset, "nothing was captured")
        # Judged over a second of 100 ms windows: a brief dropout of Wine's driver moves no median.
        windows = [capture_analysis.load(recording.path, onset + 0.2 + i / 10, 0.1) for i in range(10)]
        self.assertAlmostEqual(statistics.median(capture_analysis.dominant_frequency(w) for w in windows), 440, delta=2)
        self.assertAlmostEqual(statistics.median(capture_analysis.sine_level_db(w) for w in windows), -6.02, delta=0.3)


class StationBenchTest(PlayerCase):
    def test_get_slash_answers_the_stream_with_names_title_and_one_listener(self):
        station = icecast_station.IcecastStation(self.bench.work_dir).start()
        self.addCleanup(station.stop)
        with socket.create_connection((icecast_station.HOST, icecast_station.PORT), timeout=WAIT_S) as listener:
            listener.sendall(b"GET / HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n")
            headers, body = read_response(listener, 16001 + 256)
            self.assertEqual(headers[0], "HTTP/1.0 200 OK")
            for header in ("Content-Type: audio/mpeg", "icy-name:Звонлет ФМ", "icy-genre:Джаз", "icy-metaint:16000"):
                self.assertIn(header, headers)
            length = body[16000] * 16
            self.assertIn("StreamTitle='Исполнитель - Песня';".encode("utf-8"), body[16001:16001 + length])
            self.assertTrue(wait_until(lambda: station.listeners() == 1, WAIT_S))
        self.assertTrue(wait_until(lambda: station.listeners() == 0, WAIT_S))


if __name__ == "__main__":
    unittest.main()
