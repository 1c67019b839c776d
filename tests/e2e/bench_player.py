"""Benchmark (prints figures, asserts nothing): the whole player with our engine under Wine.

- CPU share of one core over 20 s, the median of 3 runs each, all to the same PulseAudio null sink:
  the floors (a bare window with a 35 ms timer; bare programs from bench/output with a closed
  device, playing through WASAPI with a 50 ms buffer and through waveOut), Zvonlet without an
  engine library, Zvonlet with our engine never played, after Play and Stop, paused and playing one
  MP3, and mpg123's and mpv's command-line players natively; each as the share of the program and,
  for Wine programs, its Wine server, then as the ratios the player aims at. The rows at rest
  (nothing playing) are measured once Wine's start-up save of the registry has passed.
- Play click to first captured sound, and Station click to first captured sound from a local
  Icecast and from a loopback server that answers at once: from just before the driver's BM_CLICK
  to the first loud sample at the sink's monitor. Beside the Station rounds, native mpv opening the
  same address into the same sink, from just before its launch to its first loud sample, and the
  ratio Zvonlet/mpv on each server (the goal: no slower than mpv on either).
- Peak memory (VmHWM) of the player's process while playing.

Run from a Win32 build: cmake --build BUILD --target bench_player
(ZVONLET_BENCH_SECONDS changes the measured time, 20 s by default; ZVONLET_BENCH_MEMORY_ONLY=1
measures only the peak memory while playing the MP3, each run and their median.)
"""

import os
import statistics
import subprocess
import threading
import time

import capture_analysis
import pulse_sink
import wine_bench
from bench_display_cpu import measure
from scripted_station import ScriptedStation, icecast_head, streams_then_drops
from icecast_station import IcecastStation
from player_case import DRIVER_EXE, OPEN, PAUSE, PLAY, PLAYER_EXE, STATION, STOP, WAIT_MS
from processes import BenchError, stop_process, wait_until
from pulse_sink import RATE
from tone_files import make_song_midi
from wine_prefix import wine_version

REAL_ENGINE = os.environ.get("ZVONLET_E2E_REAL_ENGINE", "")
IDLE_TIMER_EXE = os.environ.get("ZVONLET_E2E_IDLE_TIMER", "")
FLOOR_CLOSED_EXE = os.environ.get("ZVONLET_BENCH_FLOOR_CLOSED", "")
FLOOR_WASAPI_EXE = os.environ.get("ZVONLET_BENCH_FLOOR_WASAPI", "")
FLOOR_WAVEOUT_EXE = os.environ.get("ZVONLET_BENCH_FLOOR_WAVEOUT", "")
MEASURE_S = float(os.environ.get("ZVONLET_BENCH_SECONDS", "20"))
MEMORY_ONLY = os.environ.get("ZVONLET_BENCH_MEMORY_ONLY") == "1"
# Longer than the engine's grace before it closes an unused device.
SETTLE_S = 2.0
# A program's first use of the sound devices under Wine rewrites their keys in the registry, and
# the Wine server writes the registry out whole (1.6 MB, tens of ms of its time) at its next
# periodic save, up to 30 s later. A row at rest settles past that save, so that it measures the
# program at rest rather than once-off start-up work that every Wine program with sound does.
AT_REST_SETTLE_S = 32.0
RUNS = 3
ROUNDS = 5
LOUD = 0.01       # a sample above this is sound (the tracks play at a quarter of full scale)
MPV = ["mpv", "--no-config", "--really-quiet", "--no-video", "--ao=pulse"]


def make_track(path, seconds):
    """A music-like MP3 (pink noise and a tone, 128 kbit/s stereo), the bit rate of most stations."""
    wav = path + ".wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds), "pinknoise",
                    "sine", "440", "vol", "0.5"], check=True, timeout=120)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, path], check=True, timeout=120)
    os.unlink(wav)
    return path


