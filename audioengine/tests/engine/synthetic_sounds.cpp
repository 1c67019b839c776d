/*
 * Computes tones on demand and hands them to the engine as opened streams. The function from
 * opener() looks a name up in a registry shared with SyntheticSounds, counts the open, waits at
 * the tone's open gate if it has one, and then supplies tags, a byte source and a decoder. Samples
 * come from the decoder alone; the byte source delivers none and is there to close the gate. Gates
 * join the threads: a test raises the limit while a decoder or an open waits for it.
 */
#include "synthetic_sounds.h"

#include <algorithm>
#include <cmath>

namespace enginetest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Stands in for the file or connection: closing it releases a read held at the gate.
class GateByteSource : public audioengine::ByteSource {
 public:
  explicit GateByteSource(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::size_t read(void*, std::size_t) override { return 0; }
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override { return 0; }
  int64_t size() const override { return -1; }
  void close() override {
    // Wakes a decoder blocked in waitFor(), which then ends its stream instead of waiting for
    // frames that may never be allowed.
    if (gate_) gate_->close();
  }

 private:
  std::shared_ptr<Gate> gate_;
};

class ToneDataSource : public audioengine::DataSource {
 public:
  explicit ToneDataSource(Tone tone) : tone_(std::move(tone)) {}

  int sampleRate() const override { return tone_.sampleRate; }
  int channels() const override { return tone_.channels; }

  audioengine::DecodedFrames read(float* out, std::size_t frames) override {
    // The length excludes the leading silence. An endless tone is kept apart because adding to
    // INT64_MAX would overflow.
    const int64_t total = tone_.frames == INT64_MAX ? INT64_MAX : tone_.leadingSilence + tone_.frames;
    std::size_t count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(frames), total - next_));
    // A tone that has run out skips the gate, so its end is reported without waiting.
    if (tone_.gate && count > 0) {
      // Deliver whatever the gate allows now; wait only when it allows nothing more.
      if (!tone_.gate->waitFor(next_)) return audioengine::kStreamEnded;
      // With 1000 frames allowed, 900 delivered and 512 asked for, this gives 100.
      count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), tone_.gate->allowed() - next_));
    }
    for (std::size_t i = 0; i < count; ++i, ++next_) {
      for (int c = 0; c < tone_.channels; ++c) out[i * tone_.channels + c] = toneSample(tone_, next_, c);
    }
    if (tone_.framesRead) *tone_.framesRead += static_cast<int64_t>(count);
    // The end is reported by the call that finds nothing left, not by the one delivering the last
    // frames.
    return {count, count == 0};
  }

 private:
  Tone tone_;
  int64_t next_ = 0;
};

}  // namespace

void Gate::allow(int64_t frames) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    allowed_ = frames;
  }
  changed_.notify_all();
}

bool Gate::waitFor(int64_t frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The comparison is strict: a limit of 0 holds back frame 0, and a limit of 1 lets it through.
  // Closing wins even over a frame already allowed.
  changed_.wait(lock, [&] { return closed_ || frame < allowed_; });
  return !closed_;
}

void Gate::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

int64_t Gate::allowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowed_;
}

bool Gate::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

Tone toneOf(double frequency, float amplitude, int channels, int sampleRate) {
  Tone tone;
  tone.frequency = frequency;
  tone.amplitude = amplitude;
  tone.channels = channels;
  tone.sampleRate = sampleRate;
  return tone;
}

float toneSample(const Tone& tone, int64_t frame, int channel) {
  const int64_t t = frame - tone.leadingSilence;
  if (t < 0) return 0.0f;
  const double frequency = tone.frequency * (channel + 1);
  // Worked out from the frame number, with no running phase, so a test can recompute any sample
  // and get the same value.
  return tone.amplitude * static_cast<float>(std::sin(2.0 * kPi * frequency * static_cast<double>(t) / tone.sampleRate));
}

void SyntheticSounds::add(const std::string& name, Tone tone) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Replaces a tone of the same name for later opens; streams already open keep their copy, and
  // the count of opens carries on.
  shared_->tones[name] = std::move(tone);
}

int SyntheticSounds::opens(const std::string& name) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  auto found = shared_->opens.find(name);
  return found == shared_->opens.end() ? 0 : found->second;
}

audioengine::StreamOpener SyntheticSounds::opener() {
  // Holding the registry by shared pointer lets the opener outlive this object and still see tones
  // added later.
  std::shared_ptr<Shared> shared = shared_;
  return [shared](const std::string& name, audioengine::TagSink& tags, audioengine::OpenedStream& opened) {
    Tone tone;
    {
      // Released before the wait at the open gate, or add() and opens() would block for as long as
      // a station is held. Counting first lets a test see that an open has arrived there.
      std::lock_guard<std::mutex> lock(shared->mutex);
      auto found = shared->tones.find(name);
      if (found == shared->tones.end()) return audioengine::Result::FileNotFound;
      tone = found->second;
      ++shared->opens[name];
    }
    if (tone.openGate) tone.openGate->waitFor(0);
    tags.found({{audioengine::TagType::Unknown, "TITLE", tone.title}, {audioengine::TagType::Unknown, "ARTIST", ""}});
    opened.bytes = std::make_unique<GateByteSource>(tone.gate);
    opened.decoder = std::make_unique<ToneDataSource>(tone);
    opened.restartable = true;
    return audioengine::Result::Ok;
  };
}

}  // namespace enginetest
