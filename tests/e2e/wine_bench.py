"""The bench the end-to-end tests and scripts/run.sh run the player on: a virtual display, a Wine
prefix of its own with its server, and the programs started in it. Every wait is bounded and every
process is started here and stopped here by its PID.

As a script it serves scripts/run.sh:
    wine_bench.py prefix          makes the first prefix if needed and prints its path
    wine_bench.py play DIST_DIR   runs DIST_DIR/Zvonlet.exe on $DISPLAY, or on Xvfb when there is none
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import uuid

from processes import stop_process
from wine_prefix import WinePrefix
from x_display import XDisplay


class Player:
    """One run of a program (Zvonlet.exe), copied into its own folder on the prefix's C: drive
    (its name ending in folder_suffix), optionally with an engine library beside it."""

    def __init__(self, bench, exe, engine=None, folder_suffix=""):
        self.bench = bench
        self.folder = os.path.join(bench.prefix.drive_c, "zvonlet-e2e", uuid.uuid4().hex[:12] + folder_suffix)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, os.path.basename(exe))
        shutil.copy(exe, self.exe)
        self.shipped_beside = os.path.dirname(os.path.abspath(exe))
        if engine:
            self.add_engine(engine)
        self.log_path = os.path.join(self.folder, "wine.log")
        self.process = None

    def add_engine(self, engine):
        """Puts the engine library beside the program, with the MIDI sound bank that the build
        ships beside the program (linked, not copied: Wine follows the link)."""
        shutil.copy(engine, os.path.join(self.folder, "fmodex.dll"))
        bank = os.path.join(self.shipped_beside, "midi")
        if os.path.isdir(bank):
            os.symlink(bank, os.path.join(self.folder, "midi"))

    def start(self, env=None):
        """Starts it with env added to the Wine environment."""
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["wine", self.exe], cwd=self.folder,
                env=self.bench.prefix.environment(self.bench.display.name, env),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        return self

    def exit_code(self, timeout):
        """The process's exit code, or None when it is still running after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def describe(self):
        """Whether it runs, and the end of Wine's output for it: for failure messages."""
        state = "still running" if self.process.poll() is None else f"exited with {self.process.returncode}"
        try:
            with open(self.log_path, errors="replace") as log:
                output = log.read()[-1500:]
        except OSError:
            output = ""
        return f"{os.path.basename(self.exe)} {state}; its output: {output!r}"

    def stop(self):
        stop_process(self.process, sig=signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)


class DriverError(AssertionError):
    pass


class Driver:
    """Runs zvonlet_driver.exe commands; each call returns the JSON objects it printed."""

    def __init__(self, bench, exe, image="Zvonlet.exe"):
        self.bench = bench
        self.exe = exe
        self.image = image

    def __call__(self, *commands, timeout=60.0):
        args = ["--image", self.image]
        for command in commands:
            if len(args) > 2:
                args.append("--")
            args.extend(str(part) for part in command)
        with tempfile.TemporaryFile() as output:
            try:
                completed = subprocess.run(
                    ["wine", self.exe, *args], env=self.bench.prefix.environment(self.bench.display.name),
                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.DEVNULL, timeout=timeout)
            except subprocess.TimeoutExpired as error:
                raise DriverError(f"driver timed out on {args}") from error
            output.seek(0)
            lines = [json.loads(line) for line in output.read().decode("utf-8").splitlines() if line.strip()]
        errors = [line["error"] for line in lines if "error" in line]
        if completed.returncode != 0 or errors:
            raise DriverError(f"driver {args}: {errors or completed.returncode}")
        return lines

    def one(self, *command, timeout=60.0):
        """Runs one command that prints one line and returns that line."""
        (line,) = self(command, timeout=timeout)
        return line


class Bench:
    """Display, window manager and Wine server for one test session; prefix_base and
    extra_registry choose prefixes set up otherwise than the common ones (see WinePrefix)."""

    def __init__(self, prefix_base=None, extra_registry=""):
        self.prefix_base = prefix_base
        self.extra_registry = extra_registry
        self.work_dir = tempfile.mkdtemp(prefix="zvonlet-e2e-")
        self.prefix = None
        self.display = XDisplay(self.work_dir)

    def start(self):
        try:
            if self.prefix_base:
                self.prefix = WinePrefix.for_session(self.prefix_base, extra_registry=self.extra_registry).ensure()
            else:
                self.prefix = WinePrefix.for_session().ensure()
            self.display.start()
            self.prefix.start_server()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self.prefix:
            self.prefix.stop_server()
            self.prefix.release()
        self.display.stop()
        shutil.rmtree(self.work_dir, ignore_errors=True)


def _sound_server_found():
    try:
        return subprocess.run(["pactl", "info"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=5).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def _play(dist_dir):
    """Runs the player for a user until its window is closed; returns its exit code."""
    dist_dir = os.path.abspath(dist_dir)
    exe = os.path.join(dist_dir, "Zvonlet.exe")
    prefix = WinePrefix.for_session().ensure()
    display = None
    if not os.environ.get("DISPLAY"):
        display = XDisplay(tempfile.mkdtemp(prefix="zvonlet-run-")).start()
        print(f"No DISPLAY: running on a virtual screen (Xvfb {display.name}); nothing will be visible. "
              "Press Ctrl+C to stop.", flush=True)
    if not os.path.isfile(os.path.join(dist_dir, "fmodex.dll")):
        print("No fmodex.dll beside Zvonlet.exe: the window works, but nothing plays.", flush=True)
    elif _sound_server_found():
        print("Sound goes to the PulseAudio server.", flush=True)  # Wine's first choice of driver
    else:
        print("No PulseAudio server found: Wine may find no sound device.", flush=True)
    player = None
    try:
        env = prefix.environment(display.name if display else None)
        player = subprocess.Popen(["wine", exe], cwd=dist_dir, env=env, stdin=subprocess.DEVNULL)
        return player.wait()
    except KeyboardInterrupt:
        return 130
    finally:
        stop_process(player)
        prefix.release()
        if display:
            display.stop()
            shutil.rmtree(display.log_dir, ignore_errors=True)


def main(argv):
    if len(argv) == 2 and argv[1] == "prefix":
        print(WinePrefix().ensure().path)
        return 0
    if len(argv) == 3 and argv[1] == "play":
        return _play(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
