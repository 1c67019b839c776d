"""Benchmark (prints figures, asserts nothing): the whole player with our engine under Wine on a live
HLS station (FFmpeg's one-second MPEG-TS segments, lighttpd on the station port).

- Station click to first captured sound against native mpv's launch to first sound on the same
  address into the same sink, the rounds of the two interleaved in one run, medians (the goal:
  no slower than mpv).
- CPU while playing the same ADTS AAC audio (96 kbit/s) as an HLS station and from Icecast, over
  60 s each, the runs of the two interleaved, medians: the player's process and with its Wine
  server, their ratio (the goal: HLS at most 1.1 times Icecast), and the player's busiest threads
  in each (Wine names no threads, so they are told apart by their order of creation).

Run from a Win32 build: cmake --build BUILD --target bench_hls_station
(ZVONLET_BENCH_SECONDS changes the measured time, 60 s by default.)
"""

import os
import statistics
import time

from bench_display_cpu import measure, thread_run_ns
from bench_player import (REAL_ENGINE, CaptureClock, Session, describe_rounds, first_sound_after, median_ms,
                          player_share, wait_for_silence)
from hls_station import COPY_AUDIO, HlsStation
from icecast_station import HOST, PORT, IcecastStation, make_tone_adts
from player_case import DRIVER_EXE, PLAYER_EXE, STATION, STOP
from processes import BenchError

MEASURE_S = float(os.environ.get("ZVONLET_BENCH_SECONDS", "60"))
SETTLE_S = 3.0  # past the open, the first segments and the output's start
ROUNDS = 7
RUNS = 3
BUSIEST_THREADS = 5
HLS_GOAL = 1.1


def press_rounds(session, station_url):
    """ROUNDS of a Station press and of an mpv launch on station_url, interleaved, each from
    silence: the seconds to first sound of each (None when none came)."""
    player = session.start_player()
    recording = session.sink.record(os.path.join(session.bench.work_dir, "latency-hls.raw"))
    clock = CaptureClock(recording)
    zvonlet, mpv = [], []
    try:
        for _ in range(ROUNDS):
            wait_for_silence(recording)
            zvonlet.append(first_sound_after(recording, clock, session.timed_click(STATION)))
            session.driver.one("click", STOP)
            wait_for_silence(recording)
            mpv.append(session.one_mpv_launch(station_url, recording, clock))
        session.close(player)
    finally:
        clock.stop()
        recording.stop()
        player.stop()
    return zvonlet, mpv


def cpu_playing(session, make_station, name):
    """The player's CPU shares and its threads' CPU seconds over MEASURE_S of playing the station,
    and whether it was heard in them."""
    station = make_station().start()
    player = None
    recording = session.sink.record(os.path.join(session.bench.work_dir, f"cpu-{name}.raw"))
    try:
        player = session.start_player()
        clock = CaptureClock(recording)
        try:
            heard_at = first_sound_after(recording, clock, session.timed_click(STATION))
        finally:
            clock.stop()
        if heard_at is None:
            raise BenchError(f"no sound from the {name} station")
        time.sleep(SETTLE_S)
        start_s = recording.seconds()
        threads_before = thread_run_ns(player.process.pid)
        shares = measure(session.pids(player.process.pid, wine=True), MEASURE_S)
        threads_after = thread_run_ns(player.process.pid)
        heard = session.heard(recording.stop(), start_s)
        session.close(player)
    finally:
        recording.stop()
        if player:
            player.stop()
        station.stop()
    threads = {tid: (threads_after[tid] - threads_before.get(tid, 0)) / 1e9 / MEASURE_S for tid in threads_after}
    return shares, threads, heard


def print_presses(zvonlet, mpv):
    print(f"\nStation press to first sound on a live HLS station, {ROUNDS} rounds each, interleaved:")
    print(describe_rounds("Zvonlet under Wine (Station click)", zvonlet))
    print(describe_rounds("mpv natively (launch)", mpv))
    ours, theirs = median_ms(zvonlet), median_ms(mpv)
    if ours is None or theirs is None:
        print("  goal, no slower than mpv: not measured (no sound)")
        return
    print(f"  Zvonlet/mpv {ours / theirs:.2f} (goal, no slower than mpv: {'met' if ours <= theirs else 'not met'})")


def busiest(thread_runs):
    """The threads' median shares, by their order of creation (the thread ids' order) in each run."""
    ranked = [[share for _, share in sorted(run.items())] for run in thread_runs]
    count = min(len(run) for run in ranked)
    return [statistics.median(run[k] for run in ranked) for k in range(count)]


def print_cpu(runs):
    print(f"\nShare of one core while playing the same AAC audio (96 kbit/s), {MEASURE_S:.0f} s, "
          f"median of {RUNS} runs each, interleaved:")
    names = ("program", "wineserver", "Xvfb", "pulseaudio")
    print(f"{'':26}" + "".join(f"{name:>12}" for name in names) + f"{'player':>12}  heard")
    totals = {}
    for label, results in runs.items():
        shares = {name: statistics.median(run[0].get(name, 0) for run in results) for name in names}
        totals[label] = statistics.median(player_share(run[0]) for run in results)
        programs = statistics.median(run[0].get("program", 0) for run in results)
        totals[label + " program"] = programs
        print(f"{label:26}" + "".join(f"{shares[name] * 100:11.2f}%" for name in names) +
              f"{totals[label] * 100:11.2f}%  {'yes' if all(run[2] for run in results) else 'no'}")
    print("(player: the program plus its Wine server)")
    for what, key in (("player", ""), ("program alone", " program")):
        hls, icecast = totals["HLS" + key], totals["Icecast" + key]
        if icecast > 0:
            ratio = hls / icecast
            print(f"  HLS / Icecast, {what}: {ratio:.2f} (goal at most {HLS_GOAL}: "
                  f"{'met' if ratio <= HLS_GOAL else 'not met'})")
    print(f"\nThe player's threads in order of creation, share of one core (median), the {BUSIEST_THREADS} "
          "busiest of each:")
    for label, results in runs.items():
        shares = busiest([run[1] for run in results])
        top = sorted(range(len(shares)), key=lambda k: -shares[k])[:BUSIEST_THREADS]
        print(f"  {label:10}" + "   ".join(f"#{k + 1}: {shares[k] * 100:.2f}%" for k in top) +
              f"   ({len(shares)} threads)")


def main():
    for name, path in (("ZVONLET_E2E_PLAYER", PLAYER_EXE), ("ZVONLET_E2E_DRIVER", DRIVER_EXE),
                       ("ZVONLET_E2E_REAL_ENGINE", REAL_ENGINE)):
        if not os.path.isfile(path):
            raise SystemExit(f"not built or not set: {name}")
    session = Session()
    try:
        work = session.bench.work_dir
        audio = make_tone_adts(os.path.join(work, "bench-tone.aac"), seconds=20)
        hls = lambda: HlsStation(work, audio, audio=COPY_AUDIO)
        station = hls().start()
        try:
            zvonlet, mpv = press_rounds(session, f"http://{HOST}:{PORT}/")
        finally:
            station.stop()
        stations = {"HLS": hls,
                    "Icecast": lambda: IcecastStation(work, aac_content_type="audio/aac", aac_file=audio)}
        runs = {label: [] for label in stations}
        for _ in range(RUNS):
            for label, make_station in stations.items():
                runs[label].append(cpu_playing(session, make_station, label))
    finally:
        session.stop()
    print(f"\nWhole player on a live HLS station, {os.cpu_count()} cores (nproc)")
    print_presses(zvonlet, mpv)
    print_cpu(runs)


if __name__ == "__main__":
    main()
