// The sound card through the Windows audio session API (Vista and later), shared mode, woken by
// the audio engine each period: 32-bit float in the device's mix format, or in the asked one,
// which the audio engine then converts.
#pragma once

#include <memory>

#include "audio_output.h"

namespace audioengine {

// Null when there is no default output device or it cannot be opened this way.
std::unique_ptr<AudioOutput> openWasapiOutput(const DeviceFormat* wanted);

}  // namespace audioengine
