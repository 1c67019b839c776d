// The system opens and closes its device as sound starts and stops; a test drives one output
// throughout. Each device the system opens is this thin stand-in for the test's output, and
// counts what the system did with it.
#pragma once

#include <atomic>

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

}  // namespace audioengine::testing
