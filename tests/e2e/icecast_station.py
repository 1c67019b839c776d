"""A radio station for the bench: Debian's icecast2 on 127.0.0.1 answering GET / with its one mount,
fed by ezstream looping a generated tone MP3, with a stream name and genre (Cyrillic allowed) and
the file's artist and title as StreamTitle; or fed by FFmpeg looping a tone in ADTS AAC, sent
under a Content-Type the station names, with the same name and genre (and no StreamTitle).

icecast2 refuses to run as root; it drops to the Debian-made user icecast2 itself (<changeowner>),
so its log folder belongs to that user.
"""

import base64
import fcntl
import json
import os
import pwd
import shutil
import socket
import subprocess
import urllib.request
import xml.etree.ElementTree
from xml.sax.saxutils import escape

from processes import BenchError, die_with_parent, stop_process, wait_until
from wine_prefix import CACHE_DIR

HOST = "127.0.0.1"
PORT = 8000
TLS_PORT = 8443  # served beside PORT, by whoever holds PORT's lock, when the station has a certificate
MOUNT = "/mount.mp3"
SOURCE_PASSWORD = "zvonlet-source"
# Sessions running at the same time share the one station port: whoever serves on it holds this.
PORT_LOCK = os.path.join(CACHE_DIR, "station-port.lock")

ICECAST_CONFIG = """<icecast>
  <location>bench</location>
  <admin>bench@localhost</admin>
  <hostname>{host}</hostname>
  <limits>
    <clients>32</clients><sources>2</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>{password}</source-password>
    <admin-user>admin</admin-user><admin-password>{password}</admin-password>
  </authentication>
  <listen-socket><port>{port}</port><bind-address>{host}</bind-address></listen-socket>{tls_socket}
  <mount type="normal"><mount-name>{mount}</mount-name><charset>UTF-8</charset></mount>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>{log_dir}</logdir>
    <webroot>{web_root}</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
    <alias source="/" destination="{front}"/>{tls_certificate}
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security>
    <chroot>0</chroot>
    <changeowner><user>icecast2</user><group>icecast</group></changeowner>
  </security>
</icecast>
"""

EZSTREAM_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<ezstream>
  <servers><server>
    <protocol>HTTP</protocol><hostname>{host}</hostname><port>{port}</port>
    <password>{password}</password><tls>None</tls>
  </server></servers>
  <streams><stream>
    <mountpoint>{mount}</mountpoint><format>MP3</format>
    <stream_name>{name}</stream_name><stream_genre>{genre}</stream_genre>
    <stream_description>{description}</stream_description>
  </stream></streams>
  <intakes><intake>
    <type>file</type><filename>{file}</filename><stream_once>No</stream_once>
  </intake></intakes>
