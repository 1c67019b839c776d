// Off Windows the engine has no device backend yet: startOutput plays in silence instead.
#include "device_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDeviceOutput(const DeviceFormat*) { return nullptr; }

}  // namespace audioengine
