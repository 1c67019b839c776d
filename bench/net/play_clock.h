// The time of a manually clocked output: how many frames it has played. A station paced by it
// sends in step with the audio however fast the bench renders.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class PlayClock {
 public:
  explicit PlayClock(int rate) : rate_(rate) {}

  int rate() const { return rate_; }
  int64_t frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  void advance(int64_t count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_ += count;
    }
    moved_.notify_all();
  }
  // Waits until the clock is past frames, or for at most bound; the clock's frames then.
  int64_t waitPast(int64_t frames, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    moved_.wait_for(lock, bound, [&] { return frames_ > frames; });
    return frames_;
  }

 private:
  const int rate_;
  mutable std::mutex mutex_;
  mutable std::condition_variable moved_;
  int64_t frames_ = 0;
};
