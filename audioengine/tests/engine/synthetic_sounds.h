// Sounds made up by the tests: tones of a given format and length, their sound or their open
// optionally held back by a gate as a stalled or slow station's would be, opened by name through
// the engine's stream seam.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "playback/opened_stream.h"

namespace enginetest {

// Lets a tone deliver only so many frames until the test allows more.
class Gate {
 public:
  void allow(int64_t frames);  // frames in total, from the start
  void allowAll() { allow(INT64_MAX); }
  // Blocks until frame is allowed or the source is closed; false when closed.
  bool waitFor(int64_t frame);
  void close();
  int64_t allowed() const;
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t allowed_ = 0;
  bool closed_ = false;
};

struct Tone {
  int sampleRate = 44100;
  int channels = 1;
  // Channel c plays frequency x (c + 1), so channels can be told apart.
  double frequency = 1000.0;
  float amplitude = 1.0f;
  int64_t frames = INT64_MAX;
  // Silence before the tone starts.
  int64_t leadingSilence = 0;
  std::shared_ptr<Gate> gate;
  // When given, opening the tone waits until this gate allows anything, as a station slow to
  // answer holds up its open.
  std::shared_ptr<Gate> openGate;
  // When given, counts the frames the decoder has taken from the tone.
  std::shared_ptr<std::atomic<int64_t>> framesRead;
  std::string title = "Tone";
};

Tone toneOf(double frequency, float amplitude = 1.0f, int channels = 1, int sampleRate = 44100);

// The exact sample of tone at frame (relative to the start) and channel.
float toneSample(const Tone& tone, int64_t frame, int channel);

// Opens the names registered with add(); any other name is a missing file.
class SyntheticSounds {
 public:
  void add(const std::string& name, Tone tone);
  audioengine::StreamOpener opener();
  // How often name has been opened, the first open included.
  int opens(const std::string& name) const;

 private:
  struct Shared {
    std::mutex mutex;
    std::map<std::string, Tone> tones;
    std::map<std::string, int> opens;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace enginetest
