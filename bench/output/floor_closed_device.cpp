// Opens the sound device once, as the engine does at start-up, closes it and then waits: what a
// process that has had a device and closed it costs.  floor_closed_device.exe SECONDS
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return 2;
  waveOutClose(device);
  Sleep(static_cast<DWORD>(std::atof(argv[1]) * 1000));
  return 0;
}
