"""Benchmark (prints figures, asserts nothing): the whole player with our engine under Wine.

- CPU share of one core over 20 s of playing one MP3 with the display running: Zvonlet (its process
  and its Wine server; Xvfb and the sound server beside) against mpg123's and mpv's command-line
  players, native, to the same PulseAudio null sink; and Zvonlet with nothing playing, with and
  without the engine, and a Wine program playing one long waveOut buffer, to tell the display's,
  the engine's and Wine's sound output's shares apart.
- Play click to first captured sound, and Station click to first captured sound from a local
  Icecast and from a loopback server that answers at once: from just before the driver's BM_CLICK
  to the first loud sample at the sink's monitor.
- Peak memory (VmHWM) of the player's process while playing.

Run from a Win32 build: cmake --build BUILD --target bench_player
(ZVONLET_BENCH_SECONDS changes the measured time, 20 s by default.)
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
from player_case import DRIVER_EXE, OPEN, PLAY, PLAYER_EXE, STATION, STOP, WAIT_MS
from processes import BenchError, stop_process, wait_until
from pulse_sink import RATE
from wine_prefix import wine_version

REAL_ENGINE = os.environ.get("ZVONLET_E2E_REAL_ENGINE", "")
WAVE_TONE_EXE = os.environ.get("ZVONLET_E2E_WAVE_TONE", "")
MEASURE_S = float(os.environ.get("ZVONLET_BENCH_SECONDS", "20"))
SETTLE_S = 2.0
ROUNDS = 5
LOUD = 0.01       # a sample above this is sound (the tracks play at a quarter of full scale)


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
        self.track_windows = "Z:" + self.track.replace("/", "\\")

    def stop(self):
        self.sink.stop()
        self.bench.stop()

    def start_player(self, engine=REAL_ENGINE):
        player = wine_bench.Player(self.bench, PLAYER_EXE, engine).start(self.sink.wine_environment())
        self.driver.one("window")
        return player

    def open_track(self):
        self.driver(["post-click", OPEN], ["dialog-accept", self.track_windows, WAIT_MS])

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

    def cpu_of_zvonlet(self, label, playing=False, engine=REAL_ENGINE):
        player = self.start_player(engine)
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"cpu-zvonlet-{playing}.raw"))
        try:
            if playing:
                self.open_track()
                self.driver.one("click", PLAY)
            time.sleep(SETTLE_S)
            start_s = recording.seconds()
            shares = measure(self.pids(player.process.pid, wine=True), MEASURE_S)
            memory = memory_kb(player.process.pid)
            heard = self.heard(recording.stop(), start_s)
            self.close(player)
        finally:
            recording.stop()
            player.stop()
        return label, shares, memory, heard

    def cpu_of_native(self, label, command):
        recording = self.sink.record(os.path.join(self.bench.work_dir, f"cpu-{command[0]}.raw"))
        process = subprocess.Popen([*command, self.track], env=self.sink.client_environment(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shares, memory, heard = self.measure_until_stopped(process, recording, wine=False)
        return label, shares, memory, heard

    def measure_until_stopped(self, process, recording, wine):
        """CPU shares, memory and what was heard of a playing process, which is stopped after."""
        try:
            time.sleep(SETTLE_S)
            start_s = recording.seconds()
            shares = measure(self.pids(process.pid, wine=wine), MEASURE_S)
            memory = memory_kb(process.pid)
            heard = self.heard(recording.stop(), start_s)
        finally:
            stop_process(process)
            recording.stop()
        return shares, memory, heard

    def cpu_of_wave_out(self):
        """A Wine program that plays one long waveOut buffer: what Wine's sound output costs by itself."""
        recording = self.sink.record(os.path.join(self.bench.work_dir, "cpu-wave-tone.raw"))
        seconds = MEASURE_S + SETTLE_S + 5
        process = subprocess.Popen(["wine", WAVE_TONE_EXE, "440", "0.25", str(seconds)],
                                   env=self.bench.prefix.environment(None, self.sink.wine_environment()),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shares, memory, heard = self.measure_until_stopped(process, recording, wine=True)
        return "waveOut alone (one buffer)", shares, memory, heard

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


def describe_rounds(label, rounds):
    heard = [latency for latency in rounds if latency is not None]
    text = f"{label:38}"
    if heard:
        text += (f"median {statistics.median(heard) * 1000:6.1f} ms   min {min(heard) * 1000:6.1f}   "
                 f"max {max(heard) * 1000:6.1f}   ")
    return text + f"(heard after {len(heard)} of {len(rounds)})"


def main():
    for name, path in (("ZVONLET_E2E_PLAYER", PLAYER_EXE), ("ZVONLET_E2E_DRIVER", DRIVER_EXE),
                       ("ZVONLET_E2E_REAL_ENGINE", REAL_ENGINE), ("ZVONLET_E2E_WAVE_TONE", WAVE_TONE_EXE)):
        if not os.path.isfile(path):
            raise SystemExit(f"not built or not set: {name}")
    session = Session()
    server_is_ours = session.bench.prefix.server_pid is not None
    try:
        cpu_rows = [session.cpu_of_zvonlet("Zvonlet, playing", playing=True),
                    session.cpu_of_native("mpg123 (native)", ["mpg123", "-q", "-o", "pulse"]),
                    session.cpu_of_native("mpv (native)", ["mpv", "--no-config", "--really-quiet", "--no-video",
                                                           "--ao=pulse"]),
                    session.cpu_of_zvonlet("Zvonlet, idle (nothing plays)"),
                    session.cpu_of_zvonlet("Zvonlet, no engine library", engine=None),
                    session.cpu_of_wave_out()]
        play_rounds, play_memory = session.click_to_sound(PLAY, open_track=True)
        station = IcecastStation(session.bench.work_dir).start()
        try:
            station_rounds, station_memory = session.click_to_sound(STATION, open_track=False)
        finally:
            station.stop()
        # Icecast itself sends its burst a quarter to half a second after a listener connects
        # (measured here); a server that answers at once shows what the engine and Wine add.
        with open(session.track, "rb") as track:
            prompt = ScriptedStation(streams_then_drops(track.read(), icecast_head("Bench", "Noise"), "Track",
                                                       seconds=30)).start()
        try:
            prompt_rounds, _ = session.click_to_sound(STATION, open_track=False)
        finally:
            prompt.stop()
    finally:
        session.stop()

    print(f"\nWhole player, {os.cpu_count()} cores (nproc), {wine_version()}")
    print(f"\nShare of one core over {MEASURE_S:.0f} s of playing the same 128 kbit/s MP3 (display running):")
    names = ("program", "wineserver", "Xvfb", "pulseaudio")
    print(f"{'':30}" + "".join(f"{name:>12}" for name in names) + f"{'player':>12}{'peak MiB':>10}  heard")
    totals = {}
    for label, shares, (peak_kb, _), heard in cpu_rows:
        cells = [f"{shares[name] * 100:11.2f}%" if name in shares else f"{'-':>12}" for name in names]
        totals[label] = shares.get("program", 0) + shares.get("wineserver", 0)
        print(f"{label:30}" + "".join(cells) + f"{totals[label] * 100:11.2f}%{peak_kb / 1024:10.1f}  "
              f"{'yes' if heard else 'no'}")
    zvonlet, mpg123, mpv = (totals[label] for label, *_ in cpu_rows[:3])
    print("(player: the program plus, for Wine programs, the Wine server)")
    if mpv > 0 and mpg123 > 0:
        print(f"Zvonlet / mpv: {zvonlet / mpv:.2f}x    Zvonlet / mpg123: {zvonlet / mpg123:.2f}x")
    if not server_is_ours:
        print("(the Wine server was already running for this prefix, so its share is not shown)")

    print(f"\nClick to first captured sound on loopback, {ROUNDS} presses each from silence:")
    print(describe_rounds("Play (an opened MP3)", play_rounds))
    print(describe_rounds("Station (local Icecast)", station_rounds))
    print(describe_rounds("Station (server answering at once)", prompt_rounds))
    print("(to the recorder's write granularity, about 10 ms)")

    print("\nPeak memory of the player's process (VmHWM):")
    print(f"  after {MEASURE_S:.0f} s of playing the MP3:            {cpu_rows[0][2][0] / 1024:7.1f} MiB "
          f"(resident then {cpu_rows[0][2][1] / 1024:.1f} MiB)")
    print(f"  after {ROUNDS} Play presses:                         {play_memory[0] / 1024:7.1f} MiB")
    print(f"  after {ROUNDS} Station presses:                      {station_memory[0] / 1024:7.1f} MiB")


if __name__ == "__main__":
    main()
