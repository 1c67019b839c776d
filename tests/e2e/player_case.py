"""What the end-to-end tests share: one bench per test class, players started in it with or without
the recording engine, the engine's script and call log, and the control ids."""

import os
import re
import struct
import time
import unittest

import wine_bench
from processes import wait_until
from wine_prefix import WinePrefix

PLAYER_EXE = os.environ.get("ZVONLET_E2E_PLAYER", "")
DRIVER_EXE = os.environ.get("ZVONLET_E2E_DRIVER", "")
RECORDING_ENGINE = os.environ.get("ZVONLET_E2E_ENGINE", "")

WAIT_S = 10.0       # for anything the player should do at once
WAIT_MS = "10000"   # the same, for the driver

OPEN, STOP, PLAY, PAUSE, STATION, VOLUME_UP, VOLUME_DOWN = 2, 3, 1, 4, 7, 11, 12
SLIDER, TITLE, POSITION, VOLUME_LABEL, SPECTRUM_CELL = 5, 6, 9, 10, 100
POLLING = ("FMOD_Channel_GetSpectrum", "FMOD_Channel_GetPosition")


def title_line(head, tail):
    """What the title label shows for two tags: the head, eight spaces, the tail."""
    return head + " " * 8 + tail


# The title from tag records that were never filled: no engine, or an open that failed.
EMPTY_TAGS_TITLE = title_line("", "")


def float32(value):
    """value rounded to a 32-bit float, as a Python float."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def float32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


class EngineCall:
    """One recorded call: FMOD_System_Init(7, 1, 0, null) -> name and argument strings."""

    _argument = re.compile(r'\s*("[^"]*"|[^,]*)\s*(?:,|$)')

    def __init__(self, line):
        self.line = line
        self.name, _, rest = line.partition("(")
        inner = rest[:-1] if rest.endswith(")") else rest
        self.args = [match.group(1) for match in self._argument.finditer(inner) if match.group(0)]

    def __repr__(self):
        return self.line

    def __eq__(self, other):
        return self.line == (other.line if isinstance(other, EngineCall) else other)


class EngineScript:
    """What the recording engine writes back, as the text file it reads before every call."""

    def __init__(self, path):
        self.path = path
        self.settings = {}
        self._stamp = 0

    def set(self, **settings):
        """Changes settings (None removes one) and writes the file at once, whole (renamed into
        place, so the engine never reads half of it)."""
        for key, value in settings.items():
            if value is None:
                self.settings.pop(key, None)
            else:
                self.settings[key] = value
        lines = []
        for key, value in self.settings.items():
            if key == "tags":
                lines += [f"tag {index} {data.hex() if data is not None else '-'}" for index, data in value.items()]
            elif isinstance(value, (list, tuple)):
                lines.append(" ".join([key, *(repr(float32(v)) if key == "spectrum" else str(v) for v in value)]))
            else:
                lines.append(f"{key} {repr(float32(value)) if key == 'volume' else value}")
        with open(self.path + ".new", "w") as script:
            script.write("\n".join(lines) + "\n")
        # The engine notices a change by the file's time: make each write's time a new one, also
        # when two writes fall into one tick of the file system's clock.
        self._stamp = max(time.time_ns(), self._stamp + 1000)
        os.utime(self.path + ".new", ns=(self._stamp, self._stamp))
        os.replace(self.path + ".new", self.path)


class PlayerRun:
    """A started player with its driver; with the recording engine also its script and calls."""

    def __init__(self, bench, driver, engine, folder_suffix=""):
        self.player = wine_bench.Player(bench, PLAYER_EXE, RECORDING_ENGINE if engine else None, folder_suffix)
        self.log_path = os.path.join(self.player.folder, "engine-calls.log")
        self.script = EngineScript(os.path.join(self.player.folder, "engine-script.txt"))
        self.driver = driver
        self._seen = 0

    def start(self, **script):
        self.script.set(**script)
        self.player.start({
            "ZVONLET_TEST_ENGINE_LOG": WinePrefix.windows_path(self.log_path),
            "ZVONLET_TEST_ENGINE_SCRIPT": WinePrefix.windows_path(self.script.path),
        })
        try:
            self.driver.one("window")  # waits until the window is there
        except wine_bench.DriverError as error:
            windows = self.driver(["top-level"])
            raise wine_bench.DriverError(f"{error}; {self.player.describe()}; top-level windows: {windows}") from error
        return self

    def calls(self):
        """Every engine call so far, in order."""
        try:
            with open(self.log_path, "rb") as log:
                text = log.read().decode("latin-1")
        except FileNotFoundError:
            return []
        return [EngineCall(line) for line in text.split("\n")[:-1]]

    def commands(self, calls=None):
        """The calls other than the polling after every event."""
        return [call for call in (self.calls() if calls is None else calls) if call.name not in POLLING]

    def new_commands(self, until, timeout=WAIT_S):
        """Waits until the non-polling calls since the last new_commands satisfy until(calls), then
        returns those calls and moves past them. With until=None: waits for nothing more."""
        snapshot = []

        def ready():
            snapshot[:] = self.calls()
            return until is None or until(self.commands(snapshot[self._seen:]))
        wait_until(ready, timeout)
        fresh = self.commands(snapshot[self._seen:])
        self._seen = len(snapshot)
        return fresh

    def mark(self):
        """Skips every call made so far."""
        self._seen = len(self.calls())

    def text(self, control):
        return self.driver.one("text", control)["text"]

    def wait_text(self, control, text, timeout_ms=WAIT_MS):
        return self.driver.one("wait-text", control, text, timeout_ms)["text"]

    def slider_position(self):
        return self.driver.one("slider", SLIDER)["pos"]

    def wait_slider(self, position, timeout_ms=WAIT_MS):
        return self.driver.one("wait-slider", SLIDER, position, timeout_ms)["pos"]

    def open_file(self, windows_path):
        self.driver(["post-click", OPEN], ["dialog-accept", windows_path, WAIT_MS])

    def close(self):
        """Asks the window to close; returns the exit code, None if it did not end in time."""
        self.driver.one("close")
        return self.player.exit_code(WAIT_S)

    def stop(self):
        self.player.stop()


class PlayerCase(unittest.TestCase):
    """Starts one bench for the test class; each test starts its own players. A class that needs
    its prefixes set up otherwise names their base path and the registry lines that differ."""

    prefix_base = None
    extra_registry = ""

    @classmethod
    def setUpClass(cls):
        missing = [name for name, path in (("ZVONLET_E2E_PLAYER", PLAYER_EXE), ("ZVONLET_E2E_DRIVER", DRIVER_EXE),
                                           ("ZVONLET_E2E_ENGINE", RECORDING_ENGINE)) if not os.path.isfile(path)]
        if missing:
            raise RuntimeError(f"not built or not set: {', '.join(missing)}")
        cls.bench = wine_bench.Bench(cls.prefix_base, cls.extra_registry).start()
        cls.driver = wine_bench.Driver(cls.bench, DRIVER_EXE)

    @classmethod
    def tearDownClass(cls):
        cls.bench.stop()

    def start_player(self, engine=True, **script):
        """A running player, stopped after the test; engine=False runs it with no engine library."""
        run = PlayerRun(self.bench, self.driver, engine)
        self.addCleanup(run.stop)
        return run.start(**script)

    def make_file(self, name, content=b""):
        """A file in the bench's work folder; returns its Windows path (Z:...)."""
        path = os.path.join(self.bench.work_dir, name)
        with open(path, "wb") as made:
            made.write(content)
        return WinePrefix.windows_path(path)
