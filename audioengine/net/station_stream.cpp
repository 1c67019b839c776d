/*
 * Keeps one station playing across dropped connections. The constructor prepares the first
 * connection and then starts the reader thread, which alternates between reading a body until it
 * stops and obtaining a replacement connection. Received bytes pass through the body decoder,
 * which sends metadata blocks to the tag sink and leaves audio for the buffer in the base class.
 * The transport pointer is replaced under the base's lock, while the decoder and leftover bytes
 * belong to the reader once it runs.
 */
#include "station_stream.h"

#include <algorithm>

#include "base/text_1251.h"
#include "station_headers.h"

namespace audioengine::net {
namespace {

std::size_t bufferCapacity(const NetOptions& options) {
  return std::max(options.bufferBytes, StationStream::kMinBufferBytes);
}

// Converts playing time to bytes. At 128 kbps a startBuffer count of 2000 gives 128 * 1000 / 8 =
// 16000 bytes a second, hence 32000. The cap at half the buffer keeps the start reachable: with
// the smallest buffer, 320 kbps would need 80000 but gets 32768.
std::size_t startBufferBytes(const HttpResponse& response, const NetOptions& options) {
  const int stated = bitrateKbps(response);
  const long long kbps = stated > 0 ? stated : StationStream::kDefaultKbps;
  const long long bytes = kbps * 1000 / 8 * options.startBuffer.count() / 1000;
  return static_cast<std::size_t>(std::clamp<long long>(bytes, 1, static_cast<long long>(bufferCapacity(options) / 2)));
}

}  // namespace

StationStream::StationStream(std::string url, StationConnection connection, TagSink& tags, const NetOptions& options,
                             Clock::time_point openDeadline)
    : BufferedStation(bufferCapacity(options), mediaType(connection.response),
                      startBufferBytes(connection.response, options), openDeadline),
      url_(std::move(url)),
      tags_(tags),
      tagType_(connection.response.icy ? TagType::Shoutcast : TagType::Icecast),
      options_(options),
      schedule_(options.reconnectWaits, options.reconnectJitter, options.reconnectFor),
      transport_(std::move(connection.transport)) {
  // Must precede the thread, since it sets unread_ and body_ without a lock.
  begin(connection);
  reader_ = std::thread([this] { readFromStation(); });
}

StationStream::~StationStream() {
  // Closing comes before the join so that the reader is told to stop while this class's members
  // and its stopConnection override still exist.
  close();
  reader_.join();
}

void StationStream::stopConnection() { transport_->shutdown(); }

void StationStream::readFromStation() {
  std::vector<unsigned char> wire(kReadBytes);
  for (;;) {
    readConnection(wire);
    if (!connectionGone()) break;
    StationConnection next = reconnect();
    if (!next.transport) break;
    // The swap leaves the old transport in next, so it is destroyed at the end of this loop turn,
    // after install has returned.
    const bool installed = install(mediaType(next.response), startBufferBytes(next.response, options_),
                                   [&] { std::swap(transport_, next.transport); });
    if (!installed) break;
    begin(next);
  }
  end();
}

void StationStream::readConnection(std::vector<unsigned char>& wire) {
  // A body may have ended before its first read, hence the check up front. Room for a full read is
  // awaited before receiving, so that what arrives can be stored.
  for (bool bodyGoesOn = !body_->ended(); bodyGoesOn && waitForRoom(kReadBytes);) {
    const long received = receive(wire);
    if (received <= 0) return;  // dropped, failed, closed, or silent for too long
    const std::size_t audio = body_->decode(wire.data(), static_cast<std::size_t>(received));
    write(wire.data(), audio);
    bodyGoesOn = !body_->ended();
  }
}

long StationStream::receive(std::vector<unsigned char>& wire) {
  // Bytes that came with the headers go first, in pieces no larger than wire: 40000 of them are
  // returned as 16384, 16384 and 7232.
  if (!unread_.empty()) {
    const std::size_t count = std::min(unread_.size(), wire.size());
    std::copy_n(unread_.begin(), count, wire.begin());
    unread_.erase(0, count);
    return static_cast<long>(count);
  }
  // Only this thread replaces the transport.
  Transport* transport = nullptr;
  // The lock covers only the copying of the pointer, not the receive, which may wait as long as
  // idleTimeout.
  underLock([&] { transport = transport_.get(); });
  return transport->receive(wire.data(), wire.size(), Clock::now() + options_.idleTimeout);
}

StationConnection StationStream::reconnect() {
  for (;;) {
    // A connection that played has dropped: the waits start over, and the time limit with them.
    if (const uint64_t played = lastPlayedConnection(); played > restartedAfter_) {
      schedule_.restart(Clock::now());
      restartedAfter_ = played;
    }
    const std::optional<Clock::time_point> at = schedule_.nextAttempt(Clock::now());
    // An empty result has no transport, which the reader takes as the signal to finish.
    if (!at || cancellation().waitUntil(*at)) return {};
    // Redirects are followed anew: the station may have moved while it was away.
    const Clock::time_point deadline = std::min(Clock::now() + options_.timeout, schedule_.givingUpAt());
    const Dialing dialing{options_.resolver, options_.tls, &cancellation()};
    NetError error = NetError::None;
    StationConnection next =
        options_.redial ? options_.redial(deadline, dialing) : connectStation(url_, deadline, dialing, error);
    if (next.transport || cancellation().cancelled()) return next;
  }
}

void StationStream::begin(StationConnection& connection) {
  unread_ = std::move(connection.bodyStart);
  // A new decoder for each connection, so that no position within a chunk or metadata interval
  // carries over from the old body.
  body_.emplace(connection.response, [this](std::string_view block) { takeMetadata(block); });
}

void StationStream::takeMetadata(std::string_view block) {
  if (std::optional<std::string> title = parseStreamTitle(block)) {
    tags_.changed({tagType_, "StreamTitle", utf8Or1251To1251(*title)});
  }
}

}  // namespace audioengine::net