def memory_kb(pid):
    """(VmHWM, VmRSS) of a process in KiB."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status.read().splitlines() if ":" in line)
    return int(fields["VmHWM"].split()[0]), int(fields["VmRSS"].split()[0])


class CaptureClock:
    """Wall-clock times of a live capture's samples. A thread notes the file's size with the time;
    a sample was in the file by every note that includes it, so the earliest estimate over the
    notes (t - samples / RATE) is when the capture's first sample arrived, to the recorder's
    write granularity (about 10 ms)."""

    def __init__(self, recording):
        self.recording = recording
        self.notes = []
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._note, daemon=True)
        self._thread.start()

    def _note(self):
        while not self._stopping.wait(0.002):
            self.notes.append((time.time(), os.path.getsize(self.recording.path) // 2))

    def sample_time(self, index, around):
        """The wall-clock time of sample index, from the notes within 2 s of the time around."""
        near = [t - samples / RATE for t, samples in self.notes if abs(t - around) < 2.0 and samples > 0]
        return min(near) + index / RATE

    def sample_at(self, wall_time):
        return int((wall_time - self.sample_time(0, wall_time)) * RATE)

    def stop(self):
        self._stopping.set()
        self._thread.join(5)


def first_sound_after(recording, clock, wall_time, timeout=10.0):
    """Seconds from wall_time to the first loud sample captured after it, or None."""
    first = max(0, clock.sample_at(wall_time))
    found = []

    def sound_arrived():
        samples = capture_analysis.load(recording.path, first / RATE)
        loud = capture_analysis.onset_s(samples, LOUD)
        if loud is not None:
            found.append(first + int(round(loud * RATE)))
        return bool(found)
    if not wait_until(sound_arrived, timeout, 0.05):
        return None
    return clock.sample_time(found[0], wall_time) - wall_time


def wait_for_silence(recording, timeout=10.0):
    """Waits until the last 0.3 s of the capture are quiet."""
    def quiet():
        seconds = recording.seconds()
        last = capture_analysis.load(recording.path, seconds - 0.3) if seconds > 0.3 else None
        return last is not None and capture_analysis.onset_s(last, LOUD) is None
    if not wait_until(quiet, timeout, 0.05):
        raise BenchError("the sink did not go quiet")


class Session:
    def __init__(self):
        self.bench = wine_bench.Bench().start()
        try:
            self.sink = pulse_sink.PulseSink(self.bench.work_dir).start()
        except BaseException:
            self.bench.stop()
            raise
        self.driver = wine_bench.Driver(self.bench, DRIVER_EXE)
        self.track = make_track(os.path.join(self.bench.work_dir, "track.mp3"), MEASURE_S + SETTLE_S + 20)
        self.song = make_song_midi(os.path.join(self.bench.work_dir, "song.mid"), int(MEASURE_S + SETTLE_S + 20))

    def stop(self):
        self.sink.stop()
        self.bench.stop()

    def start_player(self, engine=REAL_ENGINE):
        player = wine_bench.Player(self.bench, PLAYER_EXE, engine).start(self.sink.wine_environment())
        self.driver.one("window")
        return player

    def open_track(self, track=None):
        windows_path = "Z:" + (track or self.track).replace("/", "\\")
        self.driver(["post-click", OPEN], ["dialog-accept", windows_path, WAIT_MS])

    def close(self, player):
        self.driver.one("close")
        player.exit_code(10)
        player.stop()

    def pids(self, program_pid, wine):
        pids = {"program": program_pid, "Xvfb": self.bench.display.server_pid, "pulseaudio": self.sink.server_pid}
        if wine:
            pids["wineserver"] = self.bench.prefix.server_pid
        return pids

    def heard(self, path, start_s):
        samples = capture_analysis.load(path, start_s)
        return len(samples) > 0 and capture_analysis.peak_db(samples) > -40

    def cpu_of_zvonlet(self, state, engine=REAL_ENGINE, track=None):
        """Zvonlet in state: "idle" (never played), "stopped" (after Play and Stop), "paused" or
        "playing" the track (the MP3 unless another is given)."""
        player = self.start_player(engine)
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"cpu-zvonlet-{state}.raw"))
        try:
            if state != "idle":
                self.open_track(track)
                self.driver.one("click", PLAY)
            if state in ("stopped", "paused"):
                time.sleep(1.0)
                self.driver.one("click", STOP if state == "stopped" else PAUSE)
            time.sleep(SETTLE_S if state == "playing" else AT_REST_SETTLE_S)
            start_s = recording.seconds()
            shares = measure(self.pids(player.process.pid, wine=True), MEASURE_S)
            memory = memory_kb(player.process.pid)
            heard = self.heard(recording.stop(), start_s)
            self.close(player)
        finally:
            recording.stop()
            player.stop()
        return shares, memory, heard

    def cpu_of_native(self, command):
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"cpu-{command[0]}.raw"))
        process = subprocess.Popen([*command, self.track], env=self.sink.client_environment(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.measure_until_stopped(process, recording, wine=False)

    def cpu_of_wine_program(self, exe, *args, window=False, settle=SETTLE_S):
        """A bare Wine program (from bench/output, or the idle timer with a window on the display)."""
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"cpu-{os.path.basename(exe)}.raw"))
        display = self.bench.display.name if window else None
        process = subprocess.Popen(["wine", exe, *args],
                                   env=self.bench.prefix.environment(display, self.sink.wine_environment()),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.measure_until_stopped(process, recording, wine=True, settle=settle)

    def measure_until_stopped(self, process, recording, wine, settle=SETTLE_S):
        """CPU shares, memory and what was heard of a playing process, which is stopped after."""
        try:
            time.sleep(settle)
            start_s = recording.seconds()
            shares = measure(self.pids(process.pid, wine=wine), MEASURE_S)
            memory = memory_kb(process.pid)
            heard = self.heard(recording.stop(), start_s)
        finally:
            stop_process(process)
            recording.stop()
        return shares, memory, heard

    def timed_click(self, control):
        """Clicks; returns the wall-clock time just before the click."""
        before = time.time()
        clicked = self.driver.one("timed-click", control)["atUs"] / 1e6
        after = time.time()
        if not before <= clicked <= after:
            raise BenchError(f"the driver's clock ({clicked:.3f}) disagrees with ours ({before:.3f} .. {after:.3f})")
        return clicked

    def click_to_sound(self, control, open_track):
        """ROUNDS presses of control, each from silence: the seconds from each click to its first
        sound (None when none came)."""
        player = self.start_player()
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"latency-{control}.raw"))
        clock = CaptureClock(recording)
        rounds = []
        try:
            if open_track:
                self.open_track()
            for _ in range(ROUNDS):
                wait_for_silence(recording)
                rounds.append(first_sound_after(recording, clock, self.timed_click(control)))
                self.driver.one("click", STOP)
            memory = memory_kb(player.process.pid)
            self.close(player)
        finally:
            clock.stop()
            recording.stop()
            player.stop()
        return rounds, memory

    def launch_to_sound(self, url, name):
        """ROUNDS launches of native mpv on url, each from silence: the seconds from each launch to
        its first sound (None when none came)."""
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"latency-mpv-{name}.raw"))
        clock = CaptureClock(recording)
        rounds = []
        try:
            for _ in range(ROUNDS):
                wait_for_silence(recording)
                rounds.append(self.one_mpv_launch(url, recording, clock))
        finally:
            clock.stop()
            recording.stop()
        return rounds

    def one_mpv_launch(self, url, recording, clock):
        launched = time.time()
        process = subprocess.Popen([*MPV, url], env=self.sink.client_environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return first_sound_after(recording, clock, launched)
        finally:
            stop_process(process)


def describe_rounds(label, rounds):
    heard = [latency for latency in rounds if latency is not None]
    text = f"{label:40}"
    if heard:
        text += (f"median {statistics.median(heard) * 1000:6.1f} ms   min {min(heard) * 1000:6.1f}   "
                 f"max {max(heard) * 1000:6.1f}   ")
    return text + f"(heard after {len(heard)} of {len(rounds)})"


def prompt_station(track_path):
    """A loopback server that answers at once. Icecast itself sends its burst a quarter to half a
    second after a listener connects (measured here); this one shows what the player and Wine add."""
    with open(track_path, "rb") as track:
        return ScriptedStation(streams_then_drops(track.read(), icecast_head("Bench", "Noise"), "Track", seconds=30))


def station_rounds(session):
    """Per server: the rounds of Zvonlet's Station presses and of mpv's launches on the same address,
    and the player's memory after its presses."""
    servers = (("local Icecast", "icecast", lambda: IcecastStation(session.bench.work_dir)),
               ("server answering at once", "prompt", lambda: prompt_station(session.track)))
    rounds = {}
    for label, name, make_station in servers:
        station = make_station().start()
        try:
            zvonlet, memory = session.click_to_sound(STATION, open_track=False)
            mpv = session.launch_to_sound(station.url, name)
        finally:
            station.stop()
        rounds[label] = (zvonlet, mpv, memory)
    return rounds


