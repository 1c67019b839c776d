"""The base of the scenarios with our engine (fmodex.dll from audioengine/) beside the player: a
PulseAudio sink per test class that the player's sound lands in, recorders on it, what the
scenarios read off the running player (position, spectrum bars on screen, open resources), and the
station on the station port with the level its tone is heard at."""

import math
import os
import subprocess
import sys
import time

import capture_analysis
import pulse_sink
import wine_bench
from icecast_station import IcecastStation
from listening import listen
from player_case import PLAY, POSITION, STATION, TITLE, WAIT_S, PlayerCase, PlayerRun, title_line
from processes import wait_until
from wine_prefix import WinePrefix, dlls_missing

REAL_ENGINE = os.environ.get("ZVONLET_E2E_REAL_ENGINE", "")

# Spectrum bars on screen: bar k fills columns 5 + 3k and 6 + 3k of the client area, rows 5 to 59
# from the bottom up.
BAR_LEFT, BAR_TOP, BAR_HEIGHT, BAR_PITCH, BARS = 5, 5, 55, 3, 130
BAR_COLOUR = (2, 128, 253)
SETTLE_S = 0.3  # from a command's return to its sound at the sink: about the output's queue
SLIDER_START_VOLUME = 0.5  # the volume slider starts at half

# The station StationCase serves unless a class names another.
STATION_NAME, STATION_GENRE, STATION_FREQUENCY = "Звонлет ФМ", "Джаз", 440
STATION_TITLE = title_line(STATION_NAME, STATION_GENRE)
# The engine gives up opening a station after 5 s; the window must answer again soon after.
ANSWERS_AGAIN_MS = 9000


def level_db(amplitude, volume):
    """The level a sine of amplitude (of full scale) played at volume reaches at the sink."""
    return 20 * math.log10(amplitude * volume) if amplitude * volume > 0 else -math.inf


def mp3_tone_db(mp3_path):
    """The level an MP3's sine reaches at the sink at the slider's starting volume, from its level
    as a native decoder gives it: the encoder itself takes a few tenths of a dB off a pure tone."""
    raw = mp3_path + ".raw"
    subprocess.run(["sox", mp3_path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", "44100", raw],
                   check=True, timeout=60)
    decoded_db = capture_analysis.sine_level_db(capture_analysis.load(raw, 1.0, 5.0))
    return decoded_db + level_db(1.0, SLIDER_START_VOLUME)


class RealPlayerRun(PlayerRun):
    """Zvonlet.exe with our engine beside it, its sound going to the class's sink."""

    def __init__(self, case, folder_suffix=""):
        super().__init__(case.bench, case.driver, engine=False, folder_suffix=folder_suffix)
        self.player.add_engine(REAL_ENGINE)
        self.case = case

    def start(self, missing_dlls=()):
        environment = self.case.sink.wine_environment()
        self.player.start(dlls_missing(environment, missing_dlls) if missing_dlls else environment)
        try:
            self.driver.one("window")  # waits until the window is there
        except wine_bench.DriverError as error:
            raise wine_bench.DriverError(f"{error}; {self.player.describe()}") from error
        return self

    def play(self, windows_path):
        """Opens the file through the open-file dialog and presses Play."""
        self.open_file(windows_path)
        self.driver.one("click", PLAY)

    def position(self):
        return int(self.text(POSITION))

    def bar_heights(self):
        """The height in pixels of each spectrum bar on screen now."""
        x, y = self.driver.one("window")["clientOrigin"]
        pixels = self.case.bench.display.screenshot(x + BAR_LEFT, y + BAR_TOP, BAR_PITCH * BARS, BAR_HEIGHT)
        return [sum(1 for row in pixels if row[BAR_PITCH * k] == BAR_COLOUR) for k in range(BARS)]

    def resources(self, reads=8, interval_s=0.25):
        """What the player's process holds once settled: Windows handles (from the driver), and from
        Linux its threads, open file descriptors and resident memory, each the least of a few reads
        spread over two seconds. One read may catch a thread, a socket or a buffer on its way out
        (a lookup ending, a connection closing, a stream being freed), which no leak is."""
        figures = []
        for read in range(reads):
            if read:
                time.sleep(interval_s)
            figures.append(self._resources_now())
        return {name: min(figure[name] for figure in figures) for name in figures[0]}

    def _resources_now(self):
        pid = self.player.process.pid  # wine execs the program in place: this is Zvonlet.exe
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status.read().splitlines() if ":" in line)
        return {"handles": self.driver.one("handles")["count"], "threads": int(fields["Threads"]),
                "fds": len(os.listdir(f"/proc/{pid}/fd")), "rss_kb": int(fields["VmRSS"].split()[0])}


