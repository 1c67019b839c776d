#include "midi_synth.h"

#include <SDL.h>
#include <timidity.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace audioengine {
namespace {

// TiMidity's own amplification is 70 (of 800), which leaves a song some 12 dB quieter than other
// players (WildMIDI) render it with the same patches.
constexpr int kAmplification = 300;
// The frames TiMidity renders in one step.
constexpr Uint16 kStepFrames = 1024;

struct Synth {
  std::mutex mutex;
  std::string folder;
  bool initialised = false;
};

Synth& synth() {
  static Synth* instance = new Synth;  // never destroyed: a decode thread may outlive statics
  return *instance;
}

// TiMidity writes its output a whole step at a time, to the start of the buffer handed to the call
// that completes the step: it is asked for exactly one step each time, into a buffer of its own.
// The song's last, partial step is not written out: it stays silence.
class TimiditySong : public SynthesizedSong {
 public:
  explicit TimiditySong(::MidiSong* song) : song_(song), step_(std::size_t{kStepFrames} * 2) {}
  ~TimiditySong() override { Timidity_FreeSong(song_); }

  std::size_t render(float* out, std::size_t frames) override {
    std::size_t done = 0;
    while (done < frames) {
      if (served_ == available_ && !renderStep()) break;
      const std::size_t n = std::min(frames - done, available_ - served_);
      std::copy_n(step_.begin() + static_cast<std::ptrdiff_t>(served_ * 2), n * 2, out + done * 2);
      served_ += n;
      done += n;
    }
    return done;
  }

 private:
  bool renderStep() {
    std::fill(step_.begin(), step_.end(), 0.0f);
    const int bytes = Timidity_PlaySome(song_, step_.data(), static_cast<Sint32>(step_.size() * sizeof(float)));
    served_ = 0;
    available_ = bytes > 0 ? std::min(static_cast<std::size_t>(bytes) / (2 * sizeof(float)), std::size_t{kStepFrames}) : 0;
    return available_ > 0;
  }

  ::MidiSong* song_;
  std::vector<float> step_;
  std::size_t served_ = 0;
  std::size_t available_ = 0;
};

}  // namespace

void setMidiBankFolder(std::string folder) {
  Synth& s = synth();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folder = std::move(folder);
}

std::unique_ptr<SynthesizedSong> loadMidiSong(std::string_view smf, int sampleRate) {
  if (smf.size() > INT_MAX) return nullptr;
  Synth& s = synth();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialised) {
    if (s.folder.empty()) return nullptr;
    const std::string config = s.folder + "/" + kMidiBankConfig;
    if (Timidity_Init(config.c_str()) != 0) return nullptr;
    s.initialised = true;
  }
  SDL_RWops* bytes = SDL_RWFromConstMem(smf.data(), static_cast<int>(smf.size()));
  if (bytes == nullptr) return nullptr;
  SDL_AudioSpec spec{sampleRate, AUDIO_F32SYS, 2, kStepFrames};
  ::MidiSong* song = Timidity_LoadSong(bytes, &spec);
  SDL_RWclose(bytes);
  if (song == nullptr) return nullptr;
  Timidity_SetVolume(song, kAmplification);
  Timidity_Start(song);
  return std::make_unique<TimiditySong>(song);
}

}  // namespace audioengine
