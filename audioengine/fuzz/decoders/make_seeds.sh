#!/bin/sh
# Writes small seed inputs for the decoder fuzz targets: a tiny file of each format (with tags)
# and a few texts. Each media seed starts with the fuzzers' selector byte.
#   make_seeds.sh DIR MODULE TIMED_ID3_SEED GAME_MUSIC GAME_MUSIC_SEEDS   (MODULE: a small tracker
#   module to start from; TIMED_ID3_SEED: the program that writes MPEG-TS with timed ID3 around
#   ADTS; GAME_MUSIC: a folder with libgme's test.nsf and test.vgz; GAME_MUSIC_SEEDS: the program
#   that writes tone files of the other game-music kinds)
set -eu
dir=$1
module=$(readlink -f "$2")
timed_id3_seed=$(readlink -f "$3")
game_music=$(readlink -f "$4")
game_music_seeds=$(readlink -f "$5")
rm -rf "$dir"
mkdir -p "$dir/media" "$dir/text" "$dir/work"
cd "$dir"
export LC_ALL=C.UTF-8
sox -R -n -r 8000 -c 1 -b 16 tone.wav synth 0.15 sine 440
sox -R -n -r 8000 -c 2 -b 24 tone24.wav synth 0.05 sine 440 sine 660
sox -R -n -r 8000 -c 1 -b 32 -e floating-point tonef.wav synth 0.05 sine 440
lame --quiet -b 16 --tt 'Группа' --ta Кино tone.wav tone.mp3
lame --quiet -b 16 --id3v2-only --id3v2-utf16 --tt 'Группа' tone.wav tone16.mp3
flac -s -f --no-padding -T 'TITLE=Группа' tone.wav -o tone.flac
oggenc -Q -q 0 -c 'TITLE=Группа' tone.wav -o tone.ogg
opusenc --quiet --bitrate 8 tone.wav tone.opus
speexenc --quiet --comment TITLE=Группа tone.wav tone.spx
# A chain whose second link has its headers and no audio: its pre-skip runs past the end, a bad
# timestamp that a seekable open meets while it scans the links.
page_end() {  # the offset just past the Ogg page at offset $2 of file $1
  segments=$(od -An -tu1 -j $(($2 + 26)) -N1 "$1")
  body=0
  for lacing in $(od -An -tu1 -v -j $(($2 + 27)) -N$((segments)) "$1"); do body=$((body + lacing)); done
  echo $(($2 + 27 + segments + body))
}
opusenc --quiet --bitrate 8 --comment TITLE=Second tone.wav second.opus
headers=$(page_end second.opus "$(page_end second.opus 0)")
{ cat tone.opus; head -c "$headers" second.opus; } > chain.opus
# The formats read through FFmpeg and libopenmpt.
sox -R -n -r 44100 -c 1 -b 16 tone44.wav synth 0.05 sine 440
ff() { ffmpeg -v error -y -i tone44.wav -metadata title=Группа -metadata artist=Кино "$@"; }
ff -c:a aac -b:a 32k -f mp4 tone.m4a
ff -c:a aac -b:a 32k -f adts tone.aac
ff -c:a alac -f mp4 tone.alac
ff -c:a wmav2 -b:a 32k -f asf tone.wma
ff -c:a pcm_s24be -f aiff tone.aiff
ff -c:a tta -f tta tone.tta
ff -c:a mp2 -b:a 32k -f mp2 tone.mp2
ff -c:a aac -b:a 32k -f mpegts tone.ts
"$timed_id3_seed" tone.aac tone-id3.ts
ff -ar 8000 -ac 1 -c:a g723_1 -b:a 6300 -f asf toneg723.asf
ff -ar 8000 -ac 1 -c:a libgsm_ms -f wav tonegsm.wav
ff -ar 8000 -ac 1 -c:a g726 -b:a 32k -f wav toneg726.wav
ff -ar 16000 -ac 1 -c:a g722 -f wav toneg722.wav
ff -c:a adpcm_yamaha -f wav toneyamaha.wav
wavpack -q -y -w Title=Группа tone44.wav -o tone.wv
mpcenc --silent --overwrite tone44.wav tone.mpc
sox tone.wav -t wav -e a-law tonealaw.wav
sox tone.wav -t wav -e ima-adpcm toneima.wav
cp "$module" tone.mod
cp "$game_music/test.nsf" tone.nsf
cp "$game_music/test.vgz" tone.vgz
gzip -dc tone.vgz > tone.vgm
"$game_music_seeds" .
gzip -kn tagged.vgm
# No tool writes DSD: a DSF of two silent blocks and a DSDIFF of a few bytes, by hand.
python3 - <<'EOF'
import struct
data = b"\x69" * 8192
fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, 2822400, 1, 32768, 4096, 0)
chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
open("tone.dsf", "wb").write(b"DSD " + struct.pack("<QQQ", 28, 28 + len(fmt) + len(chunk), 0) + fmt + chunk)
def box(name, body): return name + struct.pack(">Q", len(body)) + body + b"\0" * (len(body) % 2)
prop = b"SND " + box(b"FS  ", struct.pack(">I", 2822400)) + box(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") \
    + box(b"CMPR", b"DSD \x0enot compressed\0")
body = b"DSD " + box(b"FVER", struct.pack(">I", 0x01050000)) + box(b"PROP", prop) + box(b"DSD ", b"\x69" * 4096)
open("tone.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)
# Tags appended by a tagger: APEv2 (header, items, footer), then ID3v1.
items = b"".join(struct.pack("<II", len(v), 0) + k + b"\0" + v for k, v in [(b"Title", "Группа".encode()), (b"Artist", b"Kino")])
def ape(flags): return b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, 2, flags) + b"\0" * 8
id3v1 = b"TAG" + b"Short".ljust(30, b"\0") + b"Band".ljust(60, b"\0") + b"1988" + b"\0" * 28 + b"\0\x05\x11"
open("tagged.wav", "wb").write(open("tone.wav", "rb").read() + ape(0xA0000000) + items + ape(0x80000000) + id3v1)
open("tagged.aac", "wb").write(open("tone.aac", "rb").read() + ape(0xA0000000) + items + ape(0x80000000) + id3v1)
# The speech and ADPCM codecs no tool writes: a few blocks of each in its framing, by hand.
def wav(tag, channels, rate, bits, align, data):
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body
def blocks(count, size, header=b""): return (header + bytes(range(7, 7 + size - len(header)))) * count
for name, data in [("truespeech", wav(0x22, 1, 8000, 1, 32, blocks(4, 32))), ("g729", wav(0x83, 1, 8000, 1, 10, blocks(8, 10))),
                   ("ct", wav(0x200, 1, 22050, 4, 64, blocks(4, 64))), ("dk4", wav(0x61, 1, 22050, 4, 64, blocks(4, 64, b"\0\0\x10\0"))),
                   ("dk3", wav(0x62, 2, 22050, 4, 64, blocks(4, 64, b"\0" * 14 + b"\x10\x10")))]:
    open("tone" + name + ".wav", "wb").write(data)
def aifc(codec, frames, data):
    comm = struct.pack(">HIH", 1, frames, 16) + b"\x40\x0b\xfa" + b"\0" * 7 + codec + b"\x04" + codec + b"\0"
    body = b"AIFC" + box4(b"FVER", struct.pack(">I", 0xA2805140)) + box4(b"COMM", comm) + box4(b"SSND", b"\0" * 8 + data)
    return b"FORM" + struct.pack(">I", len(body)) + body
def box4(name, body): return name + struct.pack(">I", len(body)) + body + b"\0" * (len(body) % 2)
open("toneqcelp.aifc", "wb").write(aifc(b"Qclp", 4 * 160, blocks(4, 35, b"\x04")))
open("toneg726.aifc", "wb").write(aifc(b"G726", 8 * 40, blocks(8, 25)))
# MIDI: one note of type 0 with its name; type 1 with a tempo, lyrics and sysex; the same in RMID;
# a karaoke file of text events; a track that claims 2 GB.
def vlq(n):
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.insert(0, 0x80 | (n & 0x7F))
    return bytes(out)
def meta(kind, data, delta=0): return vlq(delta) + bytes([0xFF, kind]) + vlq(len(data)) + data
def trk(events): return b"MTrk" + struct.pack(">I", len(events) + 4) + events + b"\0\xff\x2f\0"
def smf(fmt, tracks): return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), 96) + b"".join(tracks)
note = b"\0\xc0\x4f\0\x90\x45\x64" + vlq(48) + b"\x45\0"
open("tone.mid", "wb").write(smf(0, [trk(meta(3, "Группа".encode("cp1251")) + note)]))
type1 = smf(1, [trk(meta(0x51, b"\x07\xa1\x20") + meta(3, b"Song")),
                trk(b"\0\xf0\x05\x7e\x7f\x09\x01\xf7" + meta(5, b"Hel") + note + meta(5, b"lo\r", 10))])
