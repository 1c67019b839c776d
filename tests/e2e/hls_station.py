"""A live HLS station on the station port: FFmpeg writes a looped source in real time into a
sliding window of one-second segments (MPEG-TS, fragmented MP4 or packed ADTS) in a folder that
Debian's lighttpd serves, with the live playlist at "/"; with a certificate, lighttpd serves the
folder over https on TLS_PORT as TLS_HOST and the station port redirects there. lighttpd runs in
the foreground from a configuration of the bench's own; it writes its access log only every few
seconds, so what is read from it is waited for."""

import os
import subprocess

from icecast_station import HOST, PORT, TLS_PORT, StationPort, _port_taken
from processes import BenchError, die_with_parent, stop_process, wait_until

PLAYLIST = "live.m3u8"
SEGMENT_SECONDS = 1
WINDOW_SEGMENTS = 5
TLS_HOST = "localhost"  # the name the https station's certificate is for
ENCODE_AAC = ("-c:a", "aac", "-b:a", "128k")
COPY_AUDIO = ("-c:a", "copy")  # for a source already in the codec the station is to carry
# The owner of the ID3 PRIV frame that gives a packed-audio segment's first sample its 33-bit
# MPEG-TS time.
TIMESTAMP_OWNER = "com.apple.streaming.transportStreamTimestamp"


def _hls_muxer(folder, *options):
    return ["-f", "hls", "-hls_time", str(SEGMENT_SECONDS), "-hls_list_size", str(WINDOW_SEGMENTS),
            "-hls_flags", "delete_segments", *options, os.path.join(folder, PLAYLIST)]


def _packed_audio_muxer(folder):
    """FFmpeg's HLS muxer writes MPEG-TS whatever the segments are named, so its segment muxer
    cuts the ADTS stream, each segment behind an ID3 tag with the timestamp frame. FFmpeg writes
    that tag from fixed metadata: every segment's timestamp reads 0 (the frames, not the time,
    are what plays). Its playlist rounds the target duration up to 2 s. Segments stay on disk
    behind the window: a test's minute is a megabyte."""
    return ["-f", "segment", "-segment_time", str(SEGMENT_SECONDS), "-segment_format", "adts",
            "-segment_format_options", "write_id3v2=1", "-metadata", f"id3v2_priv.{TIMESTAMP_OWNER}=" + r"\x00" * 8,
            "-segment_list", os.path.join(folder, PLAYLIST), "-segment_list_type", "m3u8",
            "-segment_list_size", str(WINDOW_SEGMENTS), "-segment_list_flags", "+live",
            os.path.join(folder, "live%d.aac")]


# How FFmpeg writes each kind of segment into a folder.
SEGMENT_MUXERS = {
    "mpegts": _hls_muxer,
    "fmp4": lambda folder: _hls_muxer(folder, "-hls_segment_type", "fmp4"),
    "packed-adts": _packed_audio_muxer,
}


