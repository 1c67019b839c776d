// The station addresses we can open: "http://host[:port]/path" or "https://...", and where a
// redirect points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audioengine::net {

struct HttpUrl {
  bool secure = false;  // https: the connection is encrypted
  std::string host;     // a name or an address; an IPv6 address without its brackets
  uint16_t port = 80;
  std::string path = "/";  // with the query; safe to put in a request line as it is

  std::string toString() const;
  // The Host header's value: the port only when it is not the scheme's (80, or 443 for https).
  std::string hostHeader() const;
};

// Whether text starts with "http://" or "https://" (in any case): a station's address rather than
// a file's, whether or not the rest of it is valid.
bool hasHttpScheme(std::string_view text);

// Null for anything but an http or https URL with a host.
std::optional<HttpUrl> parseHttpUrl(std::string_view text);

// A redirect's Location, absolute or relative to the URL that answered it (either way between http
// and https). Null when it does not lead to an http or https URL.
std::optional<HttpUrl> resolveLocation(const HttpUrl& base, std::string_view location);

}  // namespace audioengine::net
