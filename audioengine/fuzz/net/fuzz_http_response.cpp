// The station's answer parser, fed arbitrary bytes in arbitrary pieces, and what we read from its
// headers (tags, metadata interval, format, bit rate, body length, redirect target, from an http
// and an https address).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_response.h"
#include "net/http_url.h"
#include "net/station_headers.h"

using namespace audioengine::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size: the socket may deliver any split.
  const std::size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  HttpResponseParser whole;
  const std::size_t usedWhole = whole.feed(bytes, length);
  HttpResponseParser pieces;
  std::size_t usedPieces = 0;
  for (std::size_t at = 0; at < length; at += piece) {
    usedPieces += pieces.feed(bytes + at, std::min(piece, length - at));
  }
  if (usedWhole > length || usedWhole > HttpResponseParser::kMaxHeaderBytes) std::abort();
  if (usedWhole != usedPieces || whole.state() != pieces.state()) std::abort();
  if (whole.state() != HttpResponseParser::State::Done) return 0;

  const HttpResponse& response = whole.response();
  if (response.headers.size() > HttpResponseParser::kMaxHeaders) std::abort();
  if (response.headers.size() != pieces.response().headers.size()) std::abort();
  const std::vector<audioengine::Tag> tags = stationTags(response);
  if (tags.size() < 4) std::abort();
  metadataInterval(response);
  mediaType(response);
  bitrateKbps(response);
  if (contentLength(response) && bodyCoding(response) != BodyCoding::Plain) std::abort();
  if (const std::string* location = response.find("location")) {
    for (const char* answered : {"http://station.example:8000/dir/stream", "https://station.example/dir/stream"}) {
      const HttpUrl base = *parseHttpUrl(answered);
      if (std::optional<HttpUrl> target = resolveLocation(base, *location)) {
        // A redirect target must be safe to put back into a request line.
        for (char c : target->path + target->host) {
          if (c == '\r' || c == '\n' || c == ' ') std::abort();
        }
      }
    }
  }
  return 0;
}
