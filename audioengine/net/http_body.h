// A response's body as its content: the end at Content-Length, the chunked transfer coding and the
// in-band ICY metadata undone, in that order, as the bytes come off the wire. The one place that
// reads a body, for the station's reader and for a look at a connection ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "http_chunked.h"
#include "http_response.h"
#include "icy_metadata.h"

namespace audioengine::net {

class HttpBody {
 public:
  // onMetadata gets each metadata block (none: they are dropped).
  HttpBody(const HttpResponse& response, IcyMetadataSplitter::MetadataHandler onMetadata);

  // Moves the content among the wire bytes data[0, size) to its front, in order, and returns its
  // count. Takes nothing once the body has ended.
  std::size_t decode(unsigned char* data, std::size_t size);

  // Its stated length or final chunk has passed, or its chunked coding broke: the rest of the
  // connection is not content.
  bool ended() const;

 private:
  std::optional<ChunkedDecoder> chunks_;
  std::optional<uint64_t> left_;  // of a plain body of known length
  IcyMetadataSplitter splitter_;
};

}  // namespace audioengine::net
