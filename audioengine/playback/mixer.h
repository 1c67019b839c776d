// Mixes the playing channels into the device format, and remembers, per channel, what it sent
// to the device and when, so position and spectrum can describe what is audible now rather than
// what was last rendered (the device's queue lies between them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "output/audio_output.h"
#include "stream.h"

namespace audioengine {

// One play on one channel index; a later play on the index makes the id stale.
struct PlayId {
  int slot = 0;
  uint64_t serial = 0;
  bool operator==(const PlayId& other) const { return slot == other.slot && serial == other.serial; }
};

enum class PlayState { Playing, Paused, Ended, Stopped };

class Mixer {
 public:
  // Mixing, volume and the record of what was played all advance in blocks of this many frames.
  static constexpr std::size_t kBlockFrames = 256;
  // Twice the largest spectrum plus room for the device's queue.
  static constexpr std::size_t kHistoryFrames = 32768;
  static constexpr std::size_t kTimelineBlocks = kHistoryFrames / kBlockFrames;

  // The most channel indices a system can have.
  static constexpr int kMaxSlots = 4096;

  Mixer(DeviceFormat format, int slotCount);

  DeviceFormat format() const { return format_; }
  int slotCount() const { return static_cast<int>(slots_.size()); }

  // Output thread: mixes count frames into frames. Returns whether anything may still be heard
  // after them: a play goes on, or an ended one's last sound can still show in a spectrum.
  bool render(float* frames, std::size_t count);

  // The calls below come from the engine's API thread. slot must be in range.

  // Starts stream on slot, ending what played there.
  PlayId play(int slot, Stream& stream, bool paused);
  // Ends every play of stream (it is about to be replaced or go away); an ended play keeps its
  // final position.
  void stopStream(const Stream& stream);
  // Whether a slot plays stream or holds it paused.
  bool plays(const Stream& stream) const;

  // Each of the calls below fails with InvalidHandle when id is stale.

  // The play's state and its stream's channel count.
  Result state(PlayId id, PlayState& state, int& inputChannels) const;
  Result stop(PlayId id);
  // Pausing or resuming an ended or stopped play fails with ChannelStopped.
  Result setPaused(PlayId id, bool paused);
  Result setVolume(PlayId id, float volume);
  Result volume(PlayId id, float& volume) const;
  // Frames of the play's stream (at the device rate) heard by audibleFrame, and the stream's own
  // sample rate.
  Result position(PlayId id, int64_t audibleFrame, int64_t& frames, int& sourceRate) const;

  // Copies count frames of input channel channel (of the stream's channels; else InvalidArgument)
  // that end at audibleFrame, for the spectrum.
  // audible is false, and nothing is copied, when none of them can be heard (paused, stopped,
  // not started yet, long ended): the spectrum is then all zeros.
  Result audibleWindow(PlayId id, int64_t audibleFrame, int channel, float* out, std::size_t count,
                       bool& audible) const;

 private:
  struct TimelineEntry {
    int64_t deviceFrame;    // first device frame of the block
    int64_t consumedBefore; // stream frames played before the block
    uint32_t consumed;      // stream frames in the block; the rest of it was silence
  };
  struct Slot {
    uint64_t serial = 0;
    PlayState state = PlayState::Stopped;
    Stream* stream = nullptr;  // set while playing or paused
    float volume = 1.0f;
    float appliedVolume = 1.0f;  // the level the last block ended at; changes ramp over a block
    int channels = 1;
    int sourceRate = 0;
    int64_t consumed = 0;
    int64_t startFrame = 0;  // device frame the play began at
    int64_t endFrame = INT64_MAX;  // device frame after its last sound, once it has ended
    std::vector<float> history;  // channels x kHistoryFrames, planar, indexed by device frame
    std::vector<TimelineEntry> timeline;  // ring of kTimelineBlocks
    std::size_t timelineCount = 0;
  };

  // Runs body on the play's slot under the lock; InvalidHandle, without running it, when id is
  // stale. Self is Mixer or const Mixer.
  template <class Self, class Body>
  static Result withPlay(Self& self, PlayId id, Body body) {
    std::lock_guard<std::mutex> lock(self.mutex_);
    if (id.slot < 0 || id.slot >= self.slotCount()) return Result::InvalidHandle;
    auto& slot = self.slots_[static_cast<std::size_t>(id.slot)];
    return slot.serial == id.serial ? body(slot) : Result::InvalidHandle;
  }
  void mixSlot(Slot& slot, float* out, std::size_t count);
  static void endPlay(Slot& slot);
  int64_t positionAt(const Slot& slot, int64_t audibleFrame) const;

  DeviceFormat format_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  uint64_t nextSerial_ = 1;
  int64_t rendered_ = 0;
  std::vector<float> scratch_;
};

}  // namespace audioengine
