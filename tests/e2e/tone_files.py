"""Tone files for the scenarios with our engine: a steady sine in each format the engine decodes,
tagged with an artist and a title the way that format's writers tag them (ID3v2.3 in UTF-16 for
MP3, Vorbis comments in UTF-8 for Ogg and FLAC, RIFF INFO in Windows-1251 for WAV, as Russian
writers left it)."""

import os
import struct
import subprocess

FORMATS = ("wav", "mp3", "ogg", "flac")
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


def _write_wav(path, pcm, tags):
    fmt = struct.pack("<HHIIHH", 1, CHANNELS, RATE, RATE * CHANNELS * 2, CHANNELS * 2, 16)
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
    else:
        raise ValueError(kind)
    os.unlink(source)
    return path
