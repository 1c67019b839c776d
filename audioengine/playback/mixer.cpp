/*
 * Renders the device's sound block by block: each playing or paused slot is read from its stream,
 * scaled by its volume, recorded and added to the output. rendered_ counts device frames and is
 * the clock that ties the records together: history keeps the scaled samples by device frame, and
 * timeline keeps how many stream frames each block used. Position and spectrum queries look an
 * audible frame up in those records. One mutex guards the slots and the clock, and the queries
 * reach a slot through withPlay, which rejects stale ids.
 */
#include "mixer.h"

#include <algorithm>

#include "channel_mapping.h"
#include "spectrum_analyzer.h"

namespace audioengine {

Mixer::Mixer(DeviceFormat format, int slotCount) : format_(format), slots_(static_cast<std::size_t>(slotCount)) {
  // Holds two areas back to back for mixSlot: a block in the stream's channels, then the same
  // block in the device's. Taking the larger channel count twice fits both.
  scratch_.resize(kBlockFrames * static_cast<std::size_t>(std::max(Stream::kMaxChannels, format_.channels)) * 2);
}

bool Mixer::render(float* frames, std::size_t count) {
  const std::size_t deviceChannels = static_cast<std::size_t>(format_.channels);
  std::fill(frames, frames + count * deviceChannels, 0.0f);
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t done = 0; done < count;) {
    const std::size_t block = std::min(kBlockFrames, count - done);
    for (Slot& slot : slots_) {
      if (slot.state == PlayState::Playing || slot.state == PlayState::Paused) {
        mixSlot(slot, frames + done * deviceChannels, block);
      }
    }
    rendered_ += static_cast<int64_t>(block);
    done += block;
  }
  // The spectrum reads the frames before the audible one, rounded down to a block.
  constexpr int64_t kSpectrumReach = 2 * SpectrumAnalyzer::kMaxBins + kBlockFrames;
  // A slot that is merely paused does not count, so render returns false when nothing else is
  // left.
  return std::any_of(slots_.begin(), slots_.end(), [this](const Slot& slot) {
    return slot.state == PlayState::Playing ||
           (slot.state == PlayState::Ended && slot.endFrame > rendered_ - kSpectrumReach);
  });
}

void Mixer::mixSlot(Slot& slot, float* out, std::size_t count) {
  const std::size_t channels = static_cast<std::size_t>(slot.channels);
  float* input = scratch_.data();
  float* mapped = input + kBlockFrames * channels;

  std::size_t got = 0;
  if (slot.state == PlayState::Playing) {
    got = slot.stream->read(input, count);
    // Copied after each read so that position can still report the rate once the play has ended
    // and the stream pointer is gone.
    slot.sourceRate = slot.stream->sourceRate();
    const float step = (slot.volume - slot.appliedVolume) / static_cast<float>(count);
    for (std::size_t frame = 0; frame < got; ++frame) {
      // Counting from frame + 1 lands the last frame of a full block exactly on the new volume:
      // from 1.0 to 0.5 over 256 frames, frame 255 gets 0.5.
      const float gain = slot.appliedVolume + step * static_cast<float>(frame + 1);
      for (std::size_t c = 0; c < channels; ++c) input[frame * channels + c] *= gain;
    }
    slot.appliedVolume = slot.volume;
  }
  // A dry ring (a stalled station) plays silence; the position waits for the sound to return,
  // which ramps in over its first block rather than starting mid-wave.
  std::fill(input + got * channels, input + count * channels, 0.0f);
  if (slot.state == PlayState::Playing && got < count) slot.appliedVolume = 0.0f;

  for (std::size_t frame = 0; frame < count; ++frame) {
    // The device frame itself picks the place in the ring, so no write index is needed. Paused and
    // dry frames are written as silence, replacing older sound.
    const std::size_t at = static_cast<std::size_t>(rendered_ + static_cast<int64_t>(frame)) % kHistoryFrames;
    for (std::size_t c = 0; c < channels; ++c) slot.history[c * kHistoryFrames + at] = input[frame * channels + c];
  }
  slot.timeline[slot.timelineCount % kTimelineBlocks] = {rendered_, slot.consumed, static_cast<uint32_t>(got)};
  ++slot.timelineCount;
  slot.consumed += static_cast<int64_t>(got);

  mapChannels(input, slot.channels, mapped, format_.channels, got);
  for (std::size_t i = 0; i < got * static_cast<std::size_t>(format_.channels); ++i) out[i] += mapped[i];

  // A short read alone may be a stall, so the stream must also report that it has finished.
  // rendered_ is still this block's start: at 1024 with 100 frames got, endFrame is 1124. The
  // timeline stays, which keeps the final position readable.
  if (got < count && slot.state == PlayState::Playing && slot.stream->finished()) {
    slot.endFrame = rendered_ + static_cast<int64_t>(got);
    slot.state = PlayState::Ended;
    slot.stream = nullptr;
  }
}

PlayId Mixer::play(int slotIndex, Stream& stream, bool paused) {
  // Allocated before the lock, which the output's render takes: a play must not hold up the sound.
  std::vector<float> history(static_cast<std::size_t>(stream.channels()) * kHistoryFrames);
  std::vector<TimelineEntry> timeline(kTimelineBlocks);
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
  slot.serial = nextSerial_++;
  slot.state = paused ? PlayState::Paused : PlayState::Playing;
  slot.stream = &stream;
  slot.volume = slot.appliedVolume = 1.0f;
  slot.channels = stream.channels();
  slot.sourceRate = stream.sourceRate();
  slot.consumed = 0;
  slot.startFrame = rendered_;
  slot.endFrame = INT64_MAX;
  // The slot's old buffers leave with the locals, freed after the lock is released.
  slot.history.swap(history);
  slot.timeline.swap(timeline);
  slot.timelineCount = 0;
  return {slotIndex, slot.serial};
}