def cpu_rows(session):
    """(label, runs) in the order printed; the runs of all rows are interleaved, so that a change
    in the machine's load spreads over every row rather than landing on one."""
    seconds = str(MEASURE_S + SETTLE_S + 5)
    at_rest_seconds = str(MEASURE_S + AT_REST_SETTLE_S + 5)
    scenarios = [
        ("bare window, 35 ms timer", lambda: session.cpu_of_wine_program(IDLE_TIMER_EXE, window=True,
                                                                          settle=AT_REST_SETTLE_S)),
        ("bare, device closed", lambda: session.cpu_of_wine_program(FLOOR_CLOSED_EXE, at_rest_seconds,
                                                                     settle=AT_REST_SETTLE_S)),
        ("bare, WASAPI 50 ms, playing", lambda: session.cpu_of_wine_program(FLOOR_WASAPI_EXE, "50", seconds)),
        ("bare, waveOut 4 x 50 ms, playing", lambda: session.cpu_of_wine_program(FLOOR_WAVEOUT_EXE, "4", "50",
                                                                                  seconds)),
        ("Zvonlet, no engine library", lambda: session.cpu_of_zvonlet("idle", engine=None)),
        ("Zvonlet, idle (never played)", lambda: session.cpu_of_zvonlet("idle")),
        ("Zvonlet, after Play and Stop", lambda: session.cpu_of_zvonlet("stopped")),
        ("Zvonlet, paused", lambda: session.cpu_of_zvonlet("paused")),
        ("Zvonlet, playing", lambda: session.cpu_of_zvonlet("playing")),
        ("Zvonlet, playing a MIDI file", lambda: session.cpu_of_zvonlet("playing", track=session.song)),
        ("mpg123 (native)", lambda: session.cpu_of_native(["mpg123", "-q", "-o", "pulse"])),
        ("mpv (native)", lambda: session.cpu_of_native(MPV)),
    ]
    runs = {label: [] for label, _ in scenarios}
    for _ in range(RUNS):
        for label, run in scenarios:
            runs[label].append(run())
    return [(label, runs[label]) for label, _ in scenarios]