class RealEngineCase(PlayerCase):
    """One bench and one sink for the test class; each test starts its own players and recorders."""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(REAL_ENGINE):
            raise RuntimeError("not built or not set: ZVONLET_E2E_REAL_ENGINE")
        super().setUpClass()
        try:
            cls.sink = pulse_sink.PulseSink(cls.bench.work_dir).start()
        except BaseException:
            cls.bench.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sink.stop()
        super().tearDownClass()

    def start_real_player(self, folder_suffix="", missing_dlls=()):
        """A player with our engine, from a dist folder named with folder_suffix; missing_dlls are
        system DLLs its Wine refuses to load."""
        run = RealPlayerRun(self, folder_suffix)
        self.addCleanup(run.stop)
        return run.start(missing_dlls)

    def record(self, name="capture.raw", channels=1):
        recording = self.sink.record(os.path.join(self.bench.work_dir, name), channels)
        self.addCleanup(recording.stop)
        return recording

    def hear_after_settling(self, recording, length_s=1.0, channel=0):
        """The first steady stretch of what plays on the recording's channel once the last
        command has reached the sink."""
        return listen(recording, recording.seconds() + SETTLE_S, length_s, channel=channel)

    def play_and_hear(self, path, title, frequency, level, level_delta=0.5, folder_suffix=""):
        """Plays the file at path in a player of its own (in a folder whose name ends in
        folder_suffix): the title shows title, the tone is heard at frequency and level (within
        level_delta dB), the position advances, and closing exits with 0."""
        run = self.start_real_player(folder_suffix)
        recording = self.record(f"capture-{os.path.basename(path)}.raw")
        run.play(WinePrefix.windows_path(path))
        self.assertEqual(run.wait_text(TITLE, title), title)
        self.assert_tone(self.hear_after_settling(recording), frequency, level, level_delta)
        self.assert_position_advances(run)
        self.assertEqual(run.close(), 0)
        recording.stop()

    def press_station(self, run, title):
        """Presses Station and waits until the title shows title."""
        self.driver.one("click", STATION)
        self.assertEqual(run.wait_text(TITLE, title), title)

    def press_station_until_it_answers(self, run, title, name):
        """Posts a Station press (the window is busy while the engine opens the station) and waits,
        within the engine's open bound, until the title shows title."""
        pressed = time.monotonic()
        self.driver.one("post-click", STATION)
        self.assertEqual(run.wait_text(TITLE, title, ANSWERS_AGAIN_MS), title,
                         f"no answer within {ANSWERS_AGAIN_MS} ms; {run.player.describe()}")
        self.note(f"{name}: the title changed {time.monotonic() - pressed:.2f} s after the press")

    def assert_running_without_error_box(self, run):
        """The player's process runs on and no message box is up."""
        self.assertIsNone(run.player.process.poll(), run.player.describe())
        self.assertEqual([window for window in self.driver(["top-level"])
                          if window.get("visible") and window.get("class") == "#32770"], [])

    def note(self, text):
        """A measured figure, printed for the record (ctest shows it with -V or on failure)."""
        print(f"info {self.id().rsplit('.', 1)[-1]}: {text}", file=sys.stderr, flush=True)

    def assert_tone(self, stretch, frequency, level, level_delta=0.5):
        if not stretch.silent:
            self.note(f"heard {stretch.frequency:.2f} Hz at {stretch.level_db:.2f} dB (expected {level:.2f})")
        self.assertFalse(stretch.silent, f"expected {frequency} Hz at {level:.2f} dB, heard {stretch}")
        self.assertTrue(stretch.steady, f"no steady stretch: {stretch}")
        self.assertAlmostEqual(stretch.frequency, frequency, delta=2, msg=str(stretch))
        self.assertAlmostEqual(stretch.level_db, level, delta=level_delta, msg=str(stretch))

    def assert_silence(self, stretch):
        self.assertTrue(stretch.silent, f"expected silence, heard {stretch}")

    def assert_position_advances(self, run):
        """The position label grows from poll to poll (twice, so one stale read cannot pass)."""
        seen = [run.position()]
        for _ in range(2):
            wait_until(lambda: seen.append(run.position()) or seen[-1] > seen[-2], WAIT_S, 0.05)
            self.assertGreater(seen[-1], seen[-2], f"position label read {seen}")
            seen = [seen[-1]]

    def settled_position(self, run):
        """The position once two reads agree (what the output still held has played out)."""
        seen = [run.position()]
        # Reads at least 0.2 s apart: further than one display tick, so a moving position differs.
        wait_until(lambda: seen.append(run.position()) or seen[-1] == seen[-2], WAIT_S, 0.2)
        self.assertEqual(seen[-1], seen[-2], f"position label kept moving: {seen}")
        return seen[-1]


