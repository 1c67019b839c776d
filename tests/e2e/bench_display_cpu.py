"""Benchmark (prints figures, asserts nothing): the CPU the player's 35 ms display costs under Wine.

Over the same time each, the share of one core used by the program, the Wine server and Xvfb in:
the bench with nothing running; a window whose 35 ms timer does nothing (the baseline); Zvonlet
with no engine library (empty bars every tick); and Zvonlet with the recording engine whose
spectrum and position change ten times a second. The cost of one tick is measured in-process
elsewhere; this is what the whole display costs the machine.

Run from a Win32 build: cmake --build BUILD --target bench_display_cpu
(ZVONLET_BENCH_SECONDS changes the measured time, 20 s by default).
"""

import os
import time

import player_case
import wine_bench
from wine_prefix import WinePrefix, wine_version

MEASURE_S = float(os.environ.get("ZVONLET_BENCH_SECONDS", "20"))
SETTLE_S = 2.0
IDLE_TIMER_EXE = os.environ.get("ZVONLET_E2E_IDLE_TIMER", "")


def thread_run_ns(pid):
    """The nanoseconds each live thread of a process has run so far, by thread id."""
    times = {}
    task = f"/proc/{pid}/task"
    try:
        tids = os.listdir(task)
    except (FileNotFoundError, ProcessLookupError):
        return times
    for tid in tids:
        try:
            with open(f"{task}/{tid}/schedstat") as schedstat:
                times[int(tid)] = int(schedstat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue  # the thread has just ended
    return times


class CpuClock:
    """The CPU time of one process from now on, to the nanosecond (user and system time come in
    10 ms ticks, and over 20 s an idle window uses nine). It sums its threads' run times, read at
    every poll, so a thread that ends counts up to its last read and one that starts counts
    whole."""

    def __init__(self, pid):
        self.pid = pid
        self.start = thread_run_ns(pid)
        self.latest = dict(self.start)
        self.alive = bool(self.start)

    def poll(self):
        read = thread_run_ns(self.pid)
        self.alive = self.alive and bool(read)
        self.latest.update(read)

    def seconds(self):
        return sum(ns - self.start.get(tid, 0) for tid, ns in self.latest.items()) / 1e9


def measure(pids, seconds, while_measuring=None):
    """Share of one core per named PID over seconds of wall time, for the processes that lived
    throughout."""
    clocks = {name: CpuClock(pid) for name, pid in pids.items() if pid}
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if while_measuring:
            while_measuring()
        time.sleep(0.1)
        for clock in clocks.values():
            clock.poll()
    elapsed = time.monotonic() - start
    return {name: clock.seconds() / elapsed for name, clock in clocks.items() if clock.alive}


def spectrum_at(step):
    return [((k + step) % 60 - 2) / 800.0 for k in range(512)]


def run_program(bench, label, exe, image, engine=None, changing=False):
    """Runs one program, measures it after it settled, closes it; returns a row of figures."""
    player = wine_bench.Player(bench, exe, engine)
    script = player_case.EngineScript(os.path.join(player.folder, "engine-script.txt"))
    log = os.path.join(player.folder, "engine-calls.log")
    script.set(system=1, spectrum=spectrum_at(0), position=0)
    player.start({"ZVONLET_TEST_ENGINE_LOG": WinePrefix.windows_path(log),
                  "ZVONLET_TEST_ENGINE_SCRIPT": WinePrefix.windows_path(script.path)})
    steps = iter(range(1, 1 << 30))

    def change():
        step = next(steps)
        script.set(spectrum=spectrum_at(step), position=step * 100)
    try:
        program = wine_bench.Driver(bench, player_case.DRIVER_EXE, image)
        program.one("window")
        time.sleep(SETTLE_S)
        polls_before = engine_polls(log)
        shares = measure({"program": player.process.pid, "wineserver": bench.prefix.server_pid,
                          "Xvfb": bench.display.server_pid}, MEASURE_S, change if changing else None)
        polls = (engine_polls(log) - polls_before) / MEASURE_S if engine else None
        program.one("close")
        player.exit_code(10)
    finally:
        player.stop()
    return label, shares, polls


def engine_polls(log_path):
    """GetSpectrum calls in the engine's log so far: one per round of the player's loop."""
    try:
        with open(log_path, "rb") as log:
            return log.read().count(b"FMOD_Channel_GetSpectrum(")
    except FileNotFoundError:
        return 0


def main():
    bench = wine_bench.Bench().start()
    server_is_ours = bench.prefix.server_pid is not None
    try:
        rows = [("bench, nothing running",
                 measure({"wineserver": bench.prefix.server_pid, "Xvfb": bench.display.server_pid}, MEASURE_S), None),
                run_program(bench, "idle 35 ms timer (baseline)", IDLE_TIMER_EXE, "zvonlet_idle_timer.exe"),
                run_program(bench, "Zvonlet, no engine library", player_case.PLAYER_EXE, "Zvonlet.exe"),
                run_program(bench, "Zvonlet, spectrum changing 10/s", player_case.PLAYER_EXE, "Zvonlet.exe",
                            engine=player_case.RECORDING_ENGINE, changing=True)]
    finally:
        bench.stop()

    print(f"\nShare of one core over {MEASURE_S:.0f} s each; {os.cpu_count()} cores; {wine_version()}")
    names = ("program", "wineserver", "Xvfb")
    print(f"{'':34}" + "".join(f"{name:>12}" for name in names) + f"{'total':>12}{'polls/s':>12}")
    for label, shares, polls in rows:
        cells = [f"{shares[name] * 100:11.2f}%" if name in shares else f"{'-':>12}" for name in names]
        total = f"{sum(shares.values()) * 100:11.2f}%"
        print(f"{label:34}" + "".join(cells) + total + (f"{polls:12.1f}" if polls is not None else ""))
    if not server_is_ours:
        print("(the Wine server was already running for this prefix, so its share is not shown)")


if __name__ == "__main__":
    main()
