"""A live HLS station on the station port: FFmpeg encodes a looped tone in real time into a
sliding window of one-second segments (MPEG-TS or fragmented MP4) in a folder that Debian's
lighttpd serves, with the live playlist at "/". lighttpd runs in the foreground from a
configuration of the bench's own; it writes its access log only every few seconds, so what is
read from it is waited for."""

import os
import subprocess

from icecast_station import HOST, PORT, StationPort, _port_taken
from processes import BenchError, die_with_parent, stop_process, wait_until

PLAYLIST = "live.m3u8"
SEGMENT_SECONDS = 1
WINDOW_SEGMENTS = 5


class HlsStation:
    def __init__(self, work_dir, tone_path, segment_type="mpegts", copy_aac=False):
        """copy_aac: tone_path is ADTS AAC, segmented as it is rather than encoded again (the same
        audio as an Icecast station looping that file)."""
        self.folder = os.path.join(work_dir, f"hls-{segment_type}")
        self.tone_path, self.segment_type = tone_path, segment_type
        self.codec = ["-c:a", "copy"] if copy_aac else ["-c:a", "aac", "-b:a", "128k"]
        self._port = None
        self._server = None
        self._encoder = None

    def start(self, timeout=30.0):
        self._port = StationPort().acquire()
        if _port_taken(PORT):
            self.stop()
            raise BenchError(f"{HOST}:{PORT} is taken: another station runs")
        os.makedirs(self.folder, exist_ok=True)
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        self.access_log = os.path.join(self.folder, "access.log")
        config = os.path.join(os.path.dirname(self.folder), f"lighttpd-{self.segment_type}.conf")
        with open(config, "w") as out:
            out.write(f'server.document-root = "{self.folder}"\nserver.bind = "{HOST}"\nserver.port = {PORT}\n'
                      'server.modules = ("mod_accesslog")\n'
                      f'accesslog.filename = "{self.access_log}"\n'
                      f'index-file.names = ("{PLAYLIST}")\n'
                      'mimetype.assign = (".m3u8" => "application/vnd.apple.mpegurl", ".ts" => "video/mp2t",'
                      ' ".m4s" => "video/iso.segment", ".mp4" => "video/mp4")\n')
        log = open(os.path.join(os.path.dirname(self.folder), f"hls-{self.segment_type}.log"), "wb")
        self._server = subprocess.Popen(["lighttpd", "-D", "-f", config], stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log, preexec_fn=die_with_parent)
        kind = ["-hls_segment_type", "fmp4"] if self.segment_type == "fmp4" else []
        self._encoder = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", self.tone_path,
             *self.codec, "-f", "hls", "-hls_time", str(SEGMENT_SECONDS),
             "-hls_list_size", str(WINDOW_SEGMENTS), "-hls_flags", "delete_segments", *kind,
             os.path.join(self.folder, PLAYLIST)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        # A player is started against a window of a few segments, as listeners come to a station.
        if not wait_until(lambda: self._segments_listed() >= 3 and _port_taken(PORT), timeout, 0.1):
            self.stop()
            raise BenchError("the HLS station did not come up")
        return self

    def _segments_listed(self):
        try:
            with open(os.path.join(self.folder, PLAYLIST)) as playlist:
                return sum(1 for line in playlist if line.startswith("#EXTINF"))
        except OSError:
            return 0

    def requests(self, path):
        """How many requests for path lighttpd has logged so far."""
        try:
            with open(self.access_log, errors="replace") as log:
                lines = [line.split('"')[1].split(" ") for line in log if line.count('"') >= 2]
        except OSError:
            return 0
        return sum(1 for line in lines if len(line) > 1 and line[1] == path)

    def stop(self):
        for process in (self._encoder, self._server):
            if process:
                stop_process(process)
        self._encoder = self._server = None
        if self._port:
            self._port.release()
            self._port = None
