#include "station_stream.h"

#include <algorithm>
#include <vector>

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

}  // namespace

StationStream::StationStream(StationConnection connection, TagSink& tags, const NetOptions& options,
                             Clock::time_point openDeadline)
    : socket_(std::move(connection.socket)),
      tags_(tags),
      tagType_(connection.response.icy ? TagType::Shoutcast : TagType::Icecast),
      contentType_(mediaType(connection.response)),
      idleTimeout_(options.idleTimeout),
      startBytes_(startBufferBytes(connection.response, options.startBuffer,
                                   std::max(options.bufferBytes, kMinBufferBytes))),
      openDeadline_(openDeadline),
      chunks_(bodyCoding(connection.response) == BodyCoding::Chunked ? std::make_optional<ChunkedDecoder>()
                                                                        : std::nullopt),
      splitter_(metadataInterval(connection.response), [this](std::string_view block) { takeMetadata(block); }),
      ring_(std::max(options.bufferBytes, kMinBufferBytes)) {
  // The bytes that came with the headers are fewer than a chunk, so they always fit.
  std::string& start = connection.bodyStart;
  if (!buffer(reinterpret_cast<unsigned char*>(start.data()), start.size())) ended_ = true;
  reader_ = std::thread([this] { readFromStation(); });
}

StationStream::~StationStream() {
  close();
  reader_.join();
}

void StationStream::readFromStation() {
  std::vector<unsigned char> chunk(kChunkBytes);
  for (;;) {
    {
      // A stream nobody reads stops taking bytes from the station here.
      std::unique_lock<std::mutex> lock(mutex_);
      spaceFreed_.wait(lock, [&] { return closed_ || ended_ || ring_.space() >= kChunkBytes; });
      if (closed_ || ended_) break;
    }
    const long received = socket_->receive(chunk.data(), chunk.size(), Clock::now() + idleTimeout_);
    if (received <= 0) break;  // dropped, failed, closed, or silent for too long
    if (!buffer(chunk.data(), static_cast<std::size_t>(received))) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  audioArrived_.notify_all();
}

bool StationStream::buffer(unsigned char* bytes, std::size_t count) {
  if (chunks_) count = chunks_->decode(bytes, count);
  const std::size_t audio = splitter_.split(bytes, count);
  if (audio > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.write(bytes, audio);
    audioArrived_.notify_all();
  }
  return !chunks_ || chunks_->state() == ChunkedDecoder::State::Body;
}

void StationStream::takeMetadata(std::string_view block) {
  if (std::optional<std::string> title = parseStreamTitle(block)) {
    tags_.changed({tagType_, "StreamTitle", utf8Or1251To1251(*title)});
  }
}

std::size_t StationStream::read(void* out, std::size_t size) {
  if (size == 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto buffered = [&](std::size_t bytes) { return closed_ || ended_ || ring_.size() >= bytes; };
  if (!started_ || opening_) {
    const std::size_t wanted = started_ ? 1 : startBytes_;
    audioArrived_.wait_until(lock, openDeadline_, [&] { return buffered(wanted); });
    started_ = true;
    if (ring_.size() == 0 && !closed_ && !ended_) {
      // No audio by the deadline: a station that plays nothing fails the open.
      ended_ = true;
      socket_->shutdown();
    }
  }
  audioArrived_.wait(lock, [&] { return buffered(1); });
  if (closed_) return 0;
  const std::size_t count = ring_.read(static_cast<unsigned char*>(out), size);
  delivered_ += static_cast<int64_t>(count);
  if (ring_.space() >= kChunkBytes) spaceFreed_.notify_one();
  return count;
}

void StationStream::openingDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  opening_ = false;
}

int64_t StationStream::tell() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void StationStream::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
  socket_->shutdown();
  audioArrived_.notify_all();
  spaceFreed_.notify_all();
}

std::size_t StationStream::bufferedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_.size();
}

}  // namespace audioengine::net
