#include "device_output.h"
#include "waveout_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDeviceOutput() { return openWaveOutOutput(); }

}  // namespace audioengine
