/*
 * Serves a connection's body decoded while keeping the raw bytes. The constructor decodes a copy
 * of what bodyStart already holds; after that each receive is appended to bodyStart undecoded,
 * then decoded into pending_, which read() drains before it asks for more.
 */
#include "content_lookahead.h"

#include <algorithm>
#include <cstring>

#include "station_headers.h"

namespace audioengine::net {

ContentLookahead::ContentLookahead(StationConnection& connection, Clock::time_point deadline)
    : connection_(connection),
      deadline_(deadline),
      mediaType_(mediaType(connection.response)),
      body_(connection.response, {}),
      pending_(connection.bodyStart) {
  pending_.resize(body_.decode(reinterpret_cast<unsigned char*>(pending_.data()), pending_.size()));
}

std::size_t ContentLookahead::read(void* buffer, std::size_t size) {
  // A receive may bring no content once decoded, so this loops until there is a byte to give,
  // rather than return a 0 that would read as the end.
  while (pendingRead_ == pending_.size()) {
    if (!receiveMore()) return 0;
  }
  const std::size_t count = std::min(size, pending_.size() - pendingRead_);
  std::memcpy(buffer, pending_.data() + pendingRead_, count);
  pendingRead_ += count;
  delivered_ += static_cast<int64_t>(count);
  return count;
}

bool ContentLookahead::receiveMore() {
  std::string& wire = connection_.bodyStart;
  if (body_.ended() || wire.size() >= kMaxWireBytes) return false;
  unsigned char bytes[4096];
  const std::size_t room = std::min(sizeof bytes, kMaxWireBytes - wire.size());
  const long received = connection_.transport->receive(bytes, room, deadline_);
  if (received <= 0) return false;  // the body ended, or it broke, stalled or was cancelled
  // Appended before decode(), which works in place: the other way round, bodyStart would hold
  // decoded bytes.
  wire.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(received));
  pending_.assign(reinterpret_cast<const char*>(bytes), body_.decode(bytes, static_cast<std::size_t>(received)));
  pendingRead_ = 0;
  return true;
}

}  // namespace audioengine::net
