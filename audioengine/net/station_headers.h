// What a station's response headers tell us: its tags, the metadata interval, the format, the bit rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/tag.h"
#include "http_response.h"

namespace audioengine::net {

// icy-notice1, icy-notice2, icy-name, icy-genre first (empty when absent) so the player's title
// reads "Name        Genre", then every other header in the order received. Text in 1251; type
// SHOUTcast for an ICY answer, Icecast otherwise.
std::vector<Tag> stationTags(const HttpResponse& response);

// icy-metaint; 0 when absent or unusable (then the stream carries no metadata we could find).
std::size_t metadataInterval(const HttpResponse& response);

// Content-Type without parameters, lower case ("audio/mpeg"); empty when absent.
std::string mediaType(const HttpResponse& response);

enum class BodyCoding { Plain, Chunked, Unreadable };

// Transfer-Encoding: absent or "identity" is a plain body, "chunked" (after any "identity") a
// chunked one; anything else (gzip, say) is a coding a player has no use for.
BodyCoding bodyCoding(const HttpResponse& response);

// Content-Length, for a plain body: where it ends even if the server keeps the connection open.
// None when absent or not a plain number: the body lasts until the connection closes.
std::optional<uint64_t> contentLength(const HttpResponse& response);

// The server keeps the connection open for another request once this answer's body has passed:
// HTTP/1.1 unless it says "Connection: close", HTTP/1.0 only when it says "keep-alive".
bool connectionStaysOpen(const HttpResponse& response);

// icy-br, or the bitrate in ice-audio-info; 0 when the station does not say.
int bitrateKbps(const HttpResponse& response);

}  // namespace audioengine::net
