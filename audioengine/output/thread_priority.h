// The threads the sound depends on run above the program's others, as audio programs on Windows
// run theirs: a late device feed is heard at once, a late decoder once the ring runs dry.
// Elsewhere these leave the thread as it is.
#pragma once

namespace audioengine {

// While it lives, the thread that made it feeds the device: registered with the multimedia class
// scheduler as pro audio, and at the top of the program's own priorities. Made and destroyed on
// that thread; on Windows only, where the device backends are.
class DeviceThreadPriority {
 public:
  DeviceThreadPriority();
  ~DeviceThreadPriority();
  DeviceThreadPriority(const DeviceThreadPriority&) = delete;
  DeviceThreadPriority& operator=(const DeviceThreadPriority&) = delete;

 private:
  void* schedulerTask_ = nullptr;
};

// Raises the calling thread, a stream's decoder, above normal for the rest of its life.
void raiseThisThreadForDecoding();

}  // namespace audioengine
