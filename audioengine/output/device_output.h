// The system's default sound device: WASAPI, else waveOut, on Windows; none elsewhere yet.
#pragma once

#include <memory>

#include "audio_output.h"

namespace audioengine {

// In wanted's format, or the device's own without one. Null when there is no device or it cannot
// be opened.
std::unique_ptr<AudioOutput> openDeviceOutput(const DeviceFormat* wanted);

}  // namespace audioengine
