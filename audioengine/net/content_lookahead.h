// A look at a connection's content before it plays: a station's address may answer with a
// playlist, or with something no decoder reads, and the caller tells from the content. What is
// read stays in connection.bodyStart as it came off the wire, so the connection, handed on, still
// plays from its first byte.
#pragma once

#include <cstddef>
#include <string>

#include "base/byte_source.h"
#include "http_body.h"
#include "station_connection.h"

namespace audioengine::net {

class ContentLookahead final : public ByteSource {
 public:
  // More than any decoder reads to recognise a stream; a station that needs more is not played.
  static constexpr std::size_t kMaxWireBytes = 1 << 20;

  // Reads connection, which outlives this, no later than deadline.
  ContentLookahead(StationConnection& connection, Clock::time_point deadline);

  // The next content bytes, waiting for them until the deadline; 0 once the body ends or breaks,
  // the deadline passes or kMaxWireBytes have been read.
  std::size_t read(void* buffer, std::size_t size) override;
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override { return delivered_; }
  int64_t size() const override { return -1; }
  // The connection's Content-Type.
  std::string contentType() const override { return mediaType_; }
  // The whole body has come, to its stated length or last chunk: what follows on the connection
  // is the server's next answer.
  bool bodyEnded() const { return body_.ended(); }

 private:
  // Decodes wire bytes into pending_; false when none came.
  bool receiveMore();

  StationConnection& connection_;
  const Clock::time_point deadline_;
  const std::string mediaType_;
  HttpBody body_;
  std::string pending_;  // decoded, not yet read
  std::size_t pendingRead_ = 0;
  int64_t delivered_ = 0;
};

}  // namespace audioengine::net
