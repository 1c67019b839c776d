// WASAPI where the system has it; waveOut on older systems or when it will not initialise.
#include "device_output.h"
#include "wasapi_output.h"
#include "waveout_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDeviceOutput(const DeviceFormat* wanted) {
  if (std::unique_ptr<AudioOutput> output = openWasapiOutput(wanted)) return output;
  return openWaveOutOutput(wanted);
}

}  // namespace audioengine
