/*
 * Paces a render callback as a sound card would, and counts the frames rendered and the frames
 * taken as heard. start stores the callbacks and zeroes both counts; after that either
 * realTimeLoop on its own thread or the caller's advance drives renderBlock, which passes each
 * block on to the listener. stop ends either way of running before it drops the callbacks.
 */
#include "silent_output.h"

#include <algorithm>
#include <chrono>

namespace audioengine {

SilentOutput::SilentOutput(Options options) : options_(std::move(options)) {
  // With zero frames the period would be zero too, and realTimeLoop would spin without waiting.
  options_.periodFrames = std::max<std::size_t>(options_.periodFrames, 1);
}

SilentOutput::~SilentOutput() { stop(); }

bool SilentOutput::start(Render render, Lost lost) {
  std::lock_guard<std::mutex> lock(mutex_);
  render_ = std::move(render);
  lost_ = std::move(lost);
  rendered_.store(0);
  played_.store(0);
  running_ = true;
  if (options_.clock == Clock::RealTime) thread_ = std::thread([this] { realTimeLoop(); });
  return true;
}

void SilentOutput::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  // The loop renders without holding the mutex, so its thread must be gone before render_ is
  // cleared.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  render_ = nullptr;
  lost_ = nullptr;
}

int64_t SilentOutput::playedFrames() const { return played_.load(std::memory_order_acquire); }

void SilentOutput::advance(std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    block_.assign(count * static_cast<std::size_t>(options_.format.channels), 0.0f);
    if (options_.listener) options_.listener(block_.data(), count);
    return;
  }
  renderBlock(count);
  // With a latency of 100, advancing 60 frames twice gives 0, then 20.
  played_.store(std::max<int64_t>(0, rendered_.load() - static_cast<int64_t>(options_.manualLatencyFrames)),
                std::memory_order_release);
}

void SilentOutput::loseDevice() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_) lost_();
}

void SilentOutput::renderBlock(std::size_t count) {
  block_.resize(count * static_cast<std::size_t>(options_.format.channels));
  render_(block_.data(), count);
  if (options_.listener) options_.listener(block_.data(), count);
  rendered_.fetch_add(static_cast<int64_t>(count));
}

void SilentOutput::realTimeLoop() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(options_.periodFrames) / options_.format.sampleRate));
  const auto started = Clock::now();
  int64_t periods = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    lock.unlock();
    // The block rendered now is heard during the next period; the one before it is heard by now.
    played_.store(rendered_.load(), std::memory_order_release);
    renderBlock(options_.periodFrames);
    ++periods;
    lock.lock();
    // Deadlines count from the start, so rendering time adds no drift: at 44100 Hz, 441-frame
    // periods put the third at 30 ms.
    wake_.wait_until(lock, started + periods * period, [this] { return !running_; });
  }
}

}  // namespace audioengine
