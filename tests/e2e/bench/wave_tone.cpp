// Plays a sine through waveOut, for checking that sound from a Wine program reaches the bench's
// sink:  wave_tone.exe FREQUENCY_HZ AMPLITUDE SECONDS
// Exit code 0 once it has played, 2 when no output device opens.
#include <windows.h>

#include <mmsystem.h>

#include <cmath>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const double frequency = std::atof(argv[1]);
  const double amplitude = std::atof(argv[2]);
  const double seconds = std::atof(argv[3]);
  constexpr int kRate = 44100;
  constexpr double kTwoPi = 6.283185307179586;

  std::vector<short> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>(std::lround(32767.0 * amplitude * std::sin(kTwoPi * frequency * i / kRate)));

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kRate * 2;
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR)
    return 2;
  WaitForSingleObject(done, 1000);  // the open's notification

  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(samples.data());
  header.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(short));
  waveOutPrepareHeader(device, &header, sizeof header);
  waveOutWrite(device, &header, sizeof header);
  const DWORD limitMs = static_cast<DWORD>(seconds * 1000) + 10000;
  const DWORD start = GetTickCount();
  while (!(header.dwFlags & WHDR_DONE) && GetTickCount() - start < limitMs) WaitForSingleObject(done, 100);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  return (header.dwFlags & WHDR_DONE) ? 0 : 3;
}
