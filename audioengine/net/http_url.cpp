/*
 * Turns address text into an HttpUrl, writes one back as text, and resolves a redirect's location
 * against the URL that sent it. Both ways in pass the path through requestPath, so a stored path
 * starts with a slash and holds no raw spaces, control characters or non-ASCII bytes. Fetching,
 * loop detection and connection reuse can then work from the stored parts. Input that cannot be
 * made to fit yields nullopt.
 */
#include "http_url.h"

#include <cctype>

#include "base/ascii.h"

namespace audioengine::net {
namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

uint16_t defaultPort(bool secure) { return secure ? 443 : 80; }

// "scheme://...", as against a relative reference that has "://" only in its query.
bool hasScheme(std::string_view location) {
  const std::size_t end = location.find("://");
  if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(location[0]))) return false;
  for (unsigned char c : location.substr(0, end)) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Stations paste addresses with spaces and non-ASCII bytes; a request line takes neither.
std::optional<std::string> requestPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || path[0] != '/') out += '/';
  for (unsigned char c : path) {
    // Refused rather than escaped; a raw CR or LF would break up the request's lines.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // A space becomes "%20" and byte 0xC3 becomes "%C3". A percent sign passes unchanged, so
    // existing escapes are not escaped twice.
    if (c == ' ' || c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The colon is for IPv6 addresses from inside brackets; an unbracketed host is cut at its first
// colon and never contains one. 253 is the longest a DNS name can be as text.
bool validHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::string HttpUrl::toString() const { return std::string(secure ? kHttpsScheme : kHttpScheme) + hostHeader() + path; }

std::string HttpUrl::hostHeader() const {
  // host is stored without brackets, so they are put back here: "::1" with port 8000 gives
  // "[::1]:8000".
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string out = ipv6 ? "[" + host + "]" : host;
  if (port != defaultPort(secure)) out += ":" + std::to_string(port);
  return out;
}

bool hasHttpScheme(std::string_view text) {
  return startsWithIgnoreCase(text, kHttpScheme) || startsWithIgnoreCase(text, kHttpsScheme);
}

std::optional<HttpUrl> parseHttpUrl(std::string_view text) {
  if (!hasHttpScheme(text)) return std::nullopt;
  HttpUrl url;
  url.secure = startsWithIgnoreCase(text, kHttpsScheme);
  url.port = defaultPort(url.secure);
  text.remove_prefix(url.secure ? kHttpsScheme.size() : kHttpScheme.size());
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);

  const std::size_t authorityEnd = text.find_first_of("/?");
  std::string_view authority = text.substr(0, authorityEnd);
  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);
  // User information, up to the last "@", is dropped and not stored.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    // A colon with nothing after it is an error, whereas no colon at all leaves the scheme's
    // default port.
    if (port.empty()) return std::nullopt;
  }
  if (!validHost(host)) return std::nullopt;
  url.host = std::string(host);
  if (!port.empty()) {
    // Five digits keep value at 99999 or less, so it cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    url.port = static_cast<uint16_t>(value);
  }
  std::optional<std::string> safePath = requestPath(path);
  if (!safePath) return std::nullopt;
  url.path = std::move(*safePath);
  return url;
}

std::optional<HttpUrl> resolveLocation(const HttpUrl& base, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
  if (location.empty()) return std::nullopt;
  if (hasScheme(location)) return parseHttpUrl(location);
  if (location.substr(0, 2) == "//") {
    return parseHttpUrl(std::string(base.secure ? "https:" : "http:") + std::string(location));
  }

  std::string path;
  if (location[0] == '/') {
    path = std::string(location);
  } else {
    // Relative to the folder of the path that answered (without its query).
    std::string folder = base.path.substr(0, base.path.find('?'));
    // With base path "/live/list?u=/a" and location "seg", the folder is "/live/" and the result
    // "/live/seg". The query must go first, or its slash would be taken for the folder's end.
    folder = folder.substr(0, folder.rfind('/') + 1);
    path = folder + std::string(location);
  }
  // Scheme, host and port carry over from the base; only the path is replaced.
  HttpUrl resolved = base;
  std::optional<std::string> safePath = requestPath(path);
  if (!safePath) return std::nullopt;
  resolved.path = std::move(*safePath);
  return resolved;
}

}  // namespace audioengine::net
