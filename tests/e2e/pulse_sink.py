"""Sound for the bench: a private PulseAudio daemon whose one output is a null sink, so whatever Wine
plays lands there, and recorders on that sink's monitor whose captures the tests analyse.

PulseAudio runs as root here without --system: it only warns when it gets its own runtime, state
and cookie paths and a socket of its own with anonymous access. Wine needs only PULSE_SERVER; its
ALSA driver is turned off so it cannot fall back to a machine device.
"""

import os
import subprocess

from processes import BenchError, die_with_parent, stop_process, wait_until

SINK = "zvonlet_sink"
RATE = 44100


class PulseSink:
    def __init__(self, work_dir):
        self.dir = os.path.join(work_dir, "pulse")
        self.socket = os.path.join(self.dir, "native")
        self._daemon = None
        self._keeper = None

    def client_environment(self):
        """For pactl, parec, pacat: this daemon and no other."""
        return dict(os.environ, PULSE_SERVER="unix:" + self.socket, PULSE_COOKIE=os.path.join(self.dir, "cookie"))

    def wine_environment(self):
        """Added to a Wine program's environment so its waveOut output lands in the sink."""
        return {"PULSE_SERVER": "unix:" + self.socket, "WINEDLLOVERRIDES": "winealsa.drv=d"}

    def start(self, timeout=20.0):
        os.makedirs(self.dir, exist_ok=True)
        env = dict(os.environ, HOME=self.dir, PULSE_RUNTIME_PATH=os.path.join(self.dir, "runtime"),
                   PULSE_STATE_PATH=os.path.join(self.dir, "state"), PULSE_COOKIE=os.path.join(self.dir, "cookie"))
        env.pop("PULSE_SERVER", None)
        with open(os.path.join(self.dir, "daemon.log"), "wb") as log:
            self._daemon = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
                 "--disallow-exit", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                 "-L", f"module-null-sink sink_name={SINK} rate={RATE}",
                 "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=die_with_parent)
        if not wait_until(self._answers, timeout, 0.1):
            self.stop()
            raise BenchError("PulseAudio did not start; see " + os.path.join(self.dir, "daemon.log"))
        # An idle null sink runs at 2 s latency and hands its monitor over in bursts; a stream of
        # zeros keeps it running at a few milliseconds.
        self._keeper = subprocess.Popen(
            ["pacat", "--playback", "-d", SINK, "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=10", "/dev/zero"],
            env=self.client_environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        return self

    def _answers(self):
        if self._daemon.poll() is not None:
            raise BenchError("PulseAudio ended at start; see " + os.path.join(self.dir, "daemon.log"))
        return subprocess.run(["pactl", "info"], env=self.client_environment(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10).returncode == 0

    @property
    def server_pid(self):
        """The daemon's PID (what mixing the sink costs shows there)."""
        return self._daemon.pid if self._daemon else None

    def record(self, path, channels=1):
        """Starts capturing the sink's output, 16-bit at RATE, into path: mixed to mono, or with
        channels=2 as the sink's left and right interleaved."""
        return Recording(self, path, channels).start()

    def play(self, path, timeout=30.0):
        """Plays a raw mono s16le file at RATE into the sink and waits until it has been played."""
        subprocess.run(["pacat", "--playback", "-d", SINK, "--raw", "--format=s16le", f"--rate={RATE}",
                        "--channels=1", path], env=self.client_environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout, check=True)

    def stop(self):
        stop_process(self._keeper)
        stop_process(self._daemon)
        self._keeper = self._daemon = None


class Recording:
    def __init__(self, sink, path, channels=1):
        self.sink = sink
        self.path = path
        self.channels = channels
        self._process = None

    def start(self, timeout=10.0):
        """Returns once samples arrive, so the capture holds whatever is played from then on."""
        with open(self.path, "wb") as capture:
            self._process = subprocess.Popen(
                ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                 f"--channels={self.channels}",
                 "--latency-msec=10"],
                env=self.sink.client_environment(), stdin=subprocess.DEVNULL, stdout=capture,
                stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        if not wait_until(lambda: self.seconds() > 0.02, timeout):
            self.stop()
            raise BenchError("the recorder captured nothing")
        return self

    def seconds(self):
        """How much has been captured so far."""
        return os.path.getsize(self.path) / 2 / self.channels / RATE

    def stop(self):
        stop_process(self._process)
        return self.path
