"""Processes of the bench: bounded waits, and stopping what it started, by PID."""

import ctypes
import signal
import subprocess
import time


class BenchError(RuntimeError):
    pass


def wait_until(probe, timeout, interval=0.02):
    """Calls probe until it returns a true value or timeout seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def stop_process(process, timeout=5.0, sig=signal.SIGTERM):
    """Stops one process we started, by its PID: the signal, then SIGKILL when it lingers."""
    if process is None or process.poll() is not None:
        return
    try:
        process.send_signal(sig)
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


def die_with_parent():
    """Run in a child before exec: it gets SIGTERM when the bench's process dies, so a crashed test
    run leaves no display or server behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