class HlsStation:
    def __init__(self, work_dir, source_path, segment_kind="mpegts", audio=ENCODE_AAC, tls_certificate=None,
                 name=None, held_port=None):
        """source_path is looped into segment_kind (a key of SEGMENT_MUXERS) with FFmpeg's audio
        options audio; tls_certificate is a PEM file of certificate and key for TLS_HOST; name
        tells this station's files from others' in work_dir; held_port, a StationPort the caller
        holds across stations, else the station takes one for its run."""
        self.name = name or segment_kind
        self.folder = os.path.join(work_dir, f"hls-{self.name}")
        self.source_path, self.segment_kind, self.audio = source_path, segment_kind, audio
        self.tls_certificate = tls_certificate
        self._held_port = held_port
        self._port = None
        self._server = None
        self._encoder = None
        self._log = None

    def start(self, timeout=30.0):
        if not self._held_port:
            self._port = StationPort().acquire()
        ports = (PORT, TLS_PORT) if self.tls_certificate else (PORT,)
        for port in ports:
            if _port_taken(port):
                self.stop()
                raise BenchError(f"{HOST}:{port} is taken: another station runs")
        os.makedirs(self.folder, exist_ok=True)
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        self.access_log = os.path.join(self.folder, "access.log")
        config = os.path.join(os.path.dirname(self.folder), f"lighttpd-{self.name}.conf")
        with open(config, "w") as out:
            out.write(self._configuration())
        self._log = log = open(os.path.join(os.path.dirname(self.folder), f"hls-{self.name}.log"), "wb")
        self._server = subprocess.Popen(["lighttpd", "-D", "-f", config], stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log, preexec_fn=die_with_parent)
        self._encoder = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", self.source_path,
             *self.audio, *SEGMENT_MUXERS[self.segment_kind](self.folder)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        # A player is started against a window of a few segments, as listeners come to a station.
        if not wait_until(lambda: self._segments_listed() >= 3 and all(_port_taken(port) for port in ports),
                          timeout, 0.1):
            self.stop()
            raise BenchError("the HLS station did not come up")
        return self

    def _configuration(self):
        """lighttpd's: the folder with the playlist as its index, every request logged with the
        client's and the server's port; with a certificate, https beside, where the station port
        sends every request."""
        modules = ["mod_accesslog"] + (["mod_openssl", "mod_redirect"] if self.tls_certificate else [])
        lines = [f'server.document-root = "{self.folder}"', f'server.bind = "{HOST}"', f"server.port = {PORT}",
                 "server.modules = (" + ", ".join(f'"{module}"' for module in modules) + ")",
                 f'accesslog.filename = "{self.access_log}"',
                 'accesslog.format = "%{remote}p %{local}p \\"%r\\" %>s"',
                 f'index-file.names = ("{PLAYLIST}")',
                 'mimetype.assign = (".m3u8" => "application/vnd.apple.mpegurl", ".ts" => "video/mp2t",'
                 ' ".m4s" => "video/iso.segment", ".mp4" => "video/mp4", ".aac" => "audio/aac")']
        if self.tls_certificate:
            lines += [f'$SERVER["socket"] == "{HOST}:{TLS_PORT}" {{ ssl.engine = "enable"'
                      f' ssl.pemfile = "{self.tls_certificate}" }}',
                      f'$HTTP["scheme"] == "http" {{ url.redirect = ("" => "https://{TLS_HOST}:{TLS_PORT}'
                      '${url.path}${qsa}") }']
        return "\n".join(lines) + "\n"

    def _segments_listed(self):
        try:
            with open(os.path.join(self.folder, PLAYLIST)) as playlist:
                return sum(1 for line in playlist if line.startswith("#EXTINF"))
        except OSError:
            return 0

    def first_listed_segment(self):
        """The bytes of the playlist's first segment now."""
        with open(os.path.join(self.folder, PLAYLIST)) as playlist:
            name = next(line.strip() for line in playlist if line.strip() and not line.startswith("#"))
        with open(os.path.join(self.folder, name), "rb") as segment:
            return segment.read()

    def _logged(self):
        """(client's port, server's port, path) of each request lighttpd has logged so far."""
        try:
            with open(self.access_log, errors="replace") as log:
                lines = [line.split('"') for line in log if line.count('"') >= 2]
        except OSError:
            return []
        logged = []
        for ports, request, _ in (line[:3] for line in lines):
            ports, request = ports.split(), request.split(" ")
            if len(ports) == 2 and len(request) > 1:
                logged.append((int(ports[0]), int(ports[1]), request[1]))
        return logged

    def requests(self, path, port=PORT):
        """How many requests for path lighttpd has logged so far on port."""
        return sum(1 for _, server_port, logged_path in self._logged() if (server_port, logged_path) == (port, path))

    def connections(self, port):
        """The paths requested on port so far, in order, by connection (the client's port)."""
        paths = {}
        for client_port, server_port, path in self._logged():
            if server_port == port:
                paths.setdefault(client_port, []).append(path)
        return paths

    def stop(self):
        for process in (self._encoder, self._server):
            if process:
                stop_process(process)
        self._encoder = self._server = None
        if self._log:
            self._log.close()
            self._log = None
        if self._port:
            self._port.release()
            self._port = None
