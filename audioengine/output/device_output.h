// The system's default sound device: waveOut on Windows; none elsewhere yet.
#pragma once

#include <memory>

#include "audio_output.h"

namespace audioengine {

// Null when there is no device or it cannot be opened.
std::unique_ptr<AudioOutput> openDeviceOutput();

}  // namespace audioengine
