#include "body_peek.h"

#include <algorithm>

#include "http_chunked.h"
#include "icy_metadata.h"
#include "station_headers.h"

namespace audioengine::net {
namespace {

// The content of what was read so far, decoded afresh each time: a peek is a playlist's length at
// most, and the decoders then keep no state between calls.
std::string contentSoFar(const StationConnection& connection, bool& ended) {
  std::string bytes = connection.bodyStart;
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  std::size_t count = bytes.size();
  ended = false;
  if (bodyCoding(connection.response) == BodyCoding::Chunked) {
    ChunkedDecoder chunks;
    count = chunks.decode(data, count);
    ended = chunks.state() != ChunkedDecoder::State::Body;
  } else if (const std::optional<uint64_t> length = contentLength(connection.response); length && count >= *length) {
    count = static_cast<std::size_t>(*length);
    ended = true;
  }
  IcyMetadataSplitter splitter(metadataInterval(connection.response), {});
  bytes.resize(splitter.split(data, count));
  return bytes;
}

}  // namespace

std::string peekBody(StationConnection& connection, std::size_t count, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    bool ended = false;
    std::string content = contentSoFar(connection, ended);
    if (content.size() >= count || ended) {
      content.resize(std::min(content.size(), count));
      return content;
    }
    const long received = connection.transport->receive(buffer, sizeof buffer, deadline);
    if (received <= 0) return content;  // the body ended, or it broke, stalled or was cancelled
    connection.bodyStart.append(buffer, static_cast<std::size_t>(received));
  }
}

}  // namespace audioengine::net