open("lyrics.mid", "wb").write(type1)
data = b"data" + struct.pack("<I", len(type1)) + type1 + b"\0" * (len(type1) % 2)
open("tone.rmi", "wb").write(b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data)
open("tone.kar", "wb").write(smf(1, [trk(meta(1, b"@KMIDI KARAOKE FILE") + meta(1, b"@TKar")),
                                    trk(meta(1, b"\\Hel") + meta(1, b"/lo", 20)), trk(note)]))
open("hugetrack.mid", "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", 0x7FFFFFF0) + note)
EOF
# Inputs whose numbers claim far more than they bring: a WAV LIST chunk of about 1 GB, an MP4 box
# of 1.38 GB, a module and an ID3v2 tag of 256 MiB followed by what a station might send on.
echo UklGRv////9XQVZFZm10IBAAAAAGAAEAQB8AAEAfAAABAAgATElTVPD//39JTkZPSVNGVAAAAEB4 | base64 -d > hugelist.wav
printf 'RIFFftypwide' > hugebox.m4a
{ head -c 1084 "$module"; head -c 65536 /dev/zero; } > longtail.mod
{ printf 'ID3\004\000\000\177\177\177\177'; head -c 65536 /dev/zero; } > hugetag.mp3
# A VGZ that inflates to 64 MiB, twice what the engine inflates.
{ head -c 64 tone.vgm; head -c 67108864 /dev/zero; } | gzip -n > huge.vgz
for f in tone.wav tone24.wav tonef.wav tone.mp3 tone16.mp3 tone.flac tone.ogg tone.opus chain.opus \
  tone.m4a tone.aac tone.ts tone-id3.ts tone.alac tone.wma tone.aiff tone.tta tone.mp2 tone.wv tone.mpc tonealaw.wav toneima.wav tone.mod tone.dsf tone.dff tagged.wav tagged.aac \
  toneg723.asf tonegsm.wav toneg726.wav toneg722.wav toneyamaha.wav tone.spx \
  tonetruespeech.wav toneg729.wav tonect.wav tonedk4.wav tonedk3.wav toneqcelp.aifc toneg726.aifc \
  tone.mid lyrics.mid tone.rmi tone.kar hugetrack.mid hugelist.wav hugebox.m4a longtail.mod hugetag.mp3 \
  tone.nsf tone.vgz tone.vgm huge.vgz tagged.vgm tagged.vgm.gz tone.gym tone.gbs tone.sap tone.kss \
  tone.ay tone.hes top.gbs top.hes tone.spc timed.spc; do
  { printf '\000'; cat "$f"; } > "media/$f"
  { printf '\017'; cat "$f"; } > "media/net-$f"
done
printf 'Группа крови' > text/utf8
printf '\377\376\037\004\100\004' > text/utf16
printf '\312\350\355\356' > text/cp1251
