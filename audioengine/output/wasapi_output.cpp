#include "wasapi_output.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "device_lead.h"
#include "fade_in.h"
#include "thread_priority.h"

namespace audioengine {
namespace {

// Wine's PulseAudio driver hands the server 30 ms at a time and keeps the rest of the queue in its
// own buffer; when the server ran dry it fills the server's share with silence first, unless its
// buffer holds at least that much. A lead that never falls below 60 ms keeps that silence from
// ever being heard; Pause and a volume change are still heard within about 110 ms. The buffer
// leaves the lead room to grow (device_lead.h).
constexpr REFERENCE_TIME kStartLead = 80 * 10000;
constexpr REFERENCE_TIME kBufferDuration = 200 * 10000;
// The feeder looks at the queue this often, a device period. It sleeps rather than asking the
// device for an event: under Wine the driver signals that event from its own timer thread through
// the wineserver while it holds its lock, so a busy server delayed the next push to the sound
// server, and every wake-up was two more requests to it. A sleep asks nothing of anyone.
constexpr DWORD kFeedIntervalMs = 10;
// A device that stops taking frames this long is treated as lost.
constexpr DWORD kSilentDeviceMs = 2000;
const GUID kFloatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

template <class T>
struct ComRelease {
  void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

bool isFloat32(const WAVEFORMATEX& format) {
  if (format.wBitsPerSample != 32) return false;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  return format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
         IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, kFloatSubtype);
}

DWORD channelMask(const WAVEFORMATEX& mix, int channels) {
  if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.nChannels == channels) {
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix).dwChannelMask;
  }
  if (channels == 1) return SPEAKER_FRONT_CENTER;
  if (channels == 2) return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  return 0;
}

WAVEFORMATEXTENSIBLE floatFormat(DeviceFormat format, DWORD mask) {
  WAVEFORMATEXTENSIBLE out{};
  out.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  out.Format.nChannels = static_cast<WORD>(format.channels);
  out.Format.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
  out.Format.wBitsPerSample = 32;
  out.Format.nBlockAlign = static_cast<WORD>(format.channels * sizeof(float));
  out.Format.nAvgBytesPerSec = out.Format.nSamplesPerSec * out.Format.nBlockAlign;
  out.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  out.Samples.wValidBitsPerSample = 32;
  out.dwChannelMask = mask;
  out.SubFormat = kFloatSubtype;
  return out;
}

// Every COM object is made, started, stopped and released on the output's own thread, which is in
// the multithreaded apartment whatever the host program's threads are in; the engine's calls reach
// it through commands. The clock is the one exception: playedFrames asks it for the position on
// the caller's thread and on the render's. WASAPI ties only a service's Release to the thread that
// got it, and its stream objects are free-threaded rather than proxied, so the call is safe from
// any thread; the clock is released only when the output is destroyed. The frame counts beside it
// are atomic, so the render never waits for a caller's call into the audio service.
class WasapiOutput : public AudioOutput {
 public:
  WasapiOutput() : commandEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  ~WasapiOutput() override {
    if (thread_.joinable()) {
      command(Command::Quit);
      thread_.join();
    }
    if (commandEvent_ != nullptr) CloseHandle(commandEvent_);
  }

  bool open(const DeviceFormat* wanted) {
    if (commandEvent_ == nullptr) return false;
    std::optional<DeviceFormat> asked;
    if (wanted != nullptr) asked = *wanted;
    thread_ = std::thread([this, asked] { run(asked); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Opening; });
    return state_ == State::Idle;
  }

  DeviceFormat format() const override { return format_; }

