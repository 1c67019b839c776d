#include "device_output.h"
#include "waveout_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDeviceOutput(const DeviceFormat* wanted) { return openWaveOutOutput(wanted); }

}  // namespace audioengine
