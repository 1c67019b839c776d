"""What a capture of the sink holds: its level, its main frequency, where the sound starts and where
it drops out. Captures are 16-bit little-endian at pulse_sink.RATE, mono or with their channels
interleaved."""

import math

import numpy

from pulse_sink import RATE


def load(path, start_s=0.0, length_s=None, channels=1, channel=0):
    """One channel of the capture (of channels interleaved) from start_s on, as floats in [-1, 1)."""
    interleaved = numpy.fromfile(path, dtype="<i2")
    frames = interleaved[:len(interleaved) // channels * channels].reshape(-1, channels)
    samples = frames[:, channel].astype(numpy.float64) / 32768.0
    first = int(start_s * RATE)
    return samples[first:first + int(length_s * RATE)] if length_s is not None else samples[first:]


def peak_db(samples):
    """The largest magnitude in dB of full scale (an amplitude of 0.5 gives -6.02)."""
    peak = float(numpy.max(numpy.abs(samples))) if len(samples) else 0.0
    return 20 * math.log10(peak) if peak > 0 else -math.inf


def sine_level_db(samples):
    """The level of a steady sine from its RMS, in dB of a full-scale sine (amplitude 0.5: -6.02);
    unlike the peak it does not jump with one stray sample."""
    rms = float(numpy.sqrt(numpy.mean(samples ** 2))) if len(samples) else 0.0
    return 20 * math.log10(rms * math.sqrt(2)) if rms > 0 else -math.inf


def dominant_frequency(samples):
    """The frequency of the strongest spectral peak, interpolated between bins (Hann window)."""
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    peak = int(numpy.argmax(spectrum[1:])) + 1
    if 1 <= peak < len(spectrum) - 1:
        left, centre, right = numpy.log(spectrum[peak - 1:peak + 2] + 1e-300)
        peak += 0.5 * (left - right) / (left - 2 * centre + right)
    return peak * RATE / len(samples)


def onset_s(samples, threshold=0.01):
    """Seconds to the first sample louder than threshold, or None for silence throughout."""
    loud = numpy.flatnonzero(numpy.abs(samples) > threshold)
    return loud[0] / RATE if len(loud) else None


def quiet_runs(samples, threshold, shortest_s):
    """(start, length) in seconds of every run of more than shortest_s in which no sample is louder
    than threshold, those at the capture's edges included."""
    loud = numpy.flatnonzero(numpy.abs(samples) > threshold)
    bounds = numpy.concatenate(([-1], loud, [len(samples)]))
    steps = numpy.diff(bounds)
    # A sine crosses zero twice a period, so runs shorter than shortest_s are not dropouts.
    starts = numpy.flatnonzero(steps > shortest_s * RATE)
    return [((bounds[i] + 1) / RATE, (steps[i] - 1) / RATE) for i in starts]


def silent_gaps(samples, threshold=0.01, shortest_s=0.002):
    """(start, length) in seconds of every quiet run of at least shortest_s between the first and
    the last loud sample: the dropouts in a sound that should be continuous."""
    last_s = (len(samples) - 0.5) / RATE
    return [(start, length) for start, length in quiet_runs(samples, threshold, shortest_s)
            if start > 0 and start + length < last_s]


def absent_ms(samples, below_db=40.0, shortest_s=0.003):
    """The milliseconds in which a steady tone is absent: the total of the runs of at least
    shortest_s in which every sample is more than below_db under the tone's level (taken from the
    whole capture), at its edges too."""
    level = 10 ** (sine_level_db(samples) / 20)
    if level == 0:
        return len(samples) / RATE * 1000
    return sum(length for _, length in quiet_runs(samples, level * 10 ** (-below_db / 20), shortest_s)) * 1000
