"""Tone files for the scenarios with our engine: a steady sine in each format the engine decodes,
tagged with an artist and a title the way that format's writers tag them (ID3v2.3 in UTF-16 for
MP3, Vorbis comments in UTF-8 for Ogg and FLAC, RIFF INFO in Windows-1251 for WAV, as Russian
writers left it)."""

import math
import os
import struct
import subprocess

import numpy

FORMATS = ("wav", "mp3", "ogg", "flac")
# Read through FFmpeg or libmpg123's other layers, each with the tags its writers leave: MP4 atoms,
# ASF attributes, AIFF's ID3 chunk and APEv2 in UTF-8 or UTF-16; A-law WAV keeps RIFF INFO.
# "mpc-end-tags": Musepack without tags of its own, an APEv2 tag and an ID3v1 tag appended after;
# "wv-id3v1" and "aac-id3v1": WavPack and AAC in ADTS with only an ID3v1 tag, in 1251.
MORE_FORMATS = ("m4a", "alac", "wma", "aiff", "wv", "wv-id3v1", "mpc", "mpc-end-tags", "tta", "aac-id3v1", "alaw",
                "mp2")
# Speech codecs: G.723.1 in ASF as dictaphones record, GSM 6.10 and G.726 in WAV (8 kHz mono), and
# Ogg Speex (wideband, 16 kHz mono).
SPEECH_FORMATS = ("g723", "gsm", "g726", "spx")
SPEEX_RATE = 16000
RATE = 44100
CHANNELS = 2

# lame, oggenc and flac read the tag text from their arguments in the locale's encoding.
_UTF8_LOCALE = dict(os.environ, LC_ALL="C.UTF-8")


def _sine(path, frequency, seconds, amplitude, raw=False):
    subprocess.run(["sox", "-n", *(["-t", "raw", "-e", "signed"] if raw else []), "-r", str(RATE),
                    "-c", str(CHANNELS), "-b", "16", path, "synth", str(seconds), "sine", str(frequency),
                    "vol", str(amplitude)], check=True, timeout=120)


def _info_chunk(tags):
    """A LIST chunk of type INFO with each (id, bytes) as a NUL-terminated, padded sub-chunk."""
    body = b"INFO"
    for chunk_id, text in tags:
        data = text + b"\0"
        body += chunk_id + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    return b"LIST" + struct.pack("<I", len(body)) + body


