"""The bench's 32-bit Wine prefixes: made once in a cache folder outside the repository and reused,
one per concurrent session, each with its server kept running while the session lasts."""

import fcntl
import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from processes import BenchError, die_with_parent, stop_process, wait_until

CACHE_DIR = os.environ.get("ZVONLET_CACHE", "/var/cache/zvonlet")
PREFIX_DIR = os.environ.get("ZVONLET_WINEPREFIX", os.path.join(CACHE_DIR, "wineprefix"))
# Bump when the prefix's set-up below changes, so old prefixes are rebuilt.
PREFIX_SETUP_VERSION = "1"

# No crash dialog (a crash must end the process, not wait for a click).
PREFIX_REGISTRY = """REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000
"""


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=30).stdout.strip()


def dlls_missing(environment, dlls):
    """environment with Wine told to refuse loading the dlls, as on a system that lacks them."""
    overrides = ";".join(filter(None, [environment.get("WINEDLLOVERRIDES", ""), ",".join(dlls) + "=d"]))
    return {**environment, "WINEDLLOVERRIDES": overrides}


class WinePrefix:
    """A 32-bit Wine prefix in the cache folder, made once, rebuilt when broken or outdated.
    extra_registry (REGEDIT4 lines) is imported after the common set-up: a suite that needs the
    prefix set up otherwise (another DPI, say) names a base path of its own, so its prefixes are
    never the ones the other suites use."""

    def __init__(self, path=PREFIX_DIR, extra_registry=""):
        self.path = path
        self.extra_registry = extra_registry
        self._server = None
        self._session_lock = None

    @classmethod
    def for_session(cls, base=PREFIX_DIR, slots=8, extra_registry=""):
        """The first of the cached prefixes that no other session holds, held until release().
        Each session gets its own prefix and so its own server: one session's end (which ends its
        server's programs) cannot end another's."""
        os.makedirs(os.path.dirname(base), exist_ok=True)
        for index in range(slots):
            path = base if index == 0 else f"{base}-{index + 1}"
            lock = open(path + ".session.lock", "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                lock.close()
                continue
            prefix = cls(path, extra_registry)
            prefix._session_lock = lock
            return prefix
        raise BenchError(f"all {slots} Wine prefixes are held by other sessions")

    def release(self):
        if self._session_lock:
            self._session_lock.close()
            self._session_lock = None

    @property
    def drive_c(self):
        return os.path.join(self.path, "drive_c")

    def environment(self, display=None, extra=None):
        extra = dict(extra or {})
        overrides = ";".join(filter(None, ["mscoree,mshtml=;winemenubuilder.exe=d", extra.pop("WINEDLLOVERRIDES", "")]))
        env = dict(os.environ)
        env.update(WINEPREFIX=self.path, WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES=overrides)
        if display:
            env["DISPLAY"] = display
        env.update(extra)
        return env

    def _marker(self):
        return os.path.join(self.path, ".zvonlet-prefix")

    def _expected_marker(self):
        marker = {"wine": wine_version(), "setup": PREFIX_SETUP_VERSION}
        if self.extra_registry:
            marker["registry"] = self.extra_registry
        return json.dumps(marker)

    def _usable(self, expected):
        try:
            with open(self._marker()) as marker:
                return marker.read() == expected and os.path.isfile(os.path.join(self.path, "system.reg"))
        except OSError:
            return False

    def ensure(self, timeout=180.0):
        """Makes the prefix unless a complete one of this Wine version and set-up is there."""
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            expected = self._expected_marker()
            if self._usable(expected):
                return self
            shutil.rmtree(self.path, ignore_errors=True)
            log_path = self.path + ".setup.log"
            with open(log_path, "wb") as log:
                env = self.environment()
                steps = [["wineboot", "-i"]]
                with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as registry:
                    registry.write(PREFIX_REGISTRY + self.extra_registry)
                steps.append(["wine", "regedit", "/S", registry.name])
                # wineboot leaves its server running; end it so the files are complete on disk.
                steps.append(["wineserver", "-w"])
                try:
                    for step in steps:
                        subprocess.run(step, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       timeout=timeout, check=True)
                except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
                    subprocess.run(["wineserver", "-k"], env=env, timeout=30)
                    raise BenchError(f"making the Wine prefix failed ({error}); see {log_path}") from error
                finally:
                    os.unlink(registry.name)
            with open(self._marker(), "w") as marker:
                marker.write(expected)
        return self

    def _server_sockets(self):
        # Upstream Wine uses /tmp/.wine-UID; Debian's build a private /tmp/wine-XXXXXX folder.
        info = os.stat(self.path)
        server = f"server-{info.st_dev:x}-{info.st_ino:x}/socket"
        return glob.glob(f"/tmp/.wine-{os.getuid()}/{server}") + glob.glob(f"/tmp/wine-*/{server}")

    def _server_running(self):
        for path in self._server_sockets():
            with socket.socket(socket.AF_UNIX) as probe:
                try:
                    probe.connect(path)
                    return True
                except OSError:
                    pass
        return False

    def start_server(self, timeout=30.0):
        """Keeps the prefix's server running until stop_server, and starts Wine's helper processes
        once with their output on /dev/null (so no later program's output pipe is held open).
        A server that is already running for the prefix is used and left alone."""
        env = self.environment()
        if not self._server_running():
            self._server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            preexec_fn=die_with_parent)
            if not wait_until(lambda: self._server.poll() is not None or self._server_running(), timeout):
                self.stop_server()
                raise BenchError("wineserver did not start")
            if self._server.poll() is not None:
                self._server = None  # another one won the race; it is not ours to stop
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout, check=True)
        return self

    @property
    def server_pid(self):
        """The PID of the prefix's server when this bench started it."""
        return self._server.pid if self._server else None

    def stop_server(self, timeout=15.0):
        if self._server is None:
            return
        # Ends this prefix's programs and server only.
        subprocess.run(["wineserver", "-k"], env=self.environment(), timeout=timeout)
        stop_process(self._server, timeout)
        self._server = None

    @staticmethod
    def windows_path(unix_path):
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class SessionPrefixCase(unittest.TestCase):
    """A test class whose cases run Windows programs of their own in this session's prefix, its
    Wine server up for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix.for_session()
        try:
            cls.prefix.ensure().start_server()
        except BaseException:
            cls.prefix.release()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop_server()
        cls.prefix.release()
