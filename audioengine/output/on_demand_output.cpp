#include "on_demand_output.h"

#include "started_output.h"

namespace audioengine {

OnDemandOutput::OnDemandOutput(Options options, Render render)
    : options_(std::move(options)), render_(std::move(render)) {
  device_ = openOutput(options_.openDevice, nullptr);
  format_ = device_->format();
  // Opened once at start-up, where the first open's cost goes unnoticed; unused, it closes.
  closePending_ = true;
  closeAt_ = std::chrono::steady_clock::now() + options_.closeGrace;
  control_ = std::thread([this] { controlLoop(); });
}

OnDemandOutput::~OnDemandOutput() {
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    ending_ = true;
  }
  requested_.notify_all();
  control_.join();
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (running_) stopDevice();
  device_.reset();
}

void OnDemandOutput::resume() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  epoch_.fetch_add(1);
  {
    std::lock_guard<std::mutex> requests(requestMutex_);
    if (request_ == Request::StopIfQuiet) request_ = Request::None;
    closePending_ = false;
  }
  if (running_) return;
  if (device_ == nullptr) device_ = openOutput(options_.openDevice, &format_);
  startDevice();
}

int64_t OnDemandOutput::playedFrames() const {
  std::lock_guard<std::mutex> lock(lifecycle_);
  return running_ ? heardOnDevice() : heardWhenStopped_;
}

void OnDemandOutput::startDevice() {
  quietFrom_ = -1;
  quietEpoch_ = epoch_.load();
  stopAsked_ = false;
  clockBase_ = rendered_.load();
  startOutput(
      device_, [this](float* frames, std::size_t count) { renderBlock(frames, count); },
      [this] { post(Request::Reopen, 0); });
  running_ = true;
}

void OnDemandOutput::stopDevice() {
  heardWhenStopped_ = heardOnDevice();
  device_->stop();
  running_ = false;
}

// On the device's thread, which lifecycle changes wait for: it only reads what stays fixed while
// the device runs, and asks the control thread for the rest.
void OnDemandOutput::renderBlock(float* frames, std::size_t count) {
  const uint64_t epoch = epoch_.load();
  const bool sounding = render_(frames, count);
  const int64_t rendered = rendered_.fetch_add(static_cast<int64_t>(count)) + static_cast<int64_t>(count);
  if (sounding || epoch != quietEpoch_) {
    quietEpoch_ = epoch;
    quietFrom_ = -1;
    stopAsked_ = false;
    if (sounding) return;
  }
  if (quietFrom_ < 0) quietFrom_ = rendered;
  // Stopping drops the device's queue: wait until the last of the sound has been heard. A device
  // may count frames as played once the sound server has them, so a little more silence first.
  const int64_t serverQueue = format_.sampleRate / 10;
  if (!stopAsked_ && heardOnDevice() >= quietFrom_ + serverQueue) {
    stopAsked_ = true;
    post(Request::StopIfQuiet, epoch);
  }
}

void OnDemandOutput::post(Request request, uint64_t epoch) {
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    if (request == Request::Reopen || request_ == Request::None) {
      request_ = request;
      requestEpoch_ = epoch;
    }
  }
  requested_.notify_all();
}

void OnDemandOutput::controlLoop() {
  std::unique_lock<std::mutex> lock(requestMutex_);
  const auto woken = [this] { return ending_ || request_ != Request::None; };
  while (!ending_) {
    if (request_ != Request::None) {
      const Request request = request_;
      const uint64_t epoch = requestEpoch_;
      request_ = Request::None;
      lock.unlock();
      if (request == Request::StopIfQuiet) {
        stopIfQuiet(epoch);
      } else {
        reopen();
      }
      lock.lock();
    } else if (closePending_) {
      if (requested_.wait_until(lock, closeAt_, [&] { return woken() || !closePending_; })) continue;
      closePending_ = false;
      lock.unlock();
      closeIfIdle();
      lock.lock();
    } else {
      requested_.wait(lock, [&] { return woken() || closePending_; });
    }
  }
}

void OnDemandOutput::stopIfQuiet(uint64_t epoch) {
  std::lock_guard<std::mutex> lock(lifecycle_);
  // A resume since the request means something plays again.
  if (!running_ || epoch != epoch_.load()) return;
  stopDevice();
  std::lock_guard<std::mutex> requests(requestMutex_);
  closePending_ = true;
  closeAt_ = std::chrono::steady_clock::now() + options_.closeGrace;
}

void OnDemandOutput::closeIfIdle() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (!running_) device_.reset();
}

// The device went away: the new default one (or the fallback) takes over where it left off.
void OnDemandOutput::reopen() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (device_ == nullptr) return;
  const bool wasRunning = running_;
  if (running_) stopDevice();
  device_ = openOutput(options_.openDevice, &format_);
  if (wasRunning) startDevice();
}

}  // namespace audioengine
