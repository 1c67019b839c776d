/*
 * Plays the mix through the Windows waveOut API as 16-bit PCM. A feeder thread goes round a fixed
 * set of buffers, renders into each one the device has finished with and queues it again, then
 * sleeps until the device signals its event. Callers on other threads read the position from the
 * device's own counter, bounded by the frames the feeder has queued. Buffers are prepared in start
 * and unprepared in stop, which first ends the feeder and then resets the device.
 */
#include "waveout_output.h"

// windows.h first: mmsystem.h needs its types.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "fade_in.h"
#include "thread_priority.h"

namespace audioengine {
namespace {

// Eight buffers of 20 ms: the device's queue is 160 ms, enough to ride out a busy moment.
constexpr int kBuffers = 8;
// 20 ms at 44100 Hz; at 48000 Hz a buffer lasts about 18.4 ms and the whole queue about 147 ms.
constexpr std::size_t kBufferFrames = 882;
constexpr DWORD kRefillWaitMs = 100;

class WaveOutOutput : public AudioOutput {
 public:
  WaveOutOutput(HWAVEOUT device, HANDLE bufferDone, DeviceFormat format)
      : device_(device), bufferDone_(bufferDone), format_(format) {
    const std::size_t samples = kBufferFrames * static_cast<std::size_t>(format_.channels);
    // Each header keeps a raw pointer into its samples, so the vectors must not be resized after
    // this. A stereo buffer is 882 * 2 * 2 = 3528 bytes.
    for (Buffer& buffer : buffers_) {
      buffer.samples.resize(samples);
      buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.samples.data());
      buffer.header.dwBufferLength = static_cast<DWORD>(buffer.samples.size() * sizeof(int16_t));
    }
    mixed_.resize(samples);
  }

  // A device with buffers still queued refuses to close, so stop comes first. The event goes last
  // because the device signals it.
  ~WaveOutOutput() override {
    stop();
    waveOutClose(device_);
    CloseHandle(bufferDone_);
  }

  DeviceFormat format() const override { return format_; }

