/*
 * Hands bytes from a reader thread to a decoder through one ring, with a single mutex over the
 * state and two condition variables, one for each direction. For each connection the reader
 * repeats waitForRoom() and write(), then calls connectionGone() and, if that returns true,
 * install(). The decoder reads, reports openingDone(), and calls nextConnection() when it wants no
 * more of the current connection, which releases a reader waiting for room or in install(). Ended
 * still lets buffered bytes be read, while Closed cuts reads off at once.
 */
#include "buffered_station.h"

namespace audioengine::net {

BufferedStation::BufferedStation(std::size_t capacity, std::string contentType, std::size_t startBytes,
                                 Clock::time_point openDeadline)
    : openDeadline_(openDeadline), contentType_(std::move(contentType)), startBytes_(startBytes), ring_(capacity) {}

bool BufferedStation::waitForRoom(std::size_t count) {
  // A stream nobody reads stops taking bytes from the station here.
  std::unique_lock<std::mutex> lock(mutex_);
  // Kept for read(), which wakes the reader only when this much is free, not after every small
  // read.
  roomWanted_ = count;
  spaceFreed_.wait(lock, [&] { return finished() || state_ == State::HandingOver || ring_.space() >= count; });
  // Handing over while the connection lasts: the decoder gave up on what it sends.
  return !finished() && state_ != State::HandingOver;
}

// Needs a waitForRoom() for at least count bytes first. Only the reader adds bytes, so the room
// found there cannot shrink before this call.
void BufferedStation::write(const unsigned char* bytes, std::size_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ring_.write(bytes, count);
  audioArrived_.notify_all();
}

bool BufferedStation::connectionGone() {
  std::unique_lock<std::mutex> lock(mutex_);
  // HandingOver must survive here: overwritten with Over, it would leave install() waiting for a
  // request the decoder has already made.
  if (state_ == State::Starting || state_ == State::Streaming) state_ = State::Over;
  audioArrived_.notify_all();
  // A station may send its burst and hang up before its decoder has opened. The first open
  // itself never retries: whether the drop is made good waits for its outcome.
  audioArrived_.wait_until(lock, openDeadline_, [&] { return finished() || !opening(); });
  return !finished() && !opening();
}

uint64_t BufferedStation::lastPlayedConnection() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playedConnection_;
}

bool BufferedStation::install(std::string contentType, std::size_t startBytes, const std::function<void()>& replace) {
  std::unique_lock<std::mutex> lock(mutex_);
  spaceFreed_.wait(lock, [&] { return state_ == State::Closed || state_ == State::HandingOver; });
  if (state_ == State::Closed) return false;
  // Runs before the state changes and under the lock that stopConnection() also runs under, so a
  // stop never meets a half-swapped connection. It must not call a method that locks mutex_, which
  // is not recursive.
  replace();
  // What the old connection left, if the decoder gave up on it, is not the new stream's.
  ring_.clear();
  contentType_ = std::move(contentType);
  startBytes_ = startBytes;
  state_ = State::Starting;
  ++connections_;
  audioArrived_.notify_all();
  return true;
}

void BufferedStation::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Closed) state_ = State::Ended;
  audioArrived_.notify_all();
}

bool BufferedStation::openedInTime() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Ending or closing cuts the wait short but does not count as an open.
  audioArrived_.wait_until(lock, openDeadline_, [&] { return finished() || !opening(); });
  return !opening();
}

void BufferedStation::underLock(const std::function<void()>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f();
}

std::size_t BufferedStation::read(void* out, std::size_t size) {
  if (size == 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  // A connection that is gone sends nothing more, so whatever is left satisfies a wait of any
  // size.
  const auto buffered = [&](std::size_t bytes) { return state_ == State::Closed || gone() || ring_.size() >= bytes; };
  const bool starting = state_ == State::Starting;
  if (opening()) {
    // With startBytes_ at 16384 and 5000 bytes in the ring at the deadline, the read goes ahead
    // with those 5000; only an empty ring fails the open.
    audioArrived_.wait_until(lock, openDeadline_, [&] { return buffered(starting ? startBytes_ : 1); });
    if (state_ == State::Starting) state_ = State::Streaming;
    if (ring_.size() == 0 && state_ == State::Streaming) {
      // No audio by the deadline: a station that plays nothing fails the open.
      state_ = State::Ended;
      stopConnection();
    }
  } else if (starting) {
    audioArrived_.wait(lock, [&] { return buffered(startBytes_); });
    // Tested again because the wait releases the lock, and the connection may have gone meanwhile.
    if (state_ == State::Starting) state_ = State::Streaming;
  }
  // Once the connection is over and the ring is drained, this falls through and the read returns
  // 0.
  audioArrived_.wait(lock, [&] { return state_ == State::Ended || buffered(1); });
  if (state_ == State::Closed) return 0;
  const std::size_t count = ring_.read(static_cast<unsigned char*>(out), size);
  delivered_ += static_cast<int64_t>(count);
  if (ring_.space() >= roomWanted_) spaceFreed_.notify_one();
  return count;
}

void BufferedStation::openingDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  playedConnection_ = connections_;
  audioArrived_.notify_all();
}

bool BufferedStation::nextConnection() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished()) return false;
  // Taken before the wait, so that an install() is recognised by the count even if the state has
  // moved on again by the time this thread wakes.
  const uint64_t current = connections_;
  if (state_ != State::Over) stopConnection();
  state_ = State::HandingOver;
  spaceFreed_.notify_all();
  audioArrived_.wait(lock, [&] { return finished() || connections_ != current; });
  // True even if the station has ended since the install: the new connection's bytes are still
  // there to read.
  return state_ != State::Closed && connections_ != current;
}

int64_t BufferedStation::tell() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void BufferedStation::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  cancellation_.cancel();
  stopConnection();
  // Either side may be asleep, so both conditions are signalled.
  audioArrived_.notify_all();
  spaceFreed_.notify_all();
}

std::string BufferedStation::contentType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contentType_;
}

std::size_t BufferedStation::bufferedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_.size();
}

std::size_t BufferedStation::startBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startBytes_;
}

uint64_t BufferedStation::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

}  // namespace audioengine::net
