// On Windows the default device through waveOut; without one the engine plays on in silence.
#include "audio_output.h"
#include "silent_output.h"
#include "waveout_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDefaultOutput() {
  if (std::unique_ptr<AudioOutput> device = openWaveOutOutput()) return device;
  return std::make_unique<SilentOutput>(SilentOutput::Options{});
}

}  // namespace audioengine