  bool start(Render render, Lost lost) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != State::Idle) return false;
    render_ = std::move(render);
    lost_ = std::move(lost);
    startFailed_ = false;
    post(Command::Start);
    changed_.wait(lock, [this] { return state_ == State::Running || startFailed_; });
    return state_ == State::Running;
  }

  void stop() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != State::Running) return;
    post(Command::Stop);
    changed_.wait(lock, [this] { return state_ != State::Running; });
    render_ = nullptr;
    lost_ = nullptr;
  }

  int64_t playedFrames() const override {
    const int64_t written = written_.load(std::memory_order_acquire);
    int64_t last = lastPlayed_.load(std::memory_order_relaxed);
    const int64_t clock = clockFrames();
    if (clock < 0) return last;
    const int64_t played = std::min(clock - clockAhead_.load(std::memory_order_relaxed), written);
    // Two threads may ask at once: the count only ever moves forward.
    while (played > last && !lastPlayed_.compare_exchange_weak(last, played, std::memory_order_relaxed)) continue;
    return std::max(played, last);
  }

 private:
  enum class State { Opening, Idle, Running, Failed };
  enum class Command { None, Start, Stop, Quit };

  // The device's clock in frames, or -1 when it cannot be read.
  int64_t clockFrames() const {
    UINT64 position = 0;
    if (FAILED(clock_->GetPosition(&position, nullptr))) return -1;
    return static_cast<int64_t>(position * static_cast<UINT64>(format_.sampleRate) / frequency_);
  }

  void command(Command next) {
    std::lock_guard<std::mutex> lock(mutex_);
    post(next);
  }

  // Under mutex_. The event wakes the idle thread; the flag is what the playing one looks at
  // between feeds, without a lock or a wait.
  void post(Command next) {
    command_ = next;
    commandWaiting_.store(true, std::memory_order_release);
    SetEvent(commandEvent_);
  }

  Command takeCommand() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Command taken = command_;
    if (taken != Command::Quit) {
      command_ = Command::None;
      commandWaiting_.store(false, std::memory_order_relaxed);
    }
    return taken;
  }

  void setState(State next) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = next;
    }
    changed_.notify_all();
  }

  void run(std::optional<DeviceFormat> wanted) {
    const DeviceThreadPriority priority;
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool opened = openClient(wanted);
    setState(opened ? State::Idle : State::Failed);
    if (opened) serve();
    clock_.reset();
    renderClient_.reset();
    client_.reset();
    if (SUCCEEDED(apartment)) CoUninitialize();
  }

  bool openClient(const std::optional<DeviceFormat>& wanted) {
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator)))) {
      return false;
    }
    ComPtr<IMMDeviceEnumerator> devices(enumerator);
    IMMDevice* endpoint = nullptr;
    if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint))) return false;
    ComPtr<IMMDevice> device(endpoint);
    IAudioClient* client = nullptr;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))) {
      return false;
    }
    client_.reset(client);

    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client_->GetMixFormat(&mix))) return false;
    const DeviceFormat own{static_cast<int>(mix->nSamplesPerSec), static_cast<int>(mix->nChannels)};
    format_ = wanted.value_or(own);
    const DWORD mask = channelMask(*mix, format_.channels);
    // The mix is rendered as the device's own format whenever it can be, so nothing converts it.
    const bool converted = format_ != own || !isFloat32(*mix);
    CoTaskMemFree(mix);
    if (format_.channels < 1 || format_.sampleRate < 1) return false;

    WAVEFORMATEXTENSIBLE chosen = floatFormat(format_, mask);
    const DWORD flags = converted ? AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY : 0;
    if (FAILED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, &chosen.Format, nullptr)) ||
        FAILED(client_->GetBufferSize(&bufferFrames_))) {
      return false;
    }
    IAudioRenderClient* renderClient = nullptr;
    IAudioClock* clock = nullptr;
    if (FAILED(client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&renderClient)))) {
      return false;
    }
    renderClient_.reset(renderClient);
    if (FAILED(client_->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock)))) return false;
    clock_.reset(clock);
    const auto frames = [&](REFERENCE_TIME duration) {
      return static_cast<uint32_t>(duration * format_.sampleRate / 10000000);
    };
    lead_ = DeviceLead(frames(kStartLead), bufferFrames_);
    return SUCCEEDED(clock_->GetFrequency(&frequency_)) && frequency_ != 0;
  }

  void serve() {
    for (;;) {
      WaitForSingleObject(commandEvent_, INFINITE);
      const Command taken = takeCommand();
      if (taken == Command::Quit) return;
      if (taken == Command::Start) play();
    }
  }

  void play() {
    // The owner reads the clock only while the output runs, so no reader sees these being reset.
    written_.store(0);
    lastPlayed_.store(0);
    clockAhead_.store(0);
    // Starts on a full lead, so the first period is sound rather than silence.
    if (!refill() || FAILED(client_->Start())) {
      client_->Reset();
      std::lock_guard<std::mutex> lock(mutex_);
      startFailed_ = true;
      changed_.notify_all();
      return;
    }
    setState(State::Running);
    bool lost = false;
    lastTaken_ = {0, GetTickCount()};
    for (;;) {
      Sleep(kFeedIntervalMs);
      if (commandWaiting_.load(std::memory_order_acquire)) {
        const Command taken = takeCommand();
        if (taken == Command::Stop || taken == Command::Quit) break;
      }
      if (lost) continue;
      if (!refill() || stalled()) {
        // Gone (unplugged, or the default device changed): the engine reopens on the new one.
        lost = true;
        if (lost_) lost_();
      }
    }
    client_->Stop();
    // Rewinds the clock, so the next start counts from zero.
    client_->Reset();
    setState(State::Idle);
  }

  // Whether the device has taken nothing of a queue for kSilentDeviceMs: it has stopped playing.
  bool stalled() const { return GetTickCount() - lastTaken_.at > kSilentDeviceMs; }

  // Tops the queue up to the lead once a quarter of it has played.
  bool refill() {
    UINT32 padding = 0;
    if (FAILED(client_->GetCurrentPadding(&padding))) return false;
    const int64_t written = written_.load(std::memory_order_relaxed);
    if (written - padding > lastTaken_.frames) lastTaken_ = {written - padding, GetTickCount()};
    const UINT32 frames = written == 0 ? lead_.startFill() : lead_.framesToRender(padding);
    if (frames == 0) return true;
    // Empty after the first fill: the device ran dry and played silence, which its clock may
    // have counted though none of it was the mix.
    const bool ranDry = padding == 0 && written > 0;
    if (ranDry) clockAhead_.store(std::max<int64_t>(clockAhead_.load(), clockFrames() - written));
    BYTE* data = nullptr;
    if (FAILED(renderClient_->GetBuffer(frames, &data))) return false;
    render_(reinterpret_cast<float*>(data), frames);
    if (ranDry) fadeIn(reinterpret_cast<float*>(data), frames, format_.channels);
    if (FAILED(renderClient_->ReleaseBuffer(frames, 0))) return false;
    written_.fetch_add(frames, std::memory_order_release);
    return true;
  }

  HANDLE commandEvent_;
  DeviceFormat format_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Opening;
  Command command_ = Command::None;
  std::atomic<bool> commandWaiting_{false};
  bool startFailed_ = false;
  Render render_;
  Lost lost_;

  ComPtr<IAudioClient> client_;
  ComPtr<IAudioRenderClient> renderClient_;
  UINT32 bufferFrames_ = 0;
  DeviceLead lead_{0, 0};
  struct Taken {
    int64_t frames;  // of what was written, the frames the device has taken
    DWORD at;        // when that count last grew (its difference survives the wrap)
  } lastTaken_{0, 0};

  ComPtr<IAudioClock> clock_;
  UINT64 frequency_ = 0;
  std::atomic<int64_t> written_{0};
  mutable std::atomic<int64_t> lastPlayed_{0};
  std::atomic<int64_t> clockAhead_{0};  // the clock's count of silence played while dry
};

}  // namespace

std::unique_ptr<AudioOutput> openWasapiOutput(const DeviceFormat* wanted) {
  auto output = std::make_unique<WasapiOutput>();
  if (!output->open(wanted)) return nullptr;
  return output;
}

}  // namespace audioengine
