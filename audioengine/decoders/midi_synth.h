// The MIDI synthesizer (SDL_mixer's TiMidity, built without SDL) and its sound bank: GUS patches
// named by a timidity.cfg-style file, kMidiBankConfig in the bank's folder. The synthesizer's
// configuration is process-wide: it is read once, by the first song that opens after the folder
// is known, under the lock here, which also serialises the loading of songs (their patches are
// read from the bank's folder then). Songs play on their own, without that lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace audioengine {

inline constexpr const char* kMidiBankConfig = "bank.cfg";

// Where the bank is, in UTF-8 (as the synthesizer opens its files): the engine sets it to the
// "midi" folder beside its library; a test to its own. Takes effect for songs opened later, up to
// the first that finds a bank there.
void setMidiBankFolder(std::string folder);

// One song, ready to render interleaved stereo float at the rate it was loaded for.
class SynthesizedSong {
 public:
  virtual ~SynthesizedSong() = default;
  // Fills up to frames frames; returns how many, 0 at the end.
  virtual std::size_t render(float* out, std::size_t frames) = 0;
};

// smf: a Standard MIDI File whose structure readMidiFile checked. Null when there is no bank or
// the synthesizer refuses the song.
std::unique_ptr<SynthesizedSong> loadMidiSong(std::string_view smf, int sampleRate);

}  // namespace audioengine