def player_share(shares):
    return shares.get("program", 0) + shares.get("wineserver", 0)


def median_row(runs):
    """Per column, the median over the runs; peak memory the highest; heard when every run was."""
    names = {name for shares, _, _ in runs for name in shares}
    shares = {name: statistics.median(run[0].get(name, 0) for run in runs) for name in names}
    return (shares, statistics.median(player_share(run[0]) for run in runs), max(run[1][0] for run in runs),
            all(run[2] for run in runs))


def median_ms(rounds):
    """The median of the rounds that heard sound, in ms; None when none did."""
    heard = [latency for latency in rounds if latency is not None]
    return statistics.median(heard) * 1000 if heard else None


def print_station_against_mpv(stations):
    print("\nStation press to first sound, Zvonlet under Wine against native mpv's launch, medians:")
    print(f"  {'':28}{'Zvonlet':>10}{'mpv':>10}{'Zvonlet/mpv':>13}")
    met = True
    for label, (zvonlet_rounds, mpv_rounds, _) in stations.items():
        zvonlet, mpv = median_ms(zvonlet_rounds), median_ms(mpv_rounds)
        if zvonlet is None or mpv is None:
            print(f"  {label:28}(no sound from {'Zvonlet' if zvonlet is None else 'mpv'})")
            met = False
            continue
        met = met and zvonlet <= mpv
        print(f"  {label:28}{zvonlet:7.0f} ms{mpv:7.0f} ms{zvonlet / mpv:13.2f}")
    print(f"  goal, no slower than mpv on either: {'met' if met else 'not met'}")


def print_goals(totals, play_rounds):
    timer = totals["bare window, 35 ms timer"]
    window = totals["Zvonlet, no engine library"]
    wasapi = totals["bare, WASAPI 50 ms, playing"]
    heard = [latency for latency in play_rounds if latency is not None]
    goals = [("no engine / bare timer", window / timer, 1.3)]
    for label in ("Zvonlet, idle (never played)", "Zvonlet, after Play and Stop", "Zvonlet, paused"):
        goals.append((f"{label[9:]} / no engine", totals[label] / window, 1.15))
    goals.append(("playing / (WASAPI floor + no engine - timer)",
                  totals["Zvonlet, playing"] / (wasapi + window - timer), 1.25))
    print("\nRatios (goal in brackets):")
    for label, ratio, goal in goals:
        print(f"  {label:46} {ratio:6.2f}  (<= {goal:.2f}: {'met' if ratio <= goal else 'not met'})")
    if heard:
        median_ms = statistics.median(heard) * 1000
        print(f"  {'Play click to first sound, median':46} {median_ms:4.0f} ms (<= 60 ms: "
              f"{'met' if median_ms <= 60 else 'not met'})")


