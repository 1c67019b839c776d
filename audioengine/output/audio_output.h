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
  bool operator==(const DeviceFormat& other) const {
    return sampleRate == other.sampleRate && channels == other.channels;
  }
  bool operator!=(const DeviceFormat& other) const { return !(*this == other); }
};

class AudioOutput {
 public:
  // Fills frames interleaved float frames (-1..1) of the device format.
  using Render = std::function<void(float* frames, std::size_t count)>;
  // Called on the output's thread when the device went away (unplugged, default device changed);
  // the output renders no more and waits to be stopped.
  using Lost = std::function<void()>;

  virtual ~AudioOutput() = default;

  virtual DeviceFormat format() const = 0;
  // Starts pulling sound through render on the output's own thread. False when the device
  // cannot be started. An output may be started again after stop.
  virtual bool start(Render render, Lost lost) = 0;
  // Stops pulling, drops what is queued and joins the output's thread; render is not called
  // after it returns.
  virtual void stop() = 0;
  // How many of the frames rendered since the last start have been heard by now; never
  // decreases while started. Thread-safe.
  virtual int64_t playedFrames() const = 0;
};

// Opens a device; null when there is none.
using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
// Opens a device in wanted's format (converting if it must) or, without one, in its own; null
// when there is none.
using FormatOutputFactory = std::function<std::unique_ptr<AudioOutput>(const DeviceFormat* wanted)>;

}  // namespace audioengine
