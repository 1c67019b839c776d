"""Playing the formats read through FFmpeg, libopenmpt and libmpg123's other layers, as a user
would: a file of each, chosen in the open-file dialog and played, shows its artist and title
(Cyrillic, from that format's own tags), is heard at the tone's pitch and level, and advances its
position; a DSD file plays as PCM at its sine's level (at 352.8 kHz, resampled to the device); a
tracker module plays at the level and pitch libopenmpt's own player renders it; a speech codec's
file (Ogg Speex among them) at the pitch and level its reference decoder decodes it to; a game-music
file of each kind (an NES tune, and the engine tests' own tone files of the others, written by their
writer under Wine) shows the title its own fields give and sounds at the pitch and level libgme
itself renders it to natively; a MIDI file shows its track name and is synthesized with the bank
beside the engine at the pitch of its note and about the level WildMIDI's player renders it at with
the same patches, also when the player's folder has a name that the ANSI code page cannot spell."""

import ctypes
import gzip
import os
import subprocess
import unittest

import numpy

from capture_analysis import sine_level_db
from player_case import title_line
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import (DSD_FREQUENCY, MODULE_FREQUENCY, MORE_FORMATS, NSF_FREQUENCY, SPEECH_FORMATS, SPEEX_RATE,
                        make_dsf, make_midi, make_module, make_nsfe, make_tone)
from wine_prefix import WinePrefix

FREQUENCY, AMPLITUDE = 440, 0.5
ARTIST, TITLE_TAG = "Ёжик Звонов", "Песня о звоне"
TITLE_TEXT = title_line(ARTIST, TITLE_TAG)
MODULE_TITLE = "Zvon tone"
GAME = "Звонлет"
GAME_MUSIC_TONE_FILE = os.environ.get("ZVONLET_E2E_GAME_MUSIC_TONE_FILE", "")
SONG, AUTHOR = "Группа крови", "Кино"
# Each kind with the song, game and author written into it, and the title line that shows.
GAME_MUSIC_KINDS = (
    ("vgz", SONG, GAME, AUTHOR, title_line(AUTHOR, SONG)),  # a GD3 tag in UTF-16
    ("gym", SONG, GAME, "", title_line("", SONG)),  # no author field
    ("gbs", "", GAME, AUTHOR, title_line(AUTHOR, GAME)),  # no song field: the game stands in
    ("sap", SONG, "", AUTHOR, title_line(AUTHOR, SONG)),
    ("kss", "", "", "", title_line("", "tone")),  # no fields: the file's name stands in
    ("ay", SONG, "", AUTHOR, title_line(AUTHOR, SONG)),
    ("hes", "", GAME, AUTHOR, title_line(AUTHOR, GAME)),
    ("spc", "Blood Type", "Star", "Kino", title_line("Kino", "Blood Type")),
)
# Greek and Japanese: a folder name that the prefix's ANSI code page (1252) cannot spell, nor 1251.
UNSPELLABLE_FOLDER_SUFFIX = " Ζβονλέτ 音楽"
# Two synthesizers render the same patches a little differently: the level is judged within this.
SYNTHESIZERS_LEVEL_DELTA_DB = 3


