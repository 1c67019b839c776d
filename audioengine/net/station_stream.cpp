#include "station_stream.h"

#include <algorithm>

#include "base/text_1251.h"
#include "station_headers.h"

namespace audioengine::net {
namespace {

std::size_t startBufferBytes(const HttpResponse& response, std::chrono::milliseconds duration, std::size_t capacity) {
  const int stated = bitrateKbps(response);
  const long long kbps = stated > 0 ? stated : StationStream::kDefaultKbps;
  const long long bytes = kbps * 1000 / 8 * duration.count() / 1000;
  return static_cast<std::size_t>(std::clamp<long long>(bytes, 1, static_cast<long long>(capacity / 2)));
}

std::size_t bufferCapacity(const NetOptions& options) {
  return std::max(options.bufferBytes, StationStream::kMinBufferBytes);
}

}  // namespace

StationStream::StationStream(std::string url, StationConnection connection, TagSink& tags, const NetOptions& options,
                             Clock::time_point openDeadline)
    : url_(std::move(url)),
      tags_(tags),
      tagType_(connection.response.icy ? TagType::Shoutcast : TagType::Icecast),
      options_(options),
      openDeadline_(openDeadline),
      schedule_(options.reconnectWaits, options.reconnectJitter, options.reconnectFor),
      unread_(std::move(connection.bodyStart)),
      transport_(std::move(connection.transport)),
      contentType_(mediaType(connection.response)),
      startBytes_(startBufferBytes(connection.response, options.startBuffer, bufferCapacity(options))),
      ring_(bufferCapacity(options)) {
  body_.emplace(connection.response, [this](std::string_view block) { takeMetadata(block); });
  reader_ = std::thread([this] { readFromStation(); });
}

StationStream::~StationStream() {
  close();
  reader_.join();
}

void StationStream::readFromStation() {
  std::vector<unsigned char> wire(kReadBytes);
  for (;;) {
    readConnection(wire);
    bool reconnecting = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (state_ == State::Starting || state_ == State::Streaming) state_ = State::Over;
      audioArrived_.notify_all();
      // A station may send its burst and hang up before its decoder has opened. The first open
      // itself never retries: whether the drop is reconnected waits for its outcome.
      audioArrived_.wait_until(lock, openDeadline_, [&] { return finished() || !opening(); });
      reconnecting = !finished() && !opening();
      if (playedConnection_ == connections_) schedule_.restart(Clock::now());
      audioArrived_.notify_all();
    }
    if (!reconnecting) break;
    StationConnection next = reconnect();
    if (!next.transport || !install(std::move(next))) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Closed) state_ = State::Ended;
  audioArrived_.notify_all();
}

void StationStream::readConnection(std::vector<unsigned char>& wire) {
  for (bool bodyGoesOn = !body_->ended(); bodyGoesOn;) {
    {
      // A stream nobody reads stops taking bytes from the station here.
      std::unique_lock<std::mutex> lock(mutex_);
      spaceFreed_.wait(lock, [&] { return finished() || state_ == State::HandingOver || ring_.space() >= kReadBytes; });
      // Handing over while the connection lasts: the decoder gave up on what it sends.
      if (finished() || state_ == State::HandingOver) return;
    }
    const long received = receive(wire);
    if (received <= 0) return;  // dropped, failed, closed, or silent for too long
    bodyGoesOn = buffer(wire.data(), static_cast<std::size_t>(received));
  }
}

long StationStream::receive(std::vector<unsigned char>& wire) {
  if (!unread_.empty()) {
    const std::size_t count = std::min(unread_.size(), wire.size());
    std::copy_n(unread_.begin(), count, wire.begin());
    unread_.erase(0, count);
    return static_cast<long>(count);
  }
  // Only this thread replaces the transport.
  Transport* transport = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transport = transport_.get();
  }
  return transport->receive(wire.data(), wire.size(), Clock::now() + options_.idleTimeout);
}

