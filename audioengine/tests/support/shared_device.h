// The system opens and closes its device as sound starts and stops; a test drives one output
// throughout. Each device the system opens is this thin stand-in for the test's output, and
// counts what the system did with it.
#pragma once

#include <atomic>
#include <memory>

#include "output/silent_output.h"

namespace audioengine::testing {

struct DeviceCounts {
  std::atomic<int> opens{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> closes{0};
};

class SharedDevice : public AudioOutput {
 public:
  SharedDevice(SilentOutput& output, DeviceCounts& counts) : output_(output), counts_(counts) { ++counts_.opens; }
  ~SharedDevice() override {
    if (started_) stop();
    ++counts_.closes;
  }
  DeviceFormat format() const override { return output_.format(); }
  bool start(Render render, Lost lost) override {
    ++counts_.starts;
    started_ = true;
    return output_.start(std::move(render), std::move(lost));
  }
  void stop() override {
    ++counts_.stops;
    started_ = false;
    output_.stop();
  }
  int64_t playedFrames() const override { return output_.playedFrames(); }

 private:
  SilentOutput& output_;
  DeviceCounts& counts_;
  bool started_ = false;
};

// An output factory for the system: every device it opens is output.
inline OutputFactory devicesOn(SilentOutput& output, DeviceCounts& counts) {
  return [&output, &counts] { return std::make_unique<SharedDevice>(output, counts); };
}

// Stereo at rate on a manual clock, handing each rendered block to listener.
inline std::unique_ptr<SilentOutput> manualStereoOutput(int rate, SilentOutput::Listener listener) {
  SilentOutput::Options options;
  options.format = {rate, 2};
  options.clock = SilentOutput::Clock::Manual;
  options.listener = std::move(listener);
  return std::make_unique<SilentOutput>(options);
}

}  // namespace audioengine::testing