def _write_wav(path, pcm, tags, encoding=1, width=2):
    fmt = struct.pack("<HHIIHH", encoding, CHANNELS, RATE, RATE * CHANNELS * width, CHANNELS * width, 8 * width)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + _info_chunk(tags)
    chunks += b"data" + struct.pack("<I", len(pcm)) + pcm
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def make_tone(folder, name, kind, frequency, artist, title, seconds=60, amplitude=0.5):
    """folder/name.kind: a sine of frequency Hz at amplitude (of full scale), stereo 16-bit at RATE."""
    path = os.path.join(folder, f"{name}.{kind}")
    source = os.path.join(folder, f"{name}.source.{'raw' if kind == 'wav' else 'wav'}")
    _sine(source, frequency, seconds, amplitude, raw=kind == "wav")
    if kind == "wav":
        with open(source, "rb") as pcm:
            _write_wav(path, pcm.read(), [(b"IART", artist.encode("cp1251")), (b"INAM", title.encode("cp1251"))])
    elif kind == "mp3":
        subprocess.run(["lame", "--quiet", "-b", "192", "--id3v2-only", "--id3v2-utf16", "--ta", artist,
                        "--tt", title, source, path], check=True, timeout=120, env=_UTF8_LOCALE)
    elif kind == "ogg":
        subprocess.run(["oggenc", "-Q", "-q", "6", "--utf8", "-a", artist, "-t", title, "-o", path, source],
                       check=True, timeout=120, env=_UTF8_LOCALE)
    elif kind == "flac":
        subprocess.run(["flac", "-s", "-f", "--no-utf8-convert", "-T", f"ARTIST={artist}", "-T", f"TITLE={title}",
                        "-o", path, source], check=True, timeout=120, env=_UTF8_LOCALE)
    elif kind == "mp2":
        # ffmpeg's MPEG audio writer tags only layer 3: the ID3v2 tag goes in front by hand.
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, *_FFMPEG_FORMATS[kind], path + ".bare"],
                       check=True, timeout=120)
        with open(path + ".bare", "rb") as bare, open(path, "wb") as out:
            out.write(_id3v2_utf16([(b"TPE1", artist), (b"TIT2", title)]) + bare.read())
        os.unlink(path + ".bare")
    elif kind in _FFMPEG_FORMATS:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, *_FFMPEG_FORMATS[kind], "-metadata",
                        f"artist={artist}", "-metadata", f"title={title}", path], check=True, timeout=120)
    elif kind == "wv":
        subprocess.run(["wavpack", "-q", "-y", "-w", f"Artist={artist}", "-w", f"Title={title}", source, "-o", path],
                       check=True, timeout=120, env=_UTF8_LOCALE)
    elif kind in ("wv-id3v1", "aac-id3v1"):
        bare = path + (".wv" if kind == "wv-id3v1" else ".aac")
        encode = (["wavpack", "-q", "-y", source, "-o", bare] if kind == "wv-id3v1" else
                  ["ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", "aac", "-b:a", "192k", "-f", "adts", bare])
        subprocess.run(encode, check=True, timeout=120)
        with open(bare, "rb") as audio, open(path, "wb") as out:
            out.write(audio.read() + _id3v1(title.encode("cp1251"), artist.encode("cp1251")))
        os.unlink(bare)
    elif kind == "mpc":
        subprocess.run(["mpcenc", "--silent", "--overwrite", "--tag", f"Artist={artist}", "--tag", f"Title={title}",
                        source, path + ".mpc"], check=True, timeout=120, env=_UTF8_LOCALE)
        os.rename(path + ".mpc", path)
    elif kind == "mpc-end-tags":
        subprocess.run(["mpcenc", "--silent", "--overwrite", source, path + ".mpc"], check=True, timeout=120)
        with open(path + ".mpc", "rb") as bare, open(path, "wb") as out:
            out.write(bare.read() + _apev2([("Artist", artist), ("Title", title)])
                      + _id3v1(b"ID3v1 title", b"ID3v1 artist"))
        os.unlink(path + ".mpc")
    elif kind == "spx":
        subprocess.run(["sox", source, "-r", str(SPEEX_RATE), "-c", "1", source + ".16k.wav"], check=True, timeout=120)
        subprocess.run(["speexenc", "--quiet", "--comment", f"ARTIST={artist}", "--comment", f"TITLE={title}",
                        source + ".16k.wav", path], check=True, timeout=120, env=_UTF8_LOCALE)
        os.unlink(source + ".16k.wav")
    elif kind == "alaw":
        subprocess.run(["sox", source, "-t", "raw", "-e", "signed", "-b", "16", source + ".raw"], check=True, timeout=120)
        with open(source + ".raw", "rb") as pcm:
            _write_wav(path, _alaw(pcm.read()), [(b"IART", artist.encode("cp1251")), (b"INAM", title.encode("cp1251"))],
                       encoding=6, width=1)
        os.unlink(source + ".raw")
    else:
        raise ValueError(kind)
    os.unlink(source)
    return path


# ffmpeg's options for each format it writes here (AIFF: 24-bit, with an ID3 chunk).
_FFMPEG_FORMATS = {
    "m4a": ["-c:a", "aac", "-b:a", "192k", "-f", "mp4"],
    "alac": ["-c:a", "alac", "-f", "mp4"],
    "wma": ["-c:a", "wmav2", "-b:a", "192k", "-f", "asf"],
    "aiff": ["-c:a", "pcm_s24be", "-write_id3v2", "1", "-f", "aiff"],
    "tta": ["-c:a", "tta", "-f", "tta"],
    "mp2": ["-c:a", "mp2", "-b:a", "256k", "-f", "mp2"],
    "g723": ["-ar", "8000", "-ac", "1", "-c:a", "g723_1", "-b:a", "6300", "-f", "asf"],
    "gsm": ["-ar", "8000", "-ac", "1", "-c:a", "libgsm_ms", "-f", "wav"],
    "g726": ["-ar", "8000", "-ac", "1", "-c:a", "g726", "-b:a", "32k", "-f", "wav"],
}


def _id3v2_utf16(frames):
    """An ID3v2.3 tag of text frames (id, text) in UTF-16 with a byte order mark."""
    body = b""
    for frame_id, text in frames:
        data = b"\x01" + text.encode("utf-16")
        body += frame_id + struct.pack(">IH", len(data), 0) + data
    size = bytes((len(body) >> shift) & 0x7F for shift in (21, 14, 7, 0))
    return b"ID3\x03\x00\x00" + size + body