  bool start(Render render, Lost) override {
    render_ = std::move(render);
    // waveOutReset in stop rewinds the device's position: every start counts from zero.
    written_.store(0);
    completed_.store(0);
    lastDeviceSamples_ = 0;
    positionHigh_ = 0;
    lastPlayed_ = 0;
    for (Buffer& buffer : buffers_) {
      buffer.queued = false;
      // On failure the buffers prepared so far keep their flag, and stop, which the destructor
      // also runs, unprepares them.
      if (waveOutPrepareHeader(device_, &buffer.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
      buffer.prepared = true;
    }
    running_.store(true);
    thread_ = std::thread([this] { feedLoop(); });
    return true;
  }

  void stop() override {
    if (thread_.joinable()) {
      running_.store(false);
      // Wakes the feeder at once; otherwise it could sleep out the rest of kRefillWaitMs. Joining
      // it before the reset means no buffer is queued afterwards.
      SetEvent(bufferDone_);
      thread_.join();
    }
    // Hands every queued buffer back, so they can be unprepared.
    waveOutReset(device_);
    for (Buffer& buffer : buffers_) {
      if (buffer.prepared) waveOutUnprepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
      buffer.prepared = false;
    }
    render_ = nullptr;
  }

  int64_t playedFrames() const override {
    const int64_t written = written_.load(std::memory_order_acquire);
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    std::lock_guard<std::mutex> lock(positionMutex_);
    // A driver that cannot count samples answers in another unit and says so in wType. The
    // fallback counts finished buffers, so it moves in steps of 882 frames.
    if (waveOutGetPosition(device_, &time, sizeof(time)) != MMSYSERR_NOERROR || time.wType != TIME_SAMPLES) {
      return std::max(lastPlayed_, completed_.load(std::memory_order_acquire));
    }
    // The device counts in 32 bits: about 27 hours at 44.1 kHz before it wraps.
    if (time.u.sample < lastDeviceSamples_) positionHigh_ += int64_t{1} << 32;
    lastDeviceSamples_ = time.u.sample;
    // A reading of 4294967000 followed by 704 is a wrap: 4294967296 + 704 = 4294968000.
    const int64_t played = positionHigh_ + time.u.sample;
    lastPlayed_ = std::clamp(played, lastPlayed_, written);
    return lastPlayed_;
  }

 private:
  struct Buffer {
    WAVEHDR header{};
    std::vector<int16_t> samples;
    bool prepared = false;
    bool queued = false;
  };

  void feedLoop() {
    const DeviceThreadPriority priority;
    while (running_.load()) {
      // Every buffer queued and played: the device has run dry.
      bool ranDry = std::all_of(std::begin(buffers_), std::end(buffers_), [](const Buffer& buffer) {
        return buffer.queued && (buffer.header.dwFlags & WHDR_DONE) != 0;
      });
      for (Buffer& buffer : buffers_) {
        // Buffers not queued, as all are on the first pass, are filled straight away. Each block
        // is rendered and written in turn, so the sound stays in order whichever buffer carries
        // it.
        if (buffer.queued && (buffer.header.dwFlags & WHDR_DONE) == 0) continue;
        if (buffer.queued) completed_.fetch_add(static_cast<int64_t>(kBufferFrames), std::memory_order_release);
        fill(buffer, ranDry);
        // Only the first block after the gap fades in; those behind it continue the sound.
        ranDry = false;
        buffer.queued = waveOutWrite(device_, &buffer.header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
        if (buffer.queued) written_.fetch_add(static_cast<int64_t>(kBufferFrames), std::memory_order_release);
        if (!running_.load()) return;
      }
      // The event resets itself, and several finished buffers may leave just one signal, hence the
      // scan of all of them. The timeout brings the loop round even without a signal.
      WaitForSingleObject(bufferDone_, kRefillWaitMs);
    }
  }

  void fill(Buffer& buffer, bool afterRunningDry) {
    render_(mixed_.data(), kBufferFrames);
    if (afterRunningDry) fadeIn(mixed_.data(), kBufferFrames, format_.channels);
    for (std::size_t i = 0; i < mixed_.size(); ++i) {
      // A mix louder than full scale would overflow 16 bits: 1.5 is held at 1.0 and becomes 32767,
      // and -1.0 becomes -32767.
      const float clipped = std::clamp(mixed_[i], -1.0f, 1.0f);
      buffer.samples[i] = static_cast<int16_t>(std::lrintf(clipped * 32767.0f));
    }
  }

  HWAVEOUT device_;
  HANDLE bufferDone_;
  DeviceFormat format_;
  Render render_;
  Buffer buffers_[kBuffers];
  std::vector<float> mixed_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> completed_{0};
  // Guards the three fields below between concurrent playedFrames calls, which update them
  // although the method is const.
  mutable std::mutex positionMutex_;
  mutable DWORD lastDeviceSamples_ = 0;
  mutable int64_t positionHigh_ = 0;
  mutable int64_t lastPlayed_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> openWaveOutOutput(const DeviceFormat* wanted) {
  if (waveOutGetNumDevs() == 0) return nullptr;
  const DeviceFormat chosen = wanted != nullptr ? *wanted : DeviceFormat{44100, 2};
  HANDLE bufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (bufferDone == nullptr) return nullptr;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(chosen.channels);
  format.nSamplesPerSec = static_cast<DWORD>(chosen.sampleRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(chosen.channels * sizeof(int16_t));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT device = nullptr;
  // CALLBACK_EVENT makes the device signal bufferDone whenever it finishes a buffer. Until the
  // output object takes over both handles, a failure here has to close the event itself.
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(bufferDone), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    CloseHandle(bufferDone);
    return nullptr;
  }
  return std::make_unique<WaveOutOutput>(device, bufferDone, chosen);
}

}  // namespace audioengine
