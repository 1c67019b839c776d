// The one place that decides where the mix goes: the device when it opens and starts, the
// silent output in real time otherwise, so position and spectrum advance either way.
#pragma once

#include <memory>

#include "audio_output.h"

namespace audioengine {

// openDevice's device in wanted's format (or its own, without one); the silent output when there
// is none or it cannot give that format. Never null.
std::unique_ptr<AudioOutput> openOutput(const FormatOutputFactory& openDevice, const DeviceFormat* wanted);

// Starts output; when it will not start, puts the silent output of its format in its place and
// starts that.
void startOutput(std::unique_ptr<AudioOutput>& output, const AudioOutput::Render& render,
                 const AudioOutput::Lost& lost);

}  // namespace audioengine
