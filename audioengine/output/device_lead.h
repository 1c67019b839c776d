// How far ahead of what is heard a device's queue is kept. A shallow lead keeps a volume change or a
// pause prompt; a feeder that wakes to find less than a quarter of it still queued was late (a
// busy machine kept it from the CPU), and one more such delay would run the device dry, so the
// lead doubles, up to what the device's buffer holds. It never shrinks while the device stays
// open: a machine that was busy once tends to be busy again, and a click costs more than a slower
// volume change.
#pragma once

#include <algorithm>
#include <cstdint>

namespace audioengine {

class DeviceLead {
 public:
  DeviceLead(uint32_t startFrames, uint32_t mostFrames)
      : frames_(std::min(startFrames, mostFrames)), mostFrames_(mostFrames) {}

  // The frames to render on starting from an empty queue.
  uint32_t startFill() const { return frames_; }

  // The frames to render now, when the feeder wakes with queued frames still to play: none
  // while more than three quarters of the lead are queued (a wake-up in two or three does the
  // work, and the queue never falls far below the lead), else up to the lead.
  uint32_t framesToRender(uint32_t queued) {
    if (queued < frames_ / 4) frames_ = std::min(frames_ * 2, mostFrames_);
    return queued > frames_ / 4 * 3 ? 0 : frames_ - std::min(queued, frames_);
  }

 private:
  uint32_t frames_;
  uint32_t mostFrames_;
};

}  // namespace audioengine