class StationCase(RealEngineCase):
    """A RealEngineCase with an Icecast2 station on the station port for the whole test class,
    named station_name and station_genre, streaming its tone at station_frequency, its address
    answering with station_front_page when the class sets one; in ADTS AAC under the Content-Type
    station_aac_content_type when the class sets one, else in MP3; also over https when
    station_tls_certificate gives a certificate."""

    station_name, station_genre, station_frequency = STATION_NAME, STATION_GENRE, STATION_FREQUENCY
    station_front_page = None  # (file name, bytes) served at / instead of the mount
    station_aac_content_type = None

    @classmethod
    def station_tls_certificate(cls):
        """The PEM file (certificate and key) the station also serves https with, or None."""
        return None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.station = None
        try:
            cls.station = IcecastStation(cls.bench.work_dir, name=cls.station_name, genre=cls.station_genre,
                                         frequency=cls.station_frequency, front_page=cls.station_front_page,
                                         aac_content_type=cls.station_aac_content_type,
                                         tls_certificate=cls.station_tls_certificate())
            cls.station.start()
        except BaseException:
            if cls.station:
                cls.station.stop()
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.station.stop()
        super().tearDownClass()

    def one_listener(self, other_than=()):
        """Waits until the server has exactly one listener, not one of other_than; returns its id."""
        ids = []

        def settled():
            ids[:] = self.station.listener_ids() or []
            return len(ids) == 1 and ids[0] not in other_than
        wait_until(settled, WAIT_S, 0.1)
        self.assertEqual(len(ids), 1, f"the server's listeners: {ids}")
        self.assertNotIn(ids[0], other_than, "the listener is still the old connection")
        return ids[0]

    def assert_no_listeners(self):
        """Waits until the server has no listener left."""
        self.assertTrue(wait_until(lambda: self.station.listener_ids() == [], WAIT_S, 0.1),
                        f"the station still has listeners {self.station.listener_ids()}")


class ToneStationCase(StationCase):
    """A StationCase streaming MP3, with expected_db: the level its tone reaches at the sink at the
    slider's starting volume."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.expected_db = mp3_tone_db(cls.station.tone_path)
        except BaseException:
            super().tearDownClass()
            raise
