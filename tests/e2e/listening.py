"""Judging a live capture of the sink while the player plays. A stretch of the capture is judged
in 100 ms pieces by their median, so one of Wine's brief dropouts moves nothing; a stretch where
many pieces stray from the median (the sound started or changed in it, or dropouts came in a burst)
is not steady, and the next stretch is judged instead."""

import math
import statistics

import numpy

import capture_analysis
from processes import BenchError, wait_until
from pulse_sink import RATE

PIECE_S = 0.1
SILENCE_DB = -60.0   # an idle sink captures exact zeros; the quietest tone judged is far above this
STEADY_DB = 0.5      # how far from the median the level of a steady stretch's piece may lie
STEADY_SHARE = 0.8   # the share of pieces that must lie that close
# How many stretches are judged before the last is taken: on a busy machine Wine's way to the sink
# drops out in bursts of several seconds.
LISTEN_ATTEMPTS = 15


class Stretch:
    """Seconds start_s to start_s + length_s of one channel of a capture, measured."""

    def __init__(self, path, start_s, length_s, channels=1, channel=0):
        self.start_s, self.length_s = start_s, length_s
        self.samples = capture_analysis.load(path, start_s, length_s, channels, channel)
        size = int(PIECE_S * RATE)
        pieces = [self.samples[i:i + size] for i in range(0, len(self.samples) - size + 1, size)]
        self.peak_db = capture_analysis.peak_db(self.samples)
        self.levels = [capture_analysis.sine_level_db(piece) for piece in pieces]
        self.silent = self.peak_db < SILENCE_DB
        loud = [piece for piece in pieces if capture_analysis.peak_db(piece) >= SILENCE_DB]
        self.frequency = statistics.median(capture_analysis.dominant_frequency(p) for p in loud) if loud else None
        self.level_db = statistics.median(self.levels) if pieces else -math.inf
        peak = 10 ** (self.peak_db / 20) if not self.silent else 0.0
        self.dropouts = [] if self.silent else capture_analysis.silent_gaps(self.samples, threshold=0.1 * peak)

    @property
    def steady(self):
        if self.silent:
            return True
        close = [level for level in self.levels if abs(level - self.level_db) <= STEADY_DB]
        return bool(self.levels) and len(close) >= STEADY_SHARE * len(self.levels)

    def component_db(self, frequency):
        """The level of the sine at frequency in dB of a full-scale sine: the median over the pieces
        (a dropout splashes every frequency of its piece) of the strongest Hann-windowed bin within
        one bin of it (the window's peak is a quarter of the length times the amplitude)."""
        size = int(PIECE_S * RATE)
        window = numpy.hanning(size)
        centre = int(round(frequency * size / RATE))
        levels = []
        for start in range(0, len(self.samples) - size + 1, size):
            spectrum = numpy.abs(numpy.fft.rfft(self.samples[start:start + size] * window))
            amplitude = 4 * float(numpy.max(spectrum[max(0, centre - 1):centre + 2])) / size
            levels.append(20 * math.log10(amplitude) if amplitude > 0 else -math.inf)
        return statistics.median(levels) if levels else -math.inf

    def __str__(self):
        if self.silent:
            return f"silence from {self.start_s:.2f} s (peak {self.peak_db:.1f} dB)"
        levels = ", ".join(f"{level:.2f}" for level in self.levels)
        return (f"{self.frequency:.1f} Hz at {self.level_db:.2f} dB from {self.start_s:.2f} s "
                f"(pieces {levels}; dropouts {self.dropouts})")


def listen(recording, after_s, length_s=1.0, attempts=LISTEN_ATTEMPTS, channel=0):
    """The first steady stretch of length_s of the recording's channel from after_s (seconds of the
    capture) on, or the last one judged when none was steady. Waits, bounded, for the capture to
    cover each stretch."""
    stretch = None
    for attempt in range(attempts):
        start = after_s + attempt * length_s
        if not wait_until(lambda: recording.seconds() >= start + length_s, length_s + 10.0, 0.05):
            raise BenchError(f"the recorder stopped capturing at {recording.seconds():.2f} s")
        stretch = Stretch(recording.path, start, length_s, recording.channels, channel)
        if stretch.steady:
            break
    return stretch
