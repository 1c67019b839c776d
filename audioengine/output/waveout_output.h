// The sound card through WinMM's waveOut: 16-bit, in the asked format (44.1 kHz stereo without
// one; the wave mapper converts), fed by a thread that refills each buffer as the device hands
// it back.
#pragma once

#include <memory>

#include "audio_output.h"

namespace audioengine {

// Null when there is no output device or it cannot be opened.
std::unique_ptr<AudioOutput> openWaveOutOutput(const DeviceFormat* wanted);

}  // namespace audioengine
