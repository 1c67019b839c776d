// Keeps the sound card running only while something is to be heard. A device that plays
// nothing still costs most of what a playing one does, so once the mix has gone quiet and the
// device has played out what it had queued, it is stopped, and closed after a short grace; the
// next resume opens it again. Its played-frame clock runs on across stops and reopens, so the
// frames it counts stay the frames the mix rendered.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio_output.h"

namespace audioengine {

class OnDemandOutput {
 public:
  // Mixes count frames; returns whether anything may still be heard after them.
  using Render = std::function<bool(float* frames, std::size_t count)>;

  struct Options {
    FormatOutputFactory openDevice;
    // Stopped this long, the device is closed. A pause and resume within it restarts at once.
    std::chrono::milliseconds closeGrace{1000};
  };

  // Opens the device (the silent output without one) to learn its format; it starts on the
  // first resume.
  OnDemandOutput(Options options, Render render);
  ~OnDemandOutput();
  OnDemandOutput(const OnDemandOutput&) = delete;
  OnDemandOutput& operator=(const OnDemandOutput&) = delete;

  DeviceFormat format() const { return format_; }
  // Something is to be heard: starts the device, opening it first when it was closed.
  void resume();
  // Frames of the mix heard so far, across every device this output has had. Thread-safe.
  int64_t playedFrames() const;

 private:
  enum class Request { None, StopIfQuiet, Reopen };

  // Frames of the mix heard so far, while the device runs.
  int64_t heardOnDevice() const { return clockBase_ + device_->playedFrames(); }
  void renderBlock(float* frames, std::size_t count);
  void post(Request request, uint64_t epoch);
  void controlLoop();
  void stopIfQuiet(uint64_t epoch);
  void reopen();
  void startDevice();
  void stopDevice();
  void closeIfIdle();

  Options options_;
  Render render_;
  DeviceFormat format_;

  // The device, its state and its clock: taken by the API thread and the control thread, never
  // by the device's own thread (stopping a device waits for that thread).
  mutable std::mutex lifecycle_;
  std::unique_ptr<AudioOutput> device_;
  bool running_ = false;
  int64_t clockBase_ = 0;   // mix frame at which the running device started
  int64_t heardWhenStopped_ = 0;
  // Bumped by every resume: a stop asked for before it no longer holds.
  std::atomic<uint64_t> epoch_{0};

  // Device thread only, reset by each start.
  std::atomic<int64_t> rendered_{0};  // mix frames rendered, across devices
  int64_t quietFrom_ = -1;           // mix frame after which nothing more is heard
  uint64_t quietEpoch_ = 0;
  bool stopAsked_ = false;

  // Requests to the control thread.
  std::mutex requestMutex_;
  std::condition_variable requested_;
  Request request_ = Request::None;
  uint64_t requestEpoch_ = 0;
  std::chrono::steady_clock::time_point closeAt_{};
  bool closePending_ = false;
  bool ending_ = false;
  std::thread control_;
};

}  // namespace audioengine