// Call with the mutex held. The serial is kept, so the id stays valid and reports Stopped at
// position 0 until another play takes the slot.
void Mixer::endPlay(Slot& slot) {
  slot.state = PlayState::Stopped;
  slot.stream = nullptr;
  slot.consumed = 0;
  slot.timelineCount = 0;
}

void Mixer::stopStream(const Stream& stream) {
  // Taking the lock waits out a render in progress; after this the output thread no longer reads
  // the stream through these slots, and the caller may replace it.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& slot : slots_) {
    if (slot.stream == &stream) endPlay(slot);
  }
}

bool Mixer::plays(const Stream& stream) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.stream == &stream; });
}

Result Mixer::state(PlayId id, PlayState& state, int& inputChannels) const {
  return withPlay(*this, id, [&](const Slot& slot) {
    state = slot.state;
    inputChannels = slot.channels;
    return Result::Ok;
  });
}

Result Mixer::stop(PlayId id) {
  return withPlay(*this, id, [](Slot& slot) {
    endPlay(slot);
    return Result::Ok;
  });
}

Result Mixer::setPaused(PlayId id, bool paused) {
  return withPlay(*this, id, [paused](Slot& slot) {
    if (slot.state == PlayState::Ended || slot.state == PlayState::Stopped) return Result::ChannelStopped;
    slot.state = paused ? PlayState::Paused : PlayState::Playing;
    return Result::Ok;
  });
}

Result Mixer::setVolume(PlayId id, float volume) {
  return withPlay(*this, id, [volume](Slot& slot) {
    slot.volume = volume;
    // Set before any of the play's sound was mixed (it started paused, or its station has not
    // sent anything yet): start at it rather than ramp from the default.
    if (slot.consumed == 0) slot.appliedVolume = volume;
    return Result::Ok;
  });
}

Result Mixer::volume(PlayId id, float& volume) const {
  return withPlay(*this, id, [&](const Slot& slot) {
    volume = slot.volume;
    return Result::Ok;
  });
}

int64_t Mixer::positionAt(const Slot& slot, int64_t audibleFrame) const {
  if (slot.timelineCount == 0) return slot.consumed;
  const std::size_t kept = std::min(slot.timelineCount, kTimelineBlocks);
  // Newest first: the audible frame trails the rendered one by the device's queue, a few blocks.
  for (std::size_t back = 1; back <= kept; ++back) {
    const TimelineEntry& entry = slot.timeline[(slot.timelineCount - back) % kTimelineBlocks];
    if (entry.deviceFrame <= audibleFrame) {
      // For a block at device frame 512 with 300 frames consumed before it and 200 in it, audible
      // frame 600 gives 388, while 740 is capped at 500 because the rest was silence.
      return entry.consumedBefore + std::min<int64_t>(audibleFrame - entry.deviceFrame, entry.consumed);
    }
  }
  // The audible frame precedes every kept block. For a new play still waiting in the device's
  // queue, this is the first block's 0.
  return slot.timeline[(slot.timelineCount - kept) % kTimelineBlocks].consumedBefore;
}

Result Mixer::position(PlayId id, int64_t audibleFrame, int64_t& frames, int& sourceRate) const {
  return withPlay(*this, id, [&](const Slot& slot) {
    frames = positionAt(slot, std::min(audibleFrame, rendered_));
    sourceRate = slot.sourceRate;
    return Result::Ok;
  });
}

Result Mixer::audibleWindow(PlayId id, int64_t audibleFrame, int channel, float* out, std::size_t count,
                            bool& audible) const {
  return withPlay(*this, id, [&](const Slot& slot) {
    if (channel < 0 || channel >= slot.channels) return Result::InvalidArgument;
    // Frames from rendered_ on are not mixed yet; their places in the ring still hold sound from
    // kHistoryFrames earlier.
    audibleFrame = std::min(audibleFrame, rendered_);
    const int64_t first = audibleFrame - static_cast<int64_t>(count);
    // Frames outside the play, and frames the history no longer holds, count as silence.
    const int64_t from = std::max({first, slot.startFrame, rendered_ - static_cast<int64_t>(kHistoryFrames)});
    // An ended slot is no longer written to, so the ring past endFrame is outdated and must not be
    // read. As an example of the whole window, 1024 frames ending at 5000 start at 3976; if the
    // play began at 4096, out[0] to out[119] stay zero and frame 4096 lands in out[120].
    const int64_t to = std::min(audibleFrame, slot.endFrame);
    audible = (slot.state == PlayState::Playing || slot.state == PlayState::Ended) && from < to;
    if (!audible) return Result::Ok;
    std::fill(out, out + count, 0.0f);
    const float* history = &slot.history[static_cast<std::size_t>(channel) * kHistoryFrames];
    for (int64_t frame = from; frame < to; ++frame) {
      out[frame - first] = history[static_cast<std::size_t>(frame) % kHistoryFrames];
    }
    return Result::Ok;
  });
}

}  // namespace audioengine