def rendered_level_db(module):
    """The level of the module's first seconds as openmpt123 renders them, mixed to mono."""
    rendered = subprocess.run(["openmpt123", "--quiet", "--batch", "--stdout", "--float", "--end-time", "5", module],
                              check=True, timeout=120, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    stereo = numpy.frombuffer(rendered, dtype="<f4").astype(numpy.float64).reshape(-1, 2)
    return sine_level_db(stereo.mean(axis=1)[48000:])


def gme_level_db(path):
    """The level of the file's first track after its first second as libgme renders it natively
    (at 44.1 kHz, as the engine asks it), mixed to mono."""
    gme = ctypes.CDLL("libgme.so.0")
    gme.gme_open_data.restype = ctypes.c_char_p
    gme.gme_start_track.restype = ctypes.c_char_p
    gme.gme_play.restype = ctypes.c_char_p
    with open(path, "rb") as file:
        data = file.read()
    emu = ctypes.c_void_p()
    assert gme.gme_open_data(data, len(data), ctypes.byref(emu), 44100) is None
    try:
        assert gme.gme_start_track(emu, 0) is None
        rendered = (ctypes.c_short * (5 * 44100 * 2))()
        assert gme.gme_play(emu, len(rendered), rendered) is None
    finally:
        gme.gme_delete(emu)
    stereo = numpy.frombuffer(rendered, dtype="<i2").astype(numpy.float64).reshape(-1, 2) / 32768
    return sine_level_db(stereo.mean(axis=1)[44100:])


def write_game_music(prefix, folder, kind, song, game, author):
    """folder/tone.KIND: the engine tests' tone file of that kind with these texts, written by their
    writer under Wine (a VGZ is their VGM gzipped). Returns its path, the file libgme renders as the
    reference (the VGM itself for a VGZ) and the pitch its chip plays."""
    written = os.path.join(folder, "tone." + ("vgm" if kind == "vgz" else kind))
    pitch = subprocess.run(["wine", GAME_MUSIC_TONE_FILE, os.path.splitext(written)[1][1:],
                            WinePrefix.windows_path(written), song, game, author],
                           env=prefix.environment(), check=True, timeout=120, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    if kind != "vgz":
        return written, written, float(pitch)
    played = os.path.join(folder, "tone.vgz")
    with open(written, "rb") as vgm, open(played, "wb") as vgz:
        vgz.write(gzip.compress(vgm.read(), mtime=0))
    return played, written, float(pitch)


def wildmidi_level_db(midi):
    """The level of the MIDI file's seconds 1 to 5 as WildMIDI's player renders them with Debian's
    freepats configuration (the patches the engine's bank holds), mixed to mono."""
    subprocess.run(["wildmidi", "-c", "/etc/timidity/freepats.cfg", "-r", "48000", "-o", midi + ".wav", midi],
                   check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(midi + ".wav", "rb") as wav:
        riff = wav.read()
    pcm = riff[riff.index(b"data") + 8:]
    stereo = numpy.frombuffer(pcm[:len(pcm) // 4 * 4], dtype="<i2").astype(numpy.float64).reshape(-1, 2) / 32768
    return sine_level_db(stereo.mean(axis=1)[48000:5 * 48000])


def decoded_level_db(path, kind):
    """The level of the file's sine after its first second as its reference decoder decodes it
    (speexdec for Speex, the ffmpeg program for the rest): a speech codec's loss changes it."""
    if kind == "spx":
        decoded = subprocess.run(["speexdec", "--quiet", path, "-"], check=True, timeout=120,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        mono = numpy.frombuffer(decoded, dtype="<i2").astype(numpy.float64) / 32768
        return sine_level_db(mono[SPEEX_RATE:])
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", "8000", "-f", "f32le", "-"],
                             check=True, timeout=120, stdout=subprocess.PIPE).stdout
    return sine_level_db(numpy.frombuffer(decoded, dtype="<f4").astype(numpy.float64)[8000:])


class PlayMoreFormatsTest(RealEngineCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.bench.work_dir
        cls.files = {kind: make_tone(folder, f"tone-{kind}", kind, FREQUENCY, ARTIST, TITLE_TAG)
                     for kind in MORE_FORMATS + SPEECH_FORMATS}
        cls.module = make_module(folder, "tone", MODULE_TITLE)
        cls.dsf = make_dsf(folder, "tone", ARTIST, TITLE_TAG)
        cls.nsfe = make_nsfe(folder, "tone", GAME, ARTIST, TITLE_TAG)
        cls.midi = make_midi(folder, "tone", TITLE_TAG)

    def test_each_format_shows_its_tags_and_is_heard_at_the_tones_pitch_and_level(self):
        for kind in MORE_FORMATS:
            with self.subTest(kind):
                self.play_and_hear(self.files[kind], TITLE_TEXT, FREQUENCY, level_db(AMPLITUDE, SLIDER_START_VOLUME))

    def test_each_speech_codec_shows_its_tags_and_is_heard_as_its_reference_decoder_decodes_it(self):
        for kind in SPEECH_FORMATS:
            with self.subTest(kind):
                self.play_and_hear(self.files[kind], TITLE_TEXT, FREQUENCY,
                                   decoded_level_db(self.files[kind], kind) + level_db(1.0, SLIDER_START_VOLUME))

    def test_a_dsd_file_shows_its_tags_and_is_heard_as_pcm_at_its_pitch_and_level(self):
        self.play_and_hear(self.dsf, TITLE_TEXT, DSD_FREQUENCY, level_db(AMPLITUDE, SLIDER_START_VOLUME))

    def test_a_tracker_module_shows_its_title_and_sounds_as_openmpt123_renders_it(self):
        # A module names no artist: the title line's head is empty.
        self.play_and_hear(self.module, title_line("", MODULE_TITLE), MODULE_FREQUENCY,
                           rendered_level_db(self.module) + level_db(1.0, SLIDER_START_VOLUME))

    def test_a_game_music_file_shows_its_tracks_title_and_sounds_as_libgme_renders_it(self):
        self.play_and_hear(self.nsfe, TITLE_TEXT, NSF_FREQUENCY,
                           gme_level_db(self.nsfe) + level_db(1.0, SLIDER_START_VOLUME))

    def test_each_other_game_music_kind_shows_its_title_and_sounds_as_libgme_renders_it(self):
        self.assertTrue(os.path.isfile(GAME_MUSIC_TONE_FILE), "not built or not set: ZVONLET_E2E_GAME_MUSIC_TONE_FILE")
        folder = os.path.join(self.bench.work_dir, "game-music")
        os.makedirs(folder, exist_ok=True)
        for kind, song, game, author, title in GAME_MUSIC_KINDS:
            with self.subTest(kind):
                played, reference, pitch = write_game_music(self.bench.prefix, folder, kind, song, game, author)
                self.play_and_hear(played, title, pitch, gme_level_db(reference) + level_db(1.0, SLIDER_START_VOLUME))

    def test_a_midi_file_shows_its_track_name_and_is_synthesized_at_its_notes_pitch(self):
        level = wildmidi_level_db(self.midi) + level_db(1.0, SLIDER_START_VOLUME)
        # The bank is found wherever the player is installed, in a folder of any name too.
        for folder_suffix in ("", UNSPELLABLE_FOLDER_SUFFIX):
            with self.subTest(folder_suffix=folder_suffix):
                # A MIDI file names no artist: the title line's head is empty.
                self.play_and_hear(self.midi, title_line("", TITLE_TAG), 440, level,
                                   level_delta=SYNTHESIZERS_LEVEL_DELTA_DB, folder_suffix=folder_suffix)


if __name__ == "__main__":
    unittest.main()
