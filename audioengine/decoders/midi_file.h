// What the engine reads of a Standard MIDI File itself, before the synthesizer sees it: that its
// structure holds (every chunk and event within the file, no event the format does not know), how
// long it plays, its title and the words a karaoke file sings. A RIFF RMID file is the SMF of its
// "data" chunk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audioengine {

// Bounds that keep a hostile file's cost in the synthesizer small: it keeps every event in memory
// (some tens of bytes each), and counts time in 32-bit samples. Real songs stay far below both.
inline constexpr std::size_t kMaxMidiEvents = 500'000;
inline constexpr double kMaxMidiSeconds = 4 * 3600.0;

struct MidiText {
  double seconds = 0;  // from the start of the song
  std::string text;    // as the file has it: no encoding is declared
};

struct MidiFile {
  std::string_view smf;  // the Standard MIDI File itself (inside bytes)
  double seconds = 0;    // until the last event
  std::string title;     // the first track's name, or a karaoke file's "@T" line; may be empty
  // A karaoke file's words in the order sung: FF 05 lyric events, or, in a .kar file (whose text
  // events start with "@KMIDI KARAOKE FILE"), its FF 01 text events other than the "@" headers.
  std::vector<MidiText> lyrics;
};

// bytes: the whole file. Empty when it is no MIDI file, is cut short or breaks the bounds above.
std::optional<MidiFile> readMidiFile(std::string_view bytes);

// Whether bytes start like a MIDI file: "MThd", or RIFF with the form type "RMID".
bool looksLikeMidi(std::string_view bytes);

}  // namespace audioengine