def _apev2(items):
    """An APEv2 tag of UTF-8 text items (key, text): header, items, footer, as taggers write it."""
    body = b"".join(struct.pack("<II", len(text.encode()), 0) + key.encode() + b"\0" + text.encode() for key, text in items)
    def part(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), flags) + bytes(8)
    return part(0xA0000000) + body + part(0x80000000)


def _id3v1(title, artist):
    """A 128-byte ID3v1 tag of a title and an artist (bytes, as a tagger wrote them)."""
    return b"TAG" + title.ljust(30, b"\0") + artist.ljust(30, b"\0") + bytes(30 + 4 + 30) + b"\xff"


def _alaw(pcm):
    """16-bit little-endian samples as G.711 A-law bytes."""
    out = bytearray()
    for (sample,) in struct.iter_unpack("<h", pcm):
        sign = 0x80 if sample >= 0 else 0
        magnitude = min(abs(sample) >> 3, 0xFFF)
        exponent = max(magnitude.bit_length() - 5, 0)
        mantissa = (magnitude >> exponent if exponent else magnitude >> 1) & 0x0F
        out.append((sign | exponent << 4 | mantissa) ^ 0x55)
    return bytes(out)


def make_module(folder, name, title, seconds=60):
    """folder/name.mod: a four-channel ProTracker module whose first two channels (one left, one
    right) hold a looped 32-byte sine at period 254, so it sounds at 3546895 / 254 / 32 Hz."""
    cycle = bytes((round(127 * math.sin(2 * math.pi * i / 32)) & 0xFF) for i in range(32))
    header = title.encode("ascii")[:20].ljust(20, b"\0")
    header += b"sine".ljust(22, b"\0") + struct.pack(">HBBHH", len(cycle) // 2, 0, 64, 0, len(cycle) // 2)
    header += (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
    # A pattern lasts 64 rows of 6 ticks at 50 Hz: the note starts in the first and rings on through
    # empty ones.
    patterns = max(2, round(seconds / 7.68))
    header += bytes([patterns, 127]) + bytes([0] + [1] * (patterns - 1)).ljust(128, b"\0") + b"M.K."
    note = bytes([254 >> 8, 254 & 0xFF, 0x10, 0x00])  # sample 1, period 254, no effect
    first = (note + note + b"\0" * 8) + b"\0" * 16 * 63
    path = os.path.join(folder, f"{name}.mod")
    with open(path, "wb") as out:
        out.write(header + first + b"\0" * 1024 + cycle)
    return path


MODULE_FREQUENCY = 3546895 / 254 / 32

NES_CPU_HZ = 1789773
NSF_PERIOD = 253
NSF_FREQUENCY = NES_CPU_HZ / 16 / (NSF_PERIOD + 1)


def make_nsfe(folder, name, game, artist, title, seconds=60):
    """folder/name.nsfe: an NES tune of one track of the given length, whose init routine starts
    the first pulse channel (half duty, full volume) at NSF_PERIOD, so it sounds at NSF_FREQUENCY;
    its game, artist and track title in UTF-8."""
    init = bytes([0xA9, 0x01, 0x8D, 0x15, 0x40,  # LDA #1, STA $4015: the first pulse channel on
                  0xA9, 0xBF, 0x8D, 0x00, 0x40,  # half duty, constant full volume
                  0xA9, 0x08, 0x8D, 0x01, 0x40,  # no sweep
                  0xA9, NSF_PERIOD & 0xFF, 0x8D, 0x02, 0x40, 0xA9, NSF_PERIOD >> 8, 0x8D, 0x03, 0x40,
                  0x60])  # RTS; the play routine is the same RTS
    play = 0x8000 + len(init) - 1

    def chunk(tag, body):
        return struct.pack("<I", len(body)) + tag + body

    info = struct.pack("<HHHBBBB", 0x8000, 0x8000, play, 0, 0, 1, 0) + b"\0" * 6
    texts = b"".join(text.encode() + b"\0" for text in (game, artist, "", ""))
    path = os.path.join(folder, f"{name}.nsfe")
    with open(path, "wb") as out:
        out.write(b"NSFE" + chunk(b"INFO", info) + chunk(b"DATA", init) + chunk(b"auth", texts)
                  + chunk(b"time", struct.pack("<i", seconds * 1000)) + chunk(b"tlbl", title.encode() + b"\0")
                  + chunk(b"NEND", b""))
    return path


MIDI_A4 = 69
MIDI_OCARINA = 79  # nearly a sine in freepats


def _vlq(value):
    out = [value & 0x7F]
    while value > 0x7F:
        value >>= 7
        out.insert(0, 0x80 | (value & 0x7F))
    return bytes(out)


def _midi_track(events):
    events += b"\0\xff\x2f\0"
    return b"MTrk" + struct.pack(">I", len(events)) + events


def make_song_midi(path, seconds):
    """A music-like type 1 MIDI file at path, of about seconds: at 120 quarters a minute, piano
    chords and a string pad (C, A minor, F, G, a bar each), a bass line, and drums (kick, snare,
    hi-hat in eighths), on five channels."""
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    quarter = 480

    def channel_track(channel, program, notes):  # notes: (start tick, length, key, velocity)
        events, at = [], 0
        for start, length, key, velocity in notes:
            events.append((start, bytes([0x90 | channel, key, velocity])))
            events.append((start + length, bytes([0x80 | channel, key, 0])))
        out = bytes([0, 0xC0 | channel, program]) if channel != 9 else b""
        for tick, message in sorted(events, key=lambda event: event[0]):
            out += _vlq(tick - at) + message
            at = tick
        return _midi_track(out)

    bars = max(1, seconds // 2)
    piano, pad, bass, drums = [], [], [], []
    for bar in range(bars):
        chord, start = chords[bar % 4], bar * 4 * quarter
        for beat in range(4):
            piano += [(start + beat * quarter, quarter - 20, key, 80) for key in chord]
            bass.append((start + beat * quarter, quarter - 40, chord[0] - 24, 90))
            drums.append((start + beat * quarter, 60, 36 if beat % 2 == 0 else 38, 100))
        pad += [(start, 4 * quarter - 10, key + 12, 50) for key in chord]
        drums += [(start + eighth * quarter // 2, 60, 42, 70) for eighth in range(8)]
    tempo = _midi_track(b"\0\xff\x51\x03\x07\xa1\x20")
    tracks = [tempo, channel_track(0, 0, piano), channel_track(1, 48, pad), channel_track(2, 33, bass),
              channel_track(9, 0, drums)]
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), quarter) + b"".join(tracks))
    return path


def make_midi(folder, name, title, seconds=60):
    """folder/name.mid: a type 1 MIDI file whose first track names the song (title, in 1251) and
    whose second holds A4 (440 Hz) on the ocarina for the whole length, at 480 ticks a quarter and
    120 quarters a minute."""
    name_bytes = title.encode("cp1251")
    tempo = b"\0\xff\x51\x03\x07\xa1\x20"
    first = _midi_track(tempo + b"\0\xff\x03" + _vlq(len(name_bytes)) + name_bytes)
    note = bytes([0, 0xC0, MIDI_OCARINA, 0, 0x90, MIDI_A4, 100]) + _vlq(seconds * 960) + bytes([0x80, MIDI_A4, 0])
    path = os.path.join(folder, f"{name}.mid")
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480) + first + _midi_track(note))
    return path


