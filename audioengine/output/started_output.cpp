/*
 * Catches a device failing at either of two steps, opening or starting, and gives the caller a
 * silent output instead.
 */
#include "started_output.h"

#include "silent_output.h"

namespace audioengine {
namespace {

std::unique_ptr<AudioOutput> silentOutput(DeviceFormat format) {
  SilentOutput::Options options;
  options.format = format;
  return std::make_unique<SilentOutput>(options);
}

}  // namespace

std::unique_ptr<AudioOutput> openOutput(const FormatOutputFactory& openDevice, const DeviceFormat* wanted) {
  if (std::unique_ptr<AudioOutput> device = openDevice ? openDevice(wanted) : nullptr) {
    if (wanted == nullptr || device->format() == *wanted) return device;
  }
  return silentOutput(wanted != nullptr ? *wanted : DeviceFormat{});
}

void startOutput(std::unique_ptr<AudioOutput>& output, const AudioOutput::Render& render,
                 const AudioOutput::Lost& lost) {
  if (output->start(render, lost)) return;
  // The format is read before the assignment destroys the old device. start took copies of the
  // callbacks, so both are still whole for the second try.
  output = silentOutput(output->format());
  output->start(render, lost);
}

}  // namespace audioengine
