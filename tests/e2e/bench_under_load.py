"""Benchmark (prints figures, asserts nothing): how much of a steady tone is lost while the machine
is busy with other work at normal priority.

Each subject plays a 440 Hz tone into the bench's PulseAudio null sink: Zvonlet under Wine playing
an MP3 file, Zvonlet playing a local Icecast station (the same tone), the bare floor program
(bench/output/floor_waveout.cpp with the whole tone queued in one waveOut buffer: the least Wine
itself loses) and mpv natively playing the file. Once a subject is heard the load starts, and 2 s
later a window of the sink's monitor is measured: the milliseconds in which the tone is absent (runs
of at least 3 ms with every sample 40 dB or more below the tone's level). The loads: none, one and
two busy processes per core, and memory plus disk pressure (stress-ng's vm and io workers). Every
load's runs take the subjects in turn, so they share what else the machine does; the machine's load
average is printed beside each row.

The station port is the machine's (see icecast_station.py): a station run that cannot have it
within PORT_WAIT_S is left out and counted.

Run from a Win32 build: cmake --build BUILD --target bench_under_load
(ZVONLET_BENCH_QUICK=1: one run of 10 s windows instead of three of 30 s.
ZVONLET_BENCH_BASELINE_ENGINE=another fmodex.dll, e.g. one built from an earlier commit: adds a
column of the player with that engine playing the file, to compare a change in the same run.)
"""

import contextlib
import os
import signal
import statistics
import subprocess
import time

import capture_analysis
import pulse_sink
import wine_bench
from bench_player import MPV
from icecast_station import IcecastStation, make_tone_mp3
from player_case import DRIVER_EXE, OPEN, PLAY, PLAYER_EXE, STATION, WAIT_MS
from processes import BenchError, die_with_parent, stop_process, wait_until
from wine_prefix import WinePrefix, wine_version

REAL_ENGINE = os.environ.get("ZVONLET_E2E_REAL_ENGINE", "")
FLOOR_WAVEOUT_EXE = os.environ.get("ZVONLET_BENCH_FLOOR_WAVEOUT", "")
BASELINE_ENGINE = os.environ.get("ZVONLET_BENCH_BASELINE_ENGINE", "")
QUICK = os.environ.get("ZVONLET_BENCH_QUICK") == "1"
RUNS = 1 if QUICK else 3
WINDOW_S = 10.0 if QUICK else 30.0
LOAD_LEAD_S = 2.0     # the load runs this long before the window opens
HEARD_WITHIN_S = 30.0
# Every subject's tone outlasts its start, the lead and the window, so no end or loop of it falls
# into the window (an MP3's first and last frames are near silence).
TONE_S = WINDOW_S + LOAD_LEAD_S + 40
LOUD = 0.01
PORT_WAIT_S = 120.0


def loads():
    cores = os.cpu_count()
    return [("none", None),
            ("one busy process per core", ["--cpu", str(cores)]),
            ("two busy processes per core", ["--cpu", str(2 * cores)]),
            ("memory and disk pressure (2 vm + 2 io workers)", ["--vm", "2", "--io", "2"])]


