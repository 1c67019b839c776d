"""A virtual X display for the bench: Xvfb (unix socket only) with the openbox window manager, which
Wine's dialogs and shutdown are much faster under, and screenshots of it."""

import os
import socket
import subprocess

from processes import BenchError, die_with_parent, stop_process, wait_until

# Virtual displays are looked for from here up, away from the numbers desktops use.
FIRST_DISPLAY = 20


class XDisplay:
    """Xvfb on the first free display number from FIRST_DISPLAY, with openbox managing its windows."""

    def __init__(self, log_dir, size="1280x1024x24"):
        self.log_dir = log_dir
        self.size = size
        self.name = None
        self._xvfb = None
        self._wm = None

    def start(self, timeout=15.0):
        for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 100):
            if not (os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}")):
                if self._start_server(number, timeout):
                    break
        else:
            raise BenchError("no free X display number")
        with open(os.path.join(self.log_dir, "openbox.log"), "wb") as log:
            self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        preexec_fn=die_with_parent)
        if not wait_until(self._window_manager_running, timeout, 0.05):
            self.stop()
            raise BenchError("openbox did not start on " + self.name + ": " + self._log_tail("openbox.log"))
        return self

    def _start_server(self, number, timeout):
        """Xvfb on :number; False when another server took that number first."""
        with open(os.path.join(self.log_dir, "xvfb.log"), "wb") as log:
            self._xvfb = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        socket_path = f"/tmp/.X11-unix/X{number}"

        def ours():
            # Another session may have started a server on this number just before: its socket
            # answers too, until ours gives up. The lock file names the server that holds it.
            try:
                with open(f"/tmp/.X{number}-lock") as lock:
                    return int(lock.read().strip()) == self._xvfb.pid
            except (OSError, ValueError):
                return False

        def listening():
            if self._xvfb.poll() is not None:
                return True
            with socket.socket(socket.AF_UNIX) as probe:
                try:
                    probe.connect(socket_path)
                    return ours()
                except OSError:
                    return False
        if not wait_until(listening, timeout, 0.02) or self._xvfb.poll() is not None:
            stop_process(self._xvfb)
            self._xvfb = None
            return False
        self.name = f":{number}"
        return True

    def _log_tail(self, name):
        try:
            with open(os.path.join(self.log_dir, name), errors="replace") as log:
                return log.read()[-1000:]
        except OSError:
            return ""

    def _window_manager_running(self):
        result = subprocess.run(["xprop", "-display", self.name, "-root", "_NET_SUPPORTING_WM_CHECK"],
                                capture_output=True, text=True, timeout=10)
        return "window id" in result.stdout

    @property
    def server_pid(self):
        return self._xvfb.pid if self._xvfb else None

    def stop(self):
        stop_process(self._wm)
        stop_process(self._xvfb)
        self._wm = self._xvfb = None

    def screenshot(self, x, y, width, height):
        """The screen's pixels in the rectangle as rows of (r, g, b) tuples."""
        result = subprocess.run(
            ["import", "-display", self.name, "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
             "+repage", "-depth", "8", "ppm:-"], capture_output=True, timeout=30, check=True)
        return parse_ppm(result.stdout)


def parse_ppm(data):
    """Rows of (r, g, b) tuples from a binary PPM (P6, 8-bit)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise BenchError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position:position + width * height * 3]
    return [[tuple(pixels[(row * width + column) * 3:(row * width + column) * 3 + 3]) for column in range(width)]
            for row in range(height)]
