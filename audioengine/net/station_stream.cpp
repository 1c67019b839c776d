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
      splitter_(0, {}),
      transport_(std::move(connection.transport)),
      contentType_(mediaType(connection.response)),
      startBytes_(startBufferBytes(connection.response, options.startBuffer, bufferCapacity(options))),
      ring_(bufferCapacity(options)) {
  // The bytes that came with the headers are fewer than a chunk, so they always fit.
  begin(connection);
  reader_ = std::thread([this] { readFromStation(); });
}

StationStream::~StationStream() {
  close();
  reader_.join();
}

void StationStream::readFromStation() {
  std::vector<unsigned char> chunk(kChunkBytes);
  for (;;) {
    readConnection(chunk);
    bool reconnecting = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      connectionOver_ = true;
      audioArrived_.notify_all();
      // A station may send its burst and hang up before its decoder has opened. The first open
      // itself never retries: whether the drop is reconnected waits for its outcome.
      audioArrived_.wait_until(lock, openDeadline_, [&] { return closed_ || ended_ || !opening_; });
      reconnecting = !closed_ && !ended_ && !opening_;
      if (played_) schedule_.restart(Clock::now());
      played_ = false;
      audioArrived_.notify_all();
    }
    if (!reconnecting) break;
    StationConnection next = reconnect();
    if (!next.transport || !install(std::move(next))) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  audioArrived_.notify_all();
}

void StationStream::readConnection(std::vector<unsigned char>& chunk) {
  // Only this thread replaces the transport.
  Transport* transport = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transport = transport_.get();
  }
  while (bodyOpen_) {
    {
      // A stream nobody reads stops taking bytes from the station here.
      std::unique_lock<std::mutex> lock(mutex_);
      spaceFreed_.wait(lock, [&] { return closed_ || ended_ || nextWanted_ || ring_.space() >= kChunkBytes; });
      // nextWanted_ while the connection lasts: the decoder gave up on what it sends.
      if (closed_ || ended_ || nextWanted_) return;
    }
    const long received = transport->receive(chunk.data(), chunk.size(), Clock::now() + options_.idleTimeout);
    if (received <= 0) return;  // dropped, failed, closed, or silent for too long
    bodyOpen_ = buffer(chunk.data(), static_cast<std::size_t>(received));
  }
}

StationConnection StationStream::reconnect() {
  for (;;) {
    const std::optional<Clock::time_point> at = schedule_.nextAttempt(Clock::now());
    if (!at || cancellation_.waitUntil(*at)) return {};
    // Redirects are followed anew: the station may have moved while it was away.
    NetError error = NetError::None;
    const Clock::time_point deadline = std::min(Clock::now() + options_.timeout, schedule_.givingUpAt());
    const Dialing dialing{options_.resolver, options_.tls, &cancellation_};
    StationConnection next = options_.redial ? options_.redial(deadline, dialing, error)
                                             : connectStation(url_, deadline, dialing, error);
    if (next.transport || cancellation_.cancelled()) return next;
  }
}

bool StationStream::install(StationConnection connection) {
  std::unique_ptr<Transport> old;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFreed_.wait(lock, [&] { return closed_ || nextWanted_; });
    if (closed_) return false;
    old = std::move(transport_);
    transport_ = std::move(connection.transport);
    // What the old connection left, if the decoder gave up on it, is not the new stream's.
    ring_.clear();
    contentType_ = mediaType(connection.response);
    startBytes_ = startBufferBytes(connection.response, options_.startBuffer, bufferCapacity(options_));
    started_ = false;
    connectionOver_ = false;
    nextWanted_ = false;
  }
  begin(connection);
  std::lock_guard<std::mutex> lock(mutex_);
  ++connections_;
  audioArrived_.notify_all();
  return true;
}

void StationStream::begin(StationConnection& connection) {
  if (bodyCoding(connection.response) == BodyCoding::Chunked) {
    chunks_.emplace();
  } else {
    chunks_.reset();
  }
  bodyLeft_ = contentLength(connection.response);
  splitter_ = IcyMetadataSplitter(metadataInterval(connection.response),
                                  [this](std::string_view block) { takeMetadata(block); });
  std::string& start = connection.bodyStart;
  bodyOpen_ = buffer(reinterpret_cast<unsigned char*>(start.data()), start.size());
}

bool StationStream::buffer(unsigned char* bytes, std::size_t count) {
  if (chunks_) count = chunks_->decode(bytes, count);
  if (bodyLeft_) {
    count = static_cast<std::size_t>(std::min<uint64_t>(count, *bodyLeft_));
    *bodyLeft_ -= count;
  }
  const std::size_t audio = splitter_.split(bytes, count);
  if (audio > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.write(bytes, audio);
    audioArrived_.notify_all();
  }
  if (chunks_) return chunks_->state() == ChunkedDecoder::State::Body;
  return !bodyLeft_ || *bodyLeft_ > 0;
}

void StationStream::takeMetadata(std::string_view block) {
  if (std::optional<std::string> title = parseStreamTitle(block)) {
    tags_.changed({tagType_, "StreamTitle", utf8Or1251To1251(*title)});
  }
}

std::size_t StationStream::read(void* out, std::size_t size) {
  if (size == 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto buffered = [&](std::size_t bytes) { return closed_ || connectionOver_ || ring_.size() >= bytes; };
  if (opening_) {
    const std::size_t wanted = started_ ? 1 : startBytes_;
    audioArrived_.wait_until(lock, openDeadline_, [&] { return buffered(wanted); });
    started_ = true;
    if (ring_.size() == 0 && !closed_ && !connectionOver_) {
      // No audio by the deadline: a station that plays nothing fails the open.
      ended_ = true;
      transport_->shutdown();
    }
  } else if (!started_) {
    audioArrived_.wait(lock, [&] { return buffered(startBytes_); });
    started_ = true;
  }
  audioArrived_.wait(lock, [&] { return ended_ || buffered(1); });
  if (closed_) return 0;
  const std::size_t count = ring_.read(static_cast<unsigned char*>(out), size);
  delivered_ += static_cast<int64_t>(count);
  if (ring_.space() >= kChunkBytes) spaceFreed_.notify_one();
  return count;
}

void StationStream::openingDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  opening_ = false;
  played_ = true;
  audioArrived_.notify_all();
}

bool StationStream::nextConnection() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_ || ended_) return false;
  const uint64_t current = connections_;
  nextWanted_ = true;
  if (!connectionOver_) transport_->shutdown();
  spaceFreed_.notify_all();
  audioArrived_.wait(lock, [&] { return closed_ || ended_ || connections_ != current; });
  return !closed_ && connections_ != current;
}

int64_t StationStream::tell() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void StationStream::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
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
