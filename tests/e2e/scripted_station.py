"""Stations of the test's own, served on the station port (127.0.0.1:8000) by a small server in
the test process: every connection gets one behaviour from the table at the end, each what real
stations do, good ones (in Icecast's and in SHOUTcast's style) and broken or hostile ones. It may
also serve TLS_PORT, with a behaviour of its own there: https, or a hostile server that does not
speak TLS. The server holds the port's lock while it runs and stops its threads with a bound."""

import socket
import ssl
import threading
import time

from icecast_station import HOST, PORT, TLS_PORT, StationPort
from processes import BenchError

METAINT = 16000
MP3_BYTES_PER_S = 128000 // 8


def icecast_head(name, genre, metaint=METAINT):
    """A good Icecast-style response head: its names in UTF-8, as the bench's Icecast sends them."""
    return ("HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\n"
            f"icy-br:128\r\nicy-genre:{genre}\r\nicy-name:{name}\r\nicy-pub:0\r\n"
            f"icy-metaint:{metaint}\r\n\r\n").encode("utf-8")


def shoutcast_head(name, genre, metaint=8192):
    """A good SHOUTcast v1 response head in its order, its names in Windows-1251 as Russian
    stations set them."""
    return ("ICY 200 OK\r\nicy-notice1:<BR>This stream requires Winamp<BR>\r\n"
            "icy-notice2:SHOUTcast Distributed Network Audio Server/Linux v1.9.8<BR>\r\n"
            f"icy-name:{name}\r\nicy-genre:{genre}\r\nicy-url:http://127.0.0.1\r\ncontent-type:audio/mpeg\r\n"
            f"icy-pub:0\r\nicy-metaint:{metaint}\r\nicy-br:128\r\n\r\n").encode("cp1251")


