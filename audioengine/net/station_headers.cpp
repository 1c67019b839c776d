/*
 * Turns the headers of a station's answer into values the player can act on. The functions only
 * read the response they are given and keep no state between calls, so they can be used in any
 * order. An absent or malformed header leads to a neutral result such as 0, an empty string or no
 * value, rather than an error. The length depends on the body coding, because a stated length is
 * used only for a plain body, and the interval and bit rate share one tolerant number parser.
 */
#include "station_headers.h"

#include <array>
#include <cctype>
#include <string_view>

#include "base/ascii.h"
#include "base/text_1251.h"

namespace audioengine::net {
namespace {

// The order here is the order of the first tags in the result, and each entry yields a tag even
// when the station did not send the header.
constexpr std::array<std::string_view, 4> kLeadingTags = {"icy-notice1", "icy-notice2", "icy-name", "icy-genre"};

// The number at the start of text, e.g. "128" of "128,128"; -1 when there is none or it is huge.
long leadingNumber(std::string_view text) {
  long value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    // Nine digits at most: 999999999 still fits a 32-bit long, while a tenth digit could overflow
    // it.
    if (digits == 9) return -1;
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  return digits == 0 ? -1 : value;
}

}  // namespace

std::vector<Tag> stationTags(const HttpResponse& response) {
  const TagType type = response.icy ? TagType::Shoutcast : TagType::Icecast;
  std::vector<Tag> tags;
  // Pointers into response.headers, null where the header is absent. They serve both as values and
  // as marks of what has already been placed.
  std::array<const HttpHeader*, kLeadingTags.size()> leading{};
  for (std::size_t i = 0; i < kLeadingTags.size(); ++i) {
    for (const HttpHeader& header : response.headers) {
      if (equalsIgnoreCase(header.name, kLeadingTags[i])) {
        leading[i] = &header;
        break;
      }
    }
    tags.push_back({type, std::string(kLeadingTags[i]),
                    leading[i] ? utf8Or1251To1251(leading[i]->value) : std::string()});
  }
  for (const HttpHeader& header : response.headers) {
    bool placed = false;
    // Compared by address, not by name: if icy-name arrives twice, the first fills the leading
    // slot and the second is still listed here among the others.
    for (const HttpHeader* first : leading) placed = placed || first == &header;
    if (!placed) tags.push_back({type, utf8Or1251To1251(header.name), utf8Or1251To1251(header.value)});
  }
  return tags;
}

std::size_t metadataInterval(const HttpResponse& response) {
  const std::string* value = response.find("icy-metaint");
  if (!value) return 0;
  const long interval = leadingNumber(*value);
  // Beyond this a station is not sending real metadata intervals; treat the stream as plain audio.
  constexpr long kMaxInterval = 1 << 24;
  // Zero and the -1 of an unreadable number both end up as 0. For example "16000" gives 16000,
  // 16777216 is the largest value accepted, and 16777217 gives 0.
  return interval > 0 && interval <= kMaxInterval ? static_cast<std::size_t>(interval) : 0;
}

std::string mediaType(const HttpResponse& response) {
  const std::string* value = response.find("content-type");
  if (!value) return {};
  std::string type;
  for (char c : *value) {
    if (c == ';') break;
    if (c == ' ' || c == '\t') continue;
    type += asciiLower(c);
  }
  return type;
}

BodyCoding bodyCoding(const HttpResponse& response) {
  const std::string* value = response.find("transfer-encoding");
  if (!value) return BodyCoding::Plain;
  BodyCoding coding = BodyCoding::Plain;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma the count is npos, so substr takes all that is left and the next line
    // empties rest, which ends the loop.
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Empty items are skipped, so "identity, , chunked" is Chunked, while "gzip, chunked" is
    // Unreadable at its first item.
    if (item.empty() || equalsIgnoreCase(item, "identity")) continue;
    // Anything after "chunked" but "identity" would be a coding applied on top of it.
    if (!equalsIgnoreCase(item, "chunked") || coding == BodyCoding::Chunked) return BodyCoding::Unreadable;
    coding = BodyCoding::Chunked;
  }
  return coding;
}

std::optional<uint64_t> contentLength(const HttpResponse& response) {
  if (bodyCoding(response) != BodyCoding::Plain) return std::nullopt;
  const std::string* value = response.find("content-length");
  // Up to 18 digits cannot overflow 64 bits. A sign, a space or a list such as "100, 100" fails
  // the digit check below and gives no length.
  if (!value || value->empty() || value->size() > 18) return std::nullopt;
  uint64_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<uint64_t>(c - '0');
  }
  return length;
}

bool connectionStaysOpen(const HttpResponse& response) {
  if (response.icy) return false;
  const std::string* connection = response.find("connection");
  if (connection && equalsIgnoreCase(*connection, "close")) return false;
  return response.http11OrLater || (connection && equalsIgnoreCase(*connection, "keep-alive"));
}

int bitrateKbps(const HttpResponse& response) {
  constexpr long kMaxKbps = 10000;
  if (const std::string* value = response.find("icy-br")) {
    const long kbps = leadingNumber(*value);
    if (kbps > 0 && kbps <= kMaxKbps) return static_cast<int>(kbps);
  }
  // Icecast: "ice-audio-info: ice-samplerate=44100;ice-bitrate=128;ice-channels=2" or "bitrate=128".
  if (const std::string* info = response.find("ice-audio-info")) {
    std::string_view rest = *info;
    // The search also matches inside "ice-bitrate=", which covers both spellings. The 8 skips the
    // length of "bitrate=", and an unusable number moves the search on to the next match.
    for (std::size_t at = rest.find("bitrate="); at != std::string_view::npos; at = rest.find("bitrate=", at + 1)) {
      const long kbps = leadingNumber(rest.substr(at + 8));
      if (kbps > 0 && kbps <= kMaxKbps) return static_cast<int>(kbps);
    }
  }
  return 0;
}

}  // namespace audioengine::net
