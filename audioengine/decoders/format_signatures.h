// The signs of the formats in a stream's first bytes, which the format table looks for. Each
// takes whatever bytes there are: a sign cut short is no sign.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/id3v2_tag.h"

namespace audioengine {

// magic stands at offset in bytes.
bool hasAt(std::string_view bytes, std::size_t offset, std::string_view magic);

bool isRiffWave(std::string_view bytes);
// A RIFF WAVE stream in integer PCM or float, plain or in WAVE_FORMAT_EXTENSIBLE: what the
// hand-written reader takes. A format chunk past bytes is left to the reader.
bool wavHoldsPcmOrFloat(std::string_view bytes);

// The first packet of an Ogg stream names its codec with this magic.
bool oggFirstPacketStartsWith(std::string_view bytes, std::string_view magic);

// An MP4 file starts with its ftyp box; old QuickTime files with their movie or data box.
bool startsWithMp4Box(std::string_view bytes);

// Two consecutive valid MPEG audio frame headers somewhere in bytes: random bytes rarely manage that.
bool looksLikeMpegAudio(std::string_view bytes);
// MPEG-TS: 188-byte packets, each starting with the sync byte 0x47; three in a row (or as many as
// the bytes hold, two at least).
bool looksLikeTransportStream(std::string_view bytes);
// Likewise two ADTS frames.
bool looksLikeAdts(std::string_view bytes);
// What libopenmpt takes for a tracker module's header.
bool looksLikeModule(std::string_view bytes);

// The kind of game-music file bytes start with, as libgme names it ("VGM", "VGZ", "NSF", "NSFE",
// "SPC", "GBS", "GYM", "HES", "KSS", "AY", "SAP"); empty for none.
std::string_view gameMusicKind(std::string_view bytes);

// A station's content type holds word, in any case ("Audio/MPEG; charset=x" holds "mpeg").
bool contentTypeSays(std::string_view contentType, std::string_view word);

}  // namespace audioengine