def print_playing_memory(session):
    peaks_kb = [session.cpu_of_zvonlet("playing")[1][0] for _ in range(RUNS)]
    print(f"\nPeak memory of the player's process (VmHWM) after {MEASURE_S:.0f} s of playing the MP3:")
    print("  runs: " + "  ".join(f"{peak / 1024:.1f}" for peak in peaks_kb) + " MiB")
    print(f"  median of {RUNS}: {statistics.median(peaks_kb) / 1024:.1f} MiB")


def main():
    for name, path in (("ZVONLET_E2E_PLAYER", PLAYER_EXE), ("ZVONLET_E2E_DRIVER", DRIVER_EXE),
                       ("ZVONLET_E2E_REAL_ENGINE", REAL_ENGINE), ("ZVONLET_E2E_IDLE_TIMER", IDLE_TIMER_EXE),
                       ("ZVONLET_BENCH_FLOOR_CLOSED", FLOOR_CLOSED_EXE),
                       ("ZVONLET_BENCH_FLOOR_WASAPI", FLOOR_WASAPI_EXE),
                       ("ZVONLET_BENCH_FLOOR_WAVEOUT", FLOOR_WAVEOUT_EXE)):
        if not os.path.isfile(path):
            raise SystemExit(f"not built or not set: {name}")
    session = Session()
    if MEMORY_ONLY:
        try:
            print_playing_memory(session)
        finally:
            session.stop()
        return
    server_is_ours = session.bench.prefix.server_pid is not None
    try:
        rows = cpu_rows(session)
        play_rounds, play_memory = session.click_to_sound(PLAY, open_track=True)
        stations = station_rounds(session)
    finally:
        session.stop()

    print(f"\nWhole player, {os.cpu_count()} cores (nproc), {wine_version()}")
    print(f"\nShare of one core over {MEASURE_S:.0f} s, median of {RUNS} runs (display running where there is one):")
    names = ("program", "wineserver", "Xvfb", "pulseaudio")
    print(f"{'':34}" + "".join(f"{name:>12}" for name in names) + f"{'player':>12}{'peak MiB':>10}  heard")
    totals = {}
    for label, runs in rows:
        shares, totals[label], peak_kb, heard = median_row(runs)
        cells = [f"{shares[name] * 100:11.2f}%" if name in shares else f"{'-':>12}" for name in names]
        print(f"{label:34}" + "".join(cells) + f"{totals[label] * 100:11.2f}%{peak_kb / 1024:10.1f}  "
              f"{'yes' if heard else 'no'}")
    print("(player: the program plus, for Wine programs, the Wine server)")
    zvonlet, mpg123, mpv = totals["Zvonlet, playing"], totals["mpg123 (native)"], totals["mpv (native)"]
    if mpv > 0 and mpg123 > 0:
        print(f"Zvonlet / mpv: {zvonlet / mpv:.2f}x    Zvonlet / mpg123: {zvonlet / mpg123:.2f}x")
    midi = totals["Zvonlet, playing a MIDI file"]
    if zvonlet > 0:
        print(f"MIDI / MP3 (synthesis against decoding, same length): {midi / zvonlet:.2f}x "
              f"({(midi - zvonlet) * 100:+.2f} points of a core)")
    if not server_is_ours:
        print("(the Wine server was already running for this prefix, so its share is not shown)")
    print_goals(totals, play_rounds)

    print(f"\nClick (or mpv's launch) to first captured sound on loopback, {ROUNDS} rounds each from silence:")
    print(describe_rounds("Play (an opened MP3)", play_rounds))
    for label, (zvonlet_rounds, mpv_rounds, _) in stations.items():
        print(describe_rounds(f"Station ({label})", zvonlet_rounds))
        print(describe_rounds(f"mpv launch ({label})", mpv_rounds))
    print("(to the recorder's write granularity, about 10 ms)")
    print_station_against_mpv(stations)

    playing_peak = median_row(dict(rows)["Zvonlet, playing"])[2]
    print("\nPeak memory of the player's process (VmHWM):")
    print(f"  after {MEASURE_S:.0f} s of playing the MP3 (highest of {RUNS}):  {playing_peak / 1024:7.1f} MiB")
    print(f"  after {ROUNDS} Play presses:                         {play_memory[0] / 1024:7.1f} MiB")
    station_memory = stations["local Icecast"][2]
    print(f"  after {ROUNDS} Station presses:                      {station_memory[0] / 1024:7.1f} MiB")


if __name__ == "__main__":
    main()