StationConnection StationStream::reconnect() {
  for (;;) {
    const std::optional<Clock::time_point> at = schedule_.nextAttempt(Clock::now());
    if (!at || cancellation_.waitUntil(*at)) return {};
    // Redirects are followed anew: the station may have moved while it was away.
    const Clock::time_point deadline = std::min(Clock::now() + options_.timeout, schedule_.givingUpAt());
    const Dialing dialing{options_.resolver, options_.tls, &cancellation_};
    NetError error = NetError::None;
    StationConnection next =
        options_.redial ? options_.redial(deadline, dialing) : connectStation(url_, deadline, dialing, error);
    if (next.transport || cancellation_.cancelled()) return next;
  }
}

bool StationStream::install(StationConnection connection) {
  std::unique_ptr<Transport> old;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFreed_.wait(lock, [&] { return state_ == State::Closed || state_ == State::HandingOver; });
    if (state_ == State::Closed) return false;
    old = std::move(transport_);
    transport_ = std::move(connection.transport);
    // What the old connection left, if the decoder gave up on it, is not the new stream's.
    ring_.clear();
    contentType_ = mediaType(connection.response);
    startBytes_ = startBufferBytes(connection.response, options_.startBuffer, bufferCapacity(options_));
    state_ = State::Starting;
  }
  unread_ = std::move(connection.bodyStart);
  body_.emplace(connection.response, [this](std::string_view block) { takeMetadata(block); });
  std::lock_guard<std::mutex> lock(mutex_);
  ++connections_;
  audioArrived_.notify_all();
  return true;
}

bool StationStream::buffer(unsigned char* bytes, std::size_t count) {
  const std::size_t audio = body_->decode(bytes, count);
  if (audio > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.write(bytes, audio);
    audioArrived_.notify_all();
  }
  return !body_->ended();
}

void StationStream::takeMetadata(std::string_view block) {
  if (std::optional<std::string> title = parseStreamTitle(block)) {
    tags_.changed({tagType_, "StreamTitle", utf8Or1251To1251(*title)});
  }
}

std::size_t StationStream::read(void* out, std::size_t size) {
  if (size == 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto buffered = [&](std::size_t bytes) {
    return state_ == State::Closed || connectionGone() || ring_.size() >= bytes;
  };
  const bool starting = state_ == State::Starting;
  if (opening()) {
    audioArrived_.wait_until(lock, openDeadline_, [&] { return buffered(starting ? startBytes_ : 1); });
    if (state_ == State::Starting) state_ = State::Streaming;
    if (ring_.size() == 0 && state_ == State::Streaming) {
      // No audio by the deadline: a station that plays nothing fails the open.
      state_ = State::Ended;
      transport_->shutdown();
    }
  } else if (starting) {
    audioArrived_.wait(lock, [&] { return buffered(startBytes_); });
    if (state_ == State::Starting) state_ = State::Streaming;
  }
  audioArrived_.wait(lock, [&] { return state_ == State::Ended || buffered(1); });
  if (state_ == State::Closed) return 0;
  const std::size_t count = ring_.read(static_cast<unsigned char*>(out), size);
  delivered_ += static_cast<int64_t>(count);
  if (ring_.space() >= kReadBytes) spaceFreed_.notify_one();
  return count;
}

void StationStream::openingDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  playedConnection_ = connections_;
  audioArrived_.notify_all();
}

bool StationStream::nextConnection() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished()) return false;
  const uint64_t current = connections_;
  if (state_ != State::Over) transport_->shutdown();
  state_ = State::HandingOver;
  spaceFreed_.notify_all();
  audioArrived_.wait(lock, [&] { return finished() || connections_ != current; });
  return state_ != State::Closed && connections_ != current;
}

int64_t StationStream::tell() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void StationStream::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  cancellation_.cancel();
  transport_->shutdown();
  audioArrived_.notify_all();
  spaceFreed_.notify_all();
}

std::string StationStream::contentType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contentType_;
}

std::size_t StationStream::bufferedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_.size();
}

std::size_t StationStream::startBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startBytes_;
}

uint64_t StationStream::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

}  // namespace audioengine::net
