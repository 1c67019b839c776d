/*
 * Moves frames between two threads without a lock, using two counters that only grow: written_ is
 * stored by the producer and read_ by the consumer. Their difference is the fill level and their
 * remainder by capacity_ the place in the buffer, so full and empty differ without a spare frame.
 */
#include "pcm_ring.h"

#include <algorithm>
#include <cstring>

namespace audioengine {

// A capacity of 0 becomes 1, since the counters are divided by it.
PcmRing::PcmRing(std::size_t capacityFrames, int channels)
    : channels_(channels), capacity_(std::max<std::size_t>(capacityFrames, 1)) {
  samples_.resize(capacity_ * static_cast<std::size_t>(channels_));
}

std::size_t PcmRing::writableFrames() const {
  return capacityFrames() - static_cast<std::size_t>(written_.load(std::memory_order_relaxed) -
                                                     read_.load(std::memory_order_acquire));
}

std::size_t PcmRing::readableFrames() const {
  return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                  read_.load(std::memory_order_relaxed));
}

std::size_t PcmRing::write(const float* frames, std::size_t count) {
  count = std::min(count, writableFrames());
  const uint64_t at = written_.load(std::memory_order_relaxed);
  const std::size_t start = static_cast<std::size_t>(at % capacity_);
  // The copy may wrap: first up to the end of the buffer, then from its start.
  const std::size_t first = std::min(count, capacity_ - start);
  const std::size_t ch = static_cast<std::size_t>(channels_);
  std::memcpy(&samples_[start * ch], frames, first * ch * sizeof(float));
  std::memcpy(samples_.data(), frames + first * ch, (count - first) * ch * sizeof(float));
  // Released after the copy, so a consumer that sees the new count also sees the samples.
  written_.store(at + count, std::memory_order_release);
  return count;
}

std::size_t PcmRing::read(float* frames, std::size_t count) {
  count = std::min(count, readableFrames());
  const uint64_t at = read_.load(std::memory_order_relaxed);
  const std::size_t start = static_cast<std::size_t>(at % capacity_);
  const std::size_t first = std::min(count, capacity_ - start);
  const std::size_t ch = static_cast<std::size_t>(channels_);
  std::memcpy(frames, &samples_[start * ch], first * ch * sizeof(float));
  std::memcpy(frames + first * ch, samples_.data(), (count - first) * ch * sizeof(float));
  // Released last, because the producer may overwrite these frames as soon as it sees the count.
  read_.store(at + count, std::memory_order_release);
  return count;
}

}  // namespace audioengine
