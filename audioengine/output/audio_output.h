// Where the mixed sound goes: one interface for the sound card and for the silent backend that
// keeps real time without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace audioengine {

struct DeviceFormat {
  int sampleRate = 44100;
  int channels = 2;
};

class AudioOutput {
 public:
  // Fills frames interleaved float frames (-1..1) of the device format.
  using Render = std::function<void(float* frames, std::size_t count)>;

  virtual ~AudioOutput() = default;

  virtual DeviceFormat format() const = 0;
  // Starts pulling sound through render on the output's own thread. False when the device
  // cannot be started.
  virtual bool start(Render render) = 0;
  // Stops pulling and joins the output's thread; render is not called after it returns.
  virtual void stop() = 0;
  // How many of the rendered frames have been heard by now; never decreases. Thread-safe.
  virtual int64_t playedFrames() const = 0;
};

// Opens a device; null when there is none.
using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

}  // namespace audioengine