</ezstream>
"""


def _tone_wav(path, frequency, seconds, amplitude):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds), "sine",
                    str(frequency), "vol", str(amplitude)], check=True, timeout=60)
    return path


def make_tone_mp3(path, frequency=440, seconds=10, amplitude=0.5, artist="", title=""):
    """An MP3 of a steady sine (stereo, 44.1 kHz, 128 kbit/s) with ID3 artist and title."""
    wav = _tone_wav(path + ".wav", frequency, seconds, amplitude)
    subprocess.run(["lame", "--quiet", "-b", "128", "--id3v2-only", "--id3v2-utf16", "--ta", artist, "--tt", title,
                    wav, path], check=True, timeout=60)
    os.unlink(wav)
    return path


def make_tone_adts(path, frequency=440, seconds=10, amplitude=0.5):
    """An ADTS AAC-LC file of a steady sine (stereo, 44.1 kHz, 96 kbit/s): what AAC stations send."""
    wav = _tone_wav(path + ".wav", frequency, seconds, amplitude)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "96k", "-f", "adts",
                    path], check=True, timeout=60)
    os.unlink(wav)
    return path


class IcecastStation:
    def __init__(self, work_dir, name="Звонлет ФМ", genre="Джаз", description="bench station",
                 artist="Исполнитель", title="Песня", frequency=440, front_page=None,
                 aac_content_type=None, aac_file=None, tls_certificate=None, tone_seconds=10):
        """front_page: (file name, bytes) that GET / serves instead of the mount, as a station's
        playlist link; the server tells its Content-Type from the name's extension.
        aac_content_type: the station streams ADTS AAC under this Content-Type instead of MP3;
        aac_file: the ADTS file it loops then, instead of a tone of frequency.
        tls_certificate: a PEM file of a server certificate and its key; with it the server also
        answers https on TLS_PORT.
        tone_seconds: the length of the tone the source loops (at each loop an MP3 is near silence
        for a few frames)."""
        self.work_dir = work_dir
        self.front_page = front_page
        self.dir = os.path.join(work_dir, "icecast")
        self.name, self.genre, self.description = name, genre, description
        self.artist, self.title, self.frequency = artist, title, frequency
        self.aac_content_type, self.aac_file = aac_content_type, aac_file
        self.tone_seconds = tone_seconds
        self.tls_certificate = tls_certificate
        self.tone_path = None  # the MP3 or ADTS file the source loops, once started
        self._server = None
        self._source = None
        self._port = None

    @property
    def url(self):
        return f"http://{HOST}:{PORT}/"

    def start(self, timeout=20.0, port_timeout=600.0):
        """port_timeout: how long to wait for another session to free the station port."""
        self._port = StationPort().acquire(port_timeout)
        for port in (PORT, TLS_PORT) if self.tls_certificate else (PORT,):
            if _port_taken(port):
                self.stop()
                raise BenchError(f"{HOST}:{port} is taken: another station runs")
        self._launch(timeout)
        return self

    def go_down(self):
        """Stops the server and its source; the port stays this station's."""
        stop_process(self._source)
        stop_process(self._server)
        self._source = self._server = None

    def come_back(self, frequency, timeout=20.0):
        """Starts the server and its source again where they were, the source looping a tone of
        frequency now: a listener that hears it is on a new connection."""
        self.frequency = frequency
        self._launch(timeout)

    def _launch(self, timeout):
        log_dir = os.path.join(self.dir, "log")
        os.makedirs(log_dir, exist_ok=True)
        user = pwd.getpwnam("icecast2")
        shutil.chown(log_dir, user.pw_uid, user.pw_gid)
        # The server reads and writes here after it dropped to its own user.
        os.chmod(self.work_dir, os.stat(self.work_dir).st_mode | 0o711)
        os.chmod(self.dir, 0o755)
        web_root, front = self._web_root()
        config = os.path.join(self.dir, "icecast.xml")
        with open(config, "w") as out:
            out.write(ICECAST_CONFIG.format(host=HOST, port=PORT, mount=MOUNT, password=SOURCE_PASSWORD,
                                            log_dir=log_dir, web_root=web_root, front=front,
                                            **self._tls_settings()))
        with open(os.path.join(self.dir, "icecast.out"), "wb") as log:
            self._server = subprocess.Popen(["icecast2", "-c", config], stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log, preexec_fn=die_with_parent)
        if not wait_until(lambda: self._ended("icecast2") or self.status() is not None, timeout, 0.1):
            self.stop()
            raise BenchError("icecast2 did not answer; see " + self.dir)

        self._source = self._start_aac_source() if self.aac_content_type else self._start_mp3_source()
        if not wait_until(lambda: self._ended("source") or self.source() is not None, timeout, 0.1):
            self.stop()
            raise BenchError("the station's mount did not come up; see " + self.dir)

    def _start_mp3_source(self):
        tone = self.tone_path = make_tone_mp3(os.path.join(self.dir, "tone.mp3"), self.frequency,
                                              self.tone_seconds, artist=self.artist, title=self.title)
        source_config = os.path.join(self.dir, "ezstream.xml")
        with open(source_config, "w", encoding="utf-8") as out:
            out.write(EZSTREAM_CONFIG.format(host=HOST, port=PORT, mount=MOUNT, password=SOURCE_PASSWORD,
                                             name=escape(self.name), genre=escape(self.genre),
                                             description=escape(self.description), file=escape(tone)))
        os.chmod(source_config, 0o600)  # ezstream refuses a configuration others may read
        with open(os.path.join(self.dir, "ezstream.out"), "wb") as log:
            return subprocess.Popen(["ezstream", "-c", source_config], stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=log, preexec_fn=die_with_parent)

    def _start_aac_source(self):
        """FFmpeg as the source client: the ADTS frames go out as they are, in real time, looped."""
        tone = self.tone_path = self.aac_file or make_tone_adts(os.path.join(self.dir, "tone.aac"), self.frequency,
                                                                self.tone_seconds)
        with open(os.path.join(self.dir, "ffmpeg-source.out"), "wb") as log:
            return subprocess.Popen(
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", tone, "-c", "copy",
                 "-f", "adts", "-content_type", self.aac_content_type, "-ice_name", self.name,
                 "-ice_genre", self.genre, "-ice_description", self.description,
                 f"icecast://source:{SOURCE_PASSWORD}@{HOST}:{PORT}{MOUNT}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)

    def _tls_settings(self):
        """The listen socket and certificate path of https, or nothing without a certificate."""
        if not self.tls_certificate:
            return {"tls_socket": "", "tls_certificate": ""}
        return {"tls_socket": f"\n  <listen-socket><port>{TLS_PORT}</port><bind-address>{HOST}</bind-address>"
                              "<ssl>1</ssl></listen-socket>",
                "tls_certificate": f"\n    <ssl-certificate>{escape(self.tls_certificate)}</ssl-certificate>"}

    def _web_root(self):
        """The server's web folder and what GET / serves: Debian's folder and the mount, or a copy
        with the front page added and that page."""
        if not self.front_page:
            return "/usr/share/icecast2/web", MOUNT
        name, content = self.front_page
        web_root = os.path.join(self.dir, "web")
        shutil.copytree("/usr/share/icecast2/web", web_root, dirs_exist_ok=True)
        with open(os.path.join(web_root, name), "wb") as out:
            out.write(content)
        os.chmod(web_root, 0o755)
        return web_root, "/" + name

    def _ended(self, which):
        process = self._server if which == "icecast2" else self._source
        if process.poll() is not None:
            raise BenchError(f"{which} ended at start; see {self.dir}")
        return False

    def status(self):
        """Icecast's status document, or None while it does not answer."""
        try:
            with urllib.request.urlopen(f"http://{HOST}:{PORT}/status-json.xsl", timeout=2) as response:
                return json.loads(response.read().decode("utf-8", "replace"))
        except (OSError, ValueError):
            return None

    def source(self):
        """The mount's entry in the status, or None while nothing streams to it."""
        sources = ((self.status() or {}).get("icestats") or {}).get("source")
        for entry in sources if isinstance(sources, list) else [sources] if sources else []:
            if entry.get("listenurl", "").endswith(MOUNT):
                return entry
        return None

    def listeners(self):
        return int((self.source() or {}).get("listeners", 0))

    def listener_ids(self):
        """The ids of the mount's connected listeners (each connection has its own, so a new one
        tells itself from an old one), or None while the server does not answer."""
        request = urllib.request.Request(f"http://{HOST}:{PORT}/admin/listclients?mount={MOUNT}")
        credentials = base64.b64encode(f"admin:{SOURCE_PASSWORD}".encode()).decode()
        request.add_header("Authorization", "Basic " + credentials)
        try:
            with urllib.request.urlopen(request, timeout=2) as response:
                document = xml.etree.ElementTree.fromstring(response.read())
        except (OSError, xml.etree.ElementTree.ParseError):
            return None
        return sorted(int(listener.findtext("ID")) for listener in document.iter("listener"))

    def stop(self):
        stop_process(self._source)
        stop_process(self._server)
        self._source = self._server = None
        if self._port:
            self._port.release()
            self._port = None


class StationPort:
    """The right to serve on HOST:PORT, held by one session at a time (across processes)."""

    def __init__(self):
        self._lock = None

    def acquire(self, timeout=600.0):
        os.makedirs(os.path.dirname(PORT_LOCK), exist_ok=True)
        lock = open(PORT_LOCK, "w")

        def taken():
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
        if not wait_until(taken, timeout, 0.2):
            lock.close()
            raise BenchError(f"another session held {HOST}:{PORT} for {timeout:.0f} s")
        self._lock = lock
        return self

    def release(self):
        if self._lock:
            self._lock.close()
            self._lock = None


def _port_taken(port):
    with socket.socket() as probe:
        return probe.connect_ex((HOST, port)) == 0