DSD_RATE = 2822400
DSD_FREQUENCY = DSD_RATE / 6400  # 441 Hz: a whole number of bits per cycle


def make_dsf(folder, name, artist, title, seconds=60, amplitude=0.5):
    """folder/name.dsf: a stereo DSD64 sine of DSD_FREQUENCY through a first-order sigma-delta
    modulator (no tool in Debian writes DSD), ten cycles computed and repeated, with an ID3v2 tag
    at the end as DSF keeps it."""
    cycles, bits_per_cycle = 10, 6400
    integral, fed_back, bits = 0.0, 0.0, []
    for i in range(-bits_per_cycle, cycles * bits_per_cycle):  # a cycle to settle first
        integral += amplitude * math.sin(2 * math.pi * i / bits_per_cycle) - fed_back
        fed_back = 1.0 if integral >= 0 else -1.0
        if i >= 0:
            bits.append(integral >= 0)
    one = numpy.packbits(numpy.array(bits, dtype=numpy.uint8), bitorder="little").tobytes()
    block = 4096
    total = int(seconds * DSD_RATE) // 8 // block * block
    channel = (one * (total // len(one) + 1))[:total]
    data = b"".join(channel[i:i + block] * 2 for i in range(0, total, block))  # left block, right block
    tag = _id3v2_utf16([(b"TPE1", artist), (b"TIT2", title)])
    fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, DSD_RATE, 1, total * 8, block, 0)
    chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
    size = 28 + len(fmt) + len(chunk)
    path = os.path.join(folder, f"{name}.dsf")
    with open(path, "wb") as out:
        out.write(b"DSD " + struct.pack("<QQQ", 28, size + len(tag), size) + fmt + chunk + tag)
    return path
