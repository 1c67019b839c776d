// An output without a device. By default its thread consumes sound in real time, so position
// and spectrum advance as they would on a sound card. With a manual clock it renders only when
// told to, on the caller's thread, which lets tests step time exactly; either way a listener may
// see every mixed frame. Stopped, a manual output still hands the listener the silence a stopped
// sound card makes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_output.h"

namespace audioengine {

class SilentOutput : public AudioOutput {
 public:
  enum class Clock { RealTime, Manual };
  // Receives each rendered block, on the rendering thread.
  using Listener = std::function<void(const float* frames, std::size_t count)>;

  struct Options {
    DeviceFormat format;
    Clock clock = Clock::RealTime;
    // Real time: frames per wake-up. The output renders one period ahead of what is heard, like
    // a sound card's queue.
    std::size_t periodFrames = 441;
    // Manual: rendered frames not yet heard, so tests can see latency being accounted for.
    std::size_t manualLatencyFrames = 0;
    Listener listener;
  };

  explicit SilentOutput(Options options);
  ~SilentOutput() override;

  DeviceFormat format() const override { return options_.format; }
  bool start(Render render, Lost lost) override;
  void stop() override;
  int64_t playedFrames() const override;

  // Manual clock: renders count frames now; all but the latency count as heard.
  void advance(std::size_t count);
  // Manual clock: reports the device lost, as a sound card's thread would.
  void loseDevice();

 private:
  void renderBlock(std::size_t count);
  void realTimeLoop();

  Options options_;
  Render render_;
  Lost lost_;
  std::vector<float> block_;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> played_{0};
  // Real time: guards running_. Manual: held while rendering, so stop waits for a render.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace audioengine
