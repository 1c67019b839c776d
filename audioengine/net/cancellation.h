// Lets another thread cut short what a station's reader is waiting for: a pause between
// connection attempts, a name lookup, a connection being made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace audioengine::net {

class Cancellation {
 public:
  using Clock = std::chrono::steady_clock;

  void cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }

  bool cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

  // Waits until the deadline; true, at once, when cancelled meanwhile.
  bool waitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return cancelled_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
};

}  // namespace audioengine::net