@contextlib.contextmanager
def busy(stressors):
    """stress-ng with these stressors, at normal priority, for as long as the block runs. Its
    workers share its process group, which is ended as a whole; its own timeout ends it should
    the bench die first."""
    if stressors is None:
        yield
        return
    process = subprocess.Popen(["stress-ng", *stressors, "--timeout", f"{int(WINDOW_S + LOAD_LEAD_S + 60)}s",
                                "--quiet"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
    try:
        yield
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        stop_process(process, timeout=10)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)


class Session:
    def __init__(self):
        self.bench = wine_bench.Bench().start()
        try:
            self.sink = pulse_sink.PulseSink(self.bench.work_dir).start()
        except BaseException:
            self.bench.stop()
            raise
        self.driver = wine_bench.Driver(self.bench, DRIVER_EXE)
        self.tone = make_tone_mp3(os.path.join(self.bench.work_dir, "tone.mp3"), seconds=TONE_S)

    def stop(self):
        self.sink.stop()
        self.bench.stop()

    @contextlib.contextmanager
    def zvonlet(self, press, engine=REAL_ENGINE):
        player = wine_bench.Player(self.bench, PLAYER_EXE, engine).start(self.sink.wine_environment())
        try:
            self.driver.one("window")
            press()
            yield
            self.driver.one("close")
            player.exit_code(10)
        finally:
            player.stop()

    def zvonlet_file(self, engine=REAL_ENGINE):
        def press():
            self.driver(["post-click", OPEN], ["dialog-accept", WinePrefix.windows_path(self.tone), WAIT_MS])
            self.driver.one("click", PLAY)
        return self.zvonlet(press, engine)

    @contextlib.contextmanager
    def zvonlet_station(self):
        station = IcecastStation(self.bench.work_dir, tone_seconds=TONE_S).start(port_timeout=PORT_WAIT_S)
        try:
            with self.zvonlet(lambda: self.driver.one("click", STATION)):
                yield
        finally:
            station.stop()

    @contextlib.contextmanager
    def running(self, command, env):
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        try:
            yield
        finally:
            stop_process(process)

    def floor(self):
        environment = self.bench.prefix.environment(None, self.sink.wine_environment())
        return self.running(["wine", FLOOR_WAVEOUT_EXE, "1", str(int(TONE_S * 1000)), str(TONE_S)], environment)

    def mpv(self):
        return self.running([*MPV, self.tone], self.sink.client_environment())

    def subjects(self):
        baseline = [("Zvonlet with the baseline engine, MP3 file", lambda: self.zvonlet_file(BASELINE_ENGINE))]
        return ([("Zvonlet, MP3 file", self.zvonlet_file)] + (baseline if BASELINE_ENGINE else []) +
                [("Zvonlet, station", self.zvonlet_station),
                 ("Wine floor (a tone queued whole on waveOut)", self.floor), ("mpv (native)", self.mpv)])

    def absent_ms(self, name, playing, stressors):
        """One run: the milliseconds of the window in which the tone was absent, and the machine's
        load average as the window opened."""
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"{name}.raw"))
        try:
            with playing():
                if not wait_until(lambda: capture_analysis.onset_s(capture_analysis.load(recording.path), LOUD)
                                  is not None, HEARD_WITHIN_S, 0.1):
                    raise BenchError(f"{name}: nothing heard")
                with busy(stressors):
                    start_s = recording.seconds() + LOAD_LEAD_S
                    wait_until(lambda: recording.seconds() >= start_s, LOAD_LEAD_S + 10, 0.05)
                    load_average = os.getloadavg()[0]
                    if not wait_until(lambda: recording.seconds() >= start_s + WINDOW_S, WINDOW_S + 30, 0.1):
                        raise BenchError(f"{name}: the capture fell behind")
        finally:
            recording.stop()
        return capture_analysis.absent_ms(capture_analysis.load(recording.path, start_s, WINDOW_S)), load_average


def describe(runs):
    """The median and, where it stands out, the worst of the runs measured."""
    measured = [ms for ms in runs if ms is not None]
    if not measured:
        return "-"
    median, worst = statistics.median(measured), max(measured)
    text = f"{median:.1f} ms" + (f" (up to {worst:.0f})" if worst > median + 5 else "")
    return text + (f" [{len(runs) - len(measured)} left out]" if len(measured) < len(runs) else "")


def main():
    for name, path in (("ZVONLET_E2E_PLAYER", PLAYER_EXE), ("ZVONLET_E2E_DRIVER", DRIVER_EXE),
                       ("ZVONLET_E2E_REAL_ENGINE", REAL_ENGINE), ("ZVONLET_BENCH_FLOOR_WAVEOUT", FLOOR_WAVEOUT_EXE),
                       ("ZVONLET_BENCH_BASELINE_ENGINE", BASELINE_ENGINE or REAL_ENGINE)):
        if not os.path.isfile(path):
            raise SystemExit(f"not built or not set: {name}")
    session = Session()
    rows = []
    try:
        subjects = session.subjects()
        for load, stressors in loads():
            runs = {subject: [] for subject, _ in subjects}
            load_averages = []
            for run in range(RUNS):
                # Each run starts with another subject, so none always follows the same one.
                for subject, playing in subjects[run % len(subjects):] + subjects[:run % len(subjects)]:
                    try:
                        lost, load_average = session.absent_ms(f"{load}-{subject}-{run}", playing, stressors)
                    except BenchError as error:
                        print(f"  {load} / {subject} / run {run + 1}: left out ({error})", flush=True)
                        runs[subject].append(None)
                        continue
                    runs[subject].append(lost)
                    load_averages.append(load_average)
                    print(f"  {load} / {subject} / run {run + 1}: {lost:.1f} ms absent "
                          f"(load average {load_average:.1f})", flush=True)
            rows.append((load, runs, load_averages))
    finally:
        session.stop()

    print(f"\nMilliseconds of a 440 Hz tone absent per {WINDOW_S:.0f} s window, median of {RUNS} run(s), the "
          f"worst in brackets where it stands out; {os.cpu_count()} cores, {wine_version()}; the 1-minute load "
          "average (of the whole machine, other work included) as the windows opened:\n")
    names = [subject for subject, _ in subjects]
    print("| load beside the player | " + " | ".join(names) + " | load average |")
    print("|---" * (len(names) + 2) + "|")
    for load, runs, load_averages in rows:
        print(f"| {load} | " + " | ".join(describe(runs[name]) for name in names) +
              f" | {min(load_averages):.1f}-{max(load_averages):.1f} |")
    print("\nEvery run, in ms:")
    for load, runs, _ in rows:
        print(f"  {load}: " + "; ".join(f"{name}: " + ", ".join("-" if ms is None else f"{ms:.1f}" for ms in runs[name])
                                        for name in names))


if __name__ == "__main__":
    main()
