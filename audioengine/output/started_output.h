// The one place that decides where the mix goes: the device when it opens and starts, the
// silent output in real time otherwise, so position and spectrum advance either way.
#pragma once

#include <functional>
#include <memory>

#include "audio_output.h"

namespace audioengine {

// Called once the output's format is known, before its first render; returns the render.
using RenderForFormat = std::function<AudioOutput::Render(DeviceFormat format)>;

// Opens openDevice's device and starts it with the render that renderFor makes for its format;
// without a device, or when it will not start, starts the silent output instead. Never null.
std::unique_ptr<AudioOutput> startOutput(const OutputFactory& openDevice, const RenderForFormat& renderFor);

}  // namespace audioengine
