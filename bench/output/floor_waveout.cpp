// A sine through waveOut in BUFFERS buffers of MS milliseconds, each refilled as it comes back:
// the least a waveOut player costs.  floor_waveout.exe BUFFERS MS SECONDS
#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const int buffers = std::atoi(argv[1]);
  // 20 ms gives 882 frames; the long long constant keeps the product from overflowing an int.
  const int frames = static_cast<int>(44100LL * std::atoi(argv[2]) / 1000);
  const DWORD endAt = GetTickCount() + static_cast<DWORD>(std::atof(argv[3]) * 1000);
  if (buffers < 1 || frames < 1) return 1;
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR)
    return 2;
  std::vector<std::vector<short>> samples(static_cast<size_t>(buffers), std::vector<short>(static_cast<size_t>(frames)));
  std::vector<WAVEHDR> headers(static_cast<size_t>(buffers));
  long long next = 0;
  // Writes the next stretch of the sine and queues it. The done flag is cleared first, so the scan
  // below passes this buffer over until the device hands it back.
  auto fill = [&](size_t i) {
    for (short& sample : samples[i]) sample = static_cast<short>(8000 * std::sin(6.283185307 * 440 * next++ / 44100));
    headers[i].dwFlags &= ~WHDR_DONE;
    waveOutWrite(device, &headers[i], sizeof(WAVEHDR));
  };
  // The device keeps pointers to these headers and samples, so neither vector may be resized while
  // it is open.
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(samples[i].data());
    headers[i].dwBufferLength = static_cast<DWORD>(frames * sizeof(short));
    waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
    fill(i);
  }
  while (static_cast<LONG>(endAt - GetTickCount()) > 0) {
    WaitForSingleObject(done, 100);
    // One signal can stand for several finished buffers, so all are looked at.
    for (size_t i = 0; i < headers.size(); ++i)
      if (headers[i].dwFlags & WHDR_DONE) fill(i);
  }
  // Reset hands back the buffers still queued; a header cannot be unprepared while the device
  // holds it.
  waveOutReset(device);
  for (WAVEHDR& header : headers) waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR));
  waveOutClose(device);
  return 0;
}
