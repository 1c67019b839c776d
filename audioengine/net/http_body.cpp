/*
 * Strips a response body's framing in place, one buffer at a time: chunk framing first, then bytes
 * past the stated length, so the splitter sees only what remains.
 */
#include "http_body.h"

#include <algorithm>

#include "station_headers.h"

namespace audioengine::net {

HttpBody::HttpBody(const HttpResponse& response, IcyMetadataSplitter::MetadataHandler onMetadata)
    : left_(contentLength(response)), splitter_(metadataInterval(response), std::move(onMetadata)) {
  if (bodyCoding(response) == BodyCoding::Chunked) chunks_.emplace();
}

std::size_t HttpBody::decode(unsigned char* data, std::size_t size) {
  if (ended()) return 0;
  if (chunks_) size = chunks_->decode(data, size);
  if (left_) {
    size = static_cast<std::size_t>(std::min<uint64_t>(size, *left_));
    *left_ -= size;
  }
  return splitter_.split(data, size);
}

bool HttpBody::ended() const {
  // Done and Failed both count as ended.
  if (chunks_) return chunks_->state() != ChunkedDecoder::State::Body;
  return left_ && *left_ == 0;
}

}  // namespace audioengine::net
