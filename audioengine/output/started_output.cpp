#include "started_output.h"

#include "silent_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> startOutput(const OutputFactory& openDevice, const RenderForFormat& renderFor) {
  if (std::unique_ptr<AudioOutput> device = openDevice ? openDevice() : nullptr) {
    if (device->start(renderFor(device->format()))) return device;
  }
  auto silent = std::make_unique<SilentOutput>(SilentOutput::Options{});
  silent->start(renderFor(silent->format()));
  return silent;
}

}  // namespace audioengine