class IcyFramer:
    """Cuts audio into icy-metaint blocks with a metadata block (StreamTitle) after each."""

    def __init__(self, title, metaint=METAINT):
        text = f"StreamTitle='{title}';".encode("utf-8")
        padded = text + b"\0" * (-len(text) % 16)
        self.metadata = bytes([len(padded) // 16]) + padded
        self.metaint = metaint
        self.until_metadata = metaint

    def frame(self, audio):
        out = bytearray()
        while audio:
            part, audio = audio[:self.until_metadata], audio[self.until_metadata:]
            out += part
            self.until_metadata -= len(part)
            if self.until_metadata == 0:
                out += self.metadata
                self.until_metadata = self.metaint
        return bytes(out)


class Connection:
    """One accepted listener, as a behaviour sees it."""

    def __init__(self, sock, stopping):
        self.sock = sock
        self.stopping = stopping
        self.request = b""

    def read_request(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.request and time.monotonic() < deadline and not self.stopping.is_set():
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                break
            self.request += chunk

    def send(self, data):
        """False once the listener went away or the server stops."""
        if self.stopping.is_set():
            return False
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def pause(self, seconds):
        """Waits; False when the server stops meanwhile."""
        return not self.stopping.wait(seconds)

    def end(self):
        """Closes the connection as a server that is done: over TLS with a close_notify first."""
        try:
            if isinstance(self.sock, ssl.SSLSocket):
                # Sends the close_notify, then gives up waiting for the listener's own.
                self.sock.unwrap()
        except (OSError, ValueError):
            pass
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def hold_open(self):
        """Keeps the connection open, reading and dropping whatever comes, until the listener
        closes it or the server stops."""
        while not self.stopping.is_set():
            try:
                if not self.sock.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return


class ScriptedStation:
    """Serves behaviour(connection) to every listener on HOST:PORT until stop(); given tls_behaviour,
    also tls_behaviour(connection) to every listener on HOST:TLS_PORT, after a handshake with
    tls_context when there is one."""

    def __init__(self, behaviour, tls_context=None, tls_behaviour=None):
        self.behaviour = behaviour
        self.tls_context, self.tls_behaviour = tls_context, tls_behaviour
        self.stopping = threading.Event()
        self.served = threading.Event()  # set when a behaviour has run to its end
        self.accepted = 0
        self.tls_accepted = 0  # connections on TLS_PORT whose handshake succeeded
        self._port = None
        self._listeners = []
        self._threads = []
        self._sockets = []
        self._lock = threading.Lock()

    @property
    def url(self):
        return f"http://{HOST}:{PORT}/"

    def start(self):
        self._port = StationPort().acquire()
        for port in (PORT, TLS_PORT) if self.tls_behaviour else (PORT,):
            try:
                listener = socket.socket()
                self._listeners.append(listener)
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind((HOST, port))
                listener.listen(8)
                listener.settimeout(0.1)
            except OSError as error:
                self.stop()
                raise BenchError(f"cannot serve on {HOST}:{port}: {error}") from error
            self._spawn(self._accept_loop, listener, port == TLS_PORT)
        return self

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        with self._lock:
            self._threads.append(thread)
        thread.start()

    def _accept_loop(self, listener, tls):
        while not self.stopping.is_set():
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            sock.settimeout(0.1)
            with self._lock:
                self._sockets.append(sock)
                self.accepted += 1
            secure = tls and self.tls_context
            self._spawn(self._serve_tls if secure else self._serve, sock, self.tls_behaviour if tls else self.behaviour)

    def _serve_tls(self, sock, behaviour):
        """The handshake, bounded, then behaviour; a listener that refuses the certificate ends it."""
        try:
            sock.settimeout(5.0)
            secure = self.tls_context.wrap_socket(sock, server_side=True)
            secure.settimeout(0.1)
        except (OSError, ssl.SSLError):
            sock.close()
            return
        with self._lock:
            self._sockets.append(secure)
            self.tls_accepted += 1
        self._serve(secure, behaviour)

    def _serve(self, sock, behaviour):
        try:
            behaviour(Connection(sock, self.stopping))
        finally:
            self.served.set()
            try:
                sock.close()
            except OSError:
                pass

    def stop(self, timeout=5.0):
        self.stopping.set()
        for listener in self._listeners:
            listener.close()
        with self._lock:
            sockets, threads = list(self._sockets), list(self._threads)
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        deadline = time.monotonic() + timeout
        for thread in threads:
            thread.join(max(0.0, deadline - time.monotonic()))
        if self._port:
            self._port.release()
            self._port = None
        if any(thread.is_alive() for thread in threads):
            raise BenchError("the station's threads did not end")


# The behaviours. Each gets the connection once the listener connected.

def answers_garbage(connection):
    connection.read_request()
    connection.send(bytes(range(256)) * 64 + b"\r\n\r\n")
    connection.hold_open()


def never_answers(connection):
    connection.hold_open()


def trickles_its_headers(connection, byte_every_s=0.04):
    """A good response, one byte at a time: its headers alone take longer than a listener should
    wait for them."""
    connection.read_request()
    for byte in icecast_head("Медленная станция", "Тишина"):
        if not (connection.send(bytes([byte])) and connection.pause(byte_every_s)):
            return
    connection.hold_open()


def sends_a_huge_header(connection, size=1 << 20):
    connection.read_request()
    if not connection.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name:"):
        return
    for _ in range(size // 4096):
        if not connection.send(b"x" * 4096):
            return
    connection.send(b"\r\n\r\n")
    connection.hold_open()


def stalls_after_its_headers(connection):
    connection.read_request()
    connection.send(icecast_head("Станция без звука", "Тишина"))
    connection.hold_open()


def sends_a_moment_then_drops(audio, head, seconds):
    """Every listener gets head and the first seconds of audio at once, then the connection drops:
    a station that keeps a reconnecting player connecting again."""
    def behaviour(connection):
        connection.read_request()
        if connection.send(head + audio[:int(seconds * MP3_BYTES_PER_S)]):
            connection.end()
    return behaviour


def first_listener_only(behaviour):
    """behaviour for the first listener; the later ones (the player connecting again after a drop)
    find the station gone: a server that answers 503, as a mount without its source does."""
    first = threading.Lock()

    def wrapped(connection):
        if first.acquire(blocking=False):
            return behaviour(connection)
        connection.read_request()
        connection.send(b"HTTP/1.0 503 Service Unavailable\r\n\r\n")
    return wrapped


def streams_then_drops(audio, head, title, seconds, metaint=METAINT):
    """A good station (head, then audio with StreamTitle every metaint bytes) that sends seconds of
    audio, the first as a burst as Icecast does and the rest at its bit rate, then drops the
    connection."""
    def behaviour(connection):
        connection.read_request()
        framer = IcyFramer(title, metaint)
        if not connection.send(head + framer.frame(audio[:MP3_BYTES_PER_S])):
            return
        step = MP3_BYTES_PER_S // 4
        for offset in range(MP3_BYTES_PER_S, int(seconds * MP3_BYTES_PER_S), step):
            if not (connection.pause(0.25) and connection.send(framer.frame(audio[offset:offset + step]))):
                return
        connection.end()
    return behaviour


def redirects_to(location):
    """A station address that has moved: 302 Found to location."""
    def behaviour(connection):
        connection.read_request()
        connection.send(f"HTTP/1.0 302 Found\r\nLocation: {location}\r\nContent-Length: 0\r\n\r\n".encode("ascii"))
    return behaviour
