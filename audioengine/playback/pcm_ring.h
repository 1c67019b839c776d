// Single-producer/single-consumer ring of interleaved float frames: the decode thread writes, the
// mixer reads. Neither side ever waits for the other inside a call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audioengine {

class PcmRing {
 public:
  PcmRing(std::size_t capacityFrames, int channels);

  int channels() const { return channels_; }
  std::size_t capacityFrames() const { return capacity_; }

  // Producer side.
  std::size_t writableFrames() const;
  // Copies up to frames frames; returns how many fitted.
  std::size_t write(const float* frames, std::size_t count);

  // Consumer side.
  std::size_t readableFrames() const;
  std::size_t read(float* frames, std::size_t count);

 private:
  int channels_;
  std::size_t capacity_;
  std::vector<float> samples_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
};

}  // namespace audioengine
