// A sine through WASAPI, shared mode, event-driven, in a buffer of MS milliseconds: the least a
// WASAPI player costs.  floor_wasapi.exe MS SECONDS
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  // REFERENCE_TIME counts units of 100 ns, so 20 ms becomes 200000.
  const REFERENCE_TIME duration = std::atoi(argv[1]) * 10000;
  const DWORD endAt = GetTickCount() + static_cast<DWORD>(std::atof(argv[2]) * 1000);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* devices = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  WAVEFORMATEX* mix = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  UINT32 size = 0;
  // The order matters: each call uses the pointer an earlier one filled in, and the first failure
  // stops the chain.
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&devices))) ||
      FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) ||
      FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) ||
      FAILED(client->GetMixFormat(&mix)) ||
      FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, 0, mix,
                                nullptr)) ||
      FAILED(client->SetEventHandle(ready)) || FAILED(client->GetBufferSize(&size)) ||
      FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))))
    return 2;
  // The mix format is 32-bit float in shared mode on every system this runs on.
  const int channels = mix->nChannels;
  const double rate = mix->nSamplesPerSec;
  long long next = 0;
  // Tops the buffer up. Padding is what is queued but not yet played, so a size of 960 with 480
  // queued leaves 480 frames to write. next runs on across calls, which keeps the sine unbroken
  // where two fills meet.
  auto fill = [&] {
    UINT32 padding = 0;
    client->GetCurrentPadding(&padding);
    BYTE* data = nullptr;
    const UINT32 frames = size - padding;
    if (frames == 0 || FAILED(render->GetBuffer(frames, &data))) return;
    float* out = reinterpret_cast<float*>(data);
    for (UINT32 i = 0; i < frames; ++i, ++next)
      for (int c = 0; c < channels; ++c) out[i * channels + c] = 0.25f * std::sin(6.283185307f * 440 * next / rate);
    render->ReleaseBuffer(frames, 0);
  };
  // Filled before Start so that playback begins with the sine already queued.
  fill();
  client->Start();
  // The signed difference stays right when the tick count wraps round to 0.
  while (static_cast<LONG>(endAt - GetTickCount()) > 0) {
    // The timeout lets the loop reach its end check even if no event comes.
    WaitForSingleObject(ready, 200);
    fill();
  }
  client->Stop();
  return 0;
}
