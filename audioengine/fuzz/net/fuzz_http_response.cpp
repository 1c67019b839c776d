// The station's answer parser, fed arbitrary bytes in arbitrary pieces, and what we read from its
// headers (tags, metadata interval, format, bit rate, body length, redirect target, from an http
// and an https address), and the body after them read as those headers say, whole and in pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_body.h"
#include "net/http_response.h"
#include "net/http_url.h"
#include "net/station_headers.h"

using namespace audioengine::net;

namespace {

std::string content(const HttpResponse& response, std::string wire, std::size_t piece, std::size_t& blocks) {
  HttpBody body(response, [&](std::string_view block) {
    if (block.empty() || block.size() > 255 * 16) std::abort();
    ++blocks;
  });
  std::string decoded;
  for (std::size_t at = 0; at < wire.size(); at += piece) {
    auto* bytes = reinterpret_cast<unsigned char*>(&wire[at]);
    const std::size_t count = std::min(piece, wire.size() - at);
    decoded.append(reinterpret_cast<const char*>(bytes), body.decode(bytes, count));
  }
  return decoded;
}

}  // namespace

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
  const std::string wire(bytes + usedWhole, length - usedWhole);
  std::size_t wholeBlocks = 0;
  std::size_t pieceBlocks = 0;
  const std::string wholeContent = content(response, wire, wire.size() + 1, wholeBlocks);
  if (wholeContent.size() > wire.size()) std::abort();
  if (content(response, wire, piece, pieceBlocks) != wholeContent || pieceBlocks != wholeBlocks) std::abort();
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
