"""FFmpeg's own HTTP server as a station on the station port: it streams an MP3 as it is, in real
time and looped, and answers "HTTP/1.1 200 OK" with "Transfer-Encoding: chunked", whatever the
request's version. It serves one listener and then ends, so it is never probed with a connection:
it counts as up once its socket listens."""

import subprocess

from icecast_station import HOST, PORT, StationPort, _port_taken
from processes import BenchError, die_with_parent, stop_process, wait_until


def _listening(port):
    """Whether a socket on 127.0.0.1:port is in the LISTEN state (from /proc, without connecting)."""
    local = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        return any(fields[1] == local and fields[3] == "0A"
                   for fields in (line.split() for line in table.readlines()[1:]))


class FfmpegStation:
    def __init__(self, mp3_path, log_path, name, genre):
        self.mp3_path, self.log_path = mp3_path, log_path
        self.name, self.genre = name, genre
        self._process = None
        self._port = None

    def start(self, timeout=20.0):
        self._port = StationPort().acquire()
        if _port_taken(PORT):
            self.stop()
            raise BenchError(f"{HOST}:{PORT} is taken: another station runs")
        headers = f"icy-name: {self.name}\r\nicy-genre: {self.genre}\r\n"
        with open(self.log_path, "wb") as log:
            self._process = subprocess.Popen(
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", self.mp3_path,
                 "-c", "copy", "-f", "mp3", "-headers", headers, "-listen", "1", f"http://{HOST}:{PORT}/"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        if not wait_until(lambda: self._process.poll() is not None or _listening(PORT), timeout, 0.05) or \
                self._process.poll() is not None:
            self.stop()
            raise BenchError("ffmpeg did not listen; see " + self.log_path)
        return self

    def serving(self):
        """Whether the server still runs (it ends once its one listener has gone)."""
        return self._process is not None and self._process.poll() is None

    def stop(self):
        stop_process(self._process)
        self._process = None
        if self._port:
            self._port.release()
            self._port = None
