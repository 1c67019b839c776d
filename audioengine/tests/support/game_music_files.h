// Tiny game-music files written by hand, each a steady square tone of about 440 Hz on its
// system's sound chip: no Debian tool writes these formats. The tests and the fuzz seeds share
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace audioengine::testing {

// The pitch each file's chip plays, from its clock and the period written to it.
constexpr double kVgmTonePitch = 3579545.0 / 32 / 254;
constexpr double kGymTonePitch = 53700300.0 / 15 / 32 / 254;
constexpr double kGbsTonePitch = 131072.0 / (2048 - 1750);
constexpr double kSapTonePitch = 1773447.0 / 2 / ((72 + 1) * 28);  // a PAL Atari
constexpr double kKssTonePitch = 3579545.0 / 2 / 16 / 254;
constexpr double kAyTonePitch = 3546900.0 / 2 / 16 / 252;
constexpr double kHesTonePitch = 3579545.0 / 32 / 254;
constexpr double kSpcTonePitch = 32000.0 * 0x0E15 / 0x1000 / 64;

// A GD3 tag of these texts, each NUL-terminated UTF-16LE, in its order (song, song in
// Japanese, game, ...).
std::string gd3Tag(std::initializer_list<std::u16string> texts);

// seconds of tone on the SN76489's first channel; tag: what follows its end command, whose offset
// the header gives (none when empty).
std::string toneVgm(const std::string& tag = "", int seconds = 2);
// seconds of tone on the Mega Drive's SN76489, with its song and game in the header.
std::string toneGym(const std::string& song, const std::string& game, int seconds = 3);
// What a tone file's start-up code does once its tone sounds: return, or jump to where its
// processor runs on through the top of memory (as a damaged file's code may).
enum class AfterTheTone { Returns, RunsPastTheTop };

// Game Boy code that starts the first square channel and returns; no length of its own.
std::string toneGbs(const std::string& game, const std::string& author, AfterTheTone after = AfterTheTone::Returns);
// Atari 6502 code that starts POKEY's first channel as a pure tone; no length of its own.
std::string toneSap(const std::string& name, const std::string& author);
// MSX Z80 code that starts the AY PSG's first channel through its ports; no title, no length.
std::string toneKss();
// ZX Spectrum Z80 code that starts the AY's first channel through its ports, with its song and
// author, and the seconds it plays before its fade and the fade's (none when 0).
std::string toneAy(const std::string& song, const std::string& author, int seconds = 0, int fadeSeconds = 0);
// Where in that file its one data block points to its bytes.
constexpr std::size_t kAyBlockBytesPointer = 0x30;
// PC Engine code that fills the first wave channel with a square and starts it, with its game
// and author in the fields after the header; no length.
std::string toneHes(const std::string& game, const std::string& author, AfterTheTone after = AfterTheTone::Returns);
// How an SPC's tag gives the seconds it plays before its fade and the fade's milliseconds: as
// text or in binary, the tag's two layouts (its author a byte later in the text one). None when 0.
struct SpcLength {
  int seconds = 0;
  int fadeMs = 0;
  bool asText = false;
};

// A SNES sound processor's memory and registers: its first voice looping a square sample of 64
// points, which a few SPC700 instructions key on; with its song, game and author.
std::string toneSpc(const std::string& song, const std::string& game, const std::string& author,
                    const SpcLength& length = {});

}  // namespace audioengine::testing
