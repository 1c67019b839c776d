/*
 * Turns a playlist entry into a name to open, by rules that depend on where the playlist came
 * from. Under an http playlist the entry is resolved against the playlist's URL; under a local
 * one, URLs and absolute paths pass unchanged and relative ones join its folder. playlistEntryName
 * does not unwrap file URLs, so a local playlist's entry goes through pathOfFileUrl first.
 */
#include "playlist_entry.h"

#include <cctype>
#include <optional>

#include "base/ascii.h"
#include "net/http_url.h"

namespace audioengine {
namespace {

bool isAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // The cast matters because isalpha is undefined for a negative char. "C:a.mp3" counts as
  // absolute too, so no folder is put before its drive letter.
  return path.size() > 1 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool hasOtherScheme(std::string_view entry) {
  const std::size_t colon = entry.find("://");
  return colon != std::string_view::npos && colon > 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty when an escape is malformed or would put a NUL into the path.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bound keeps both digits inside text, and low is not read once high has failed. "%20"
    // gives 2 and 0, so 2 * 16 + 0 = 32, a space.
    const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return {};
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> pathOfFileUrl(std::string_view entry) {
  constexpr std::string_view kScheme = "file://";
  if (!startsWithIgnoreCase(entry, kScheme)) return std::nullopt;
  std::string_view rest = entry.substr(kScheme.size());
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  // "file://server/share/a.mp3" names a share: "//server/share/a.mp3".
  std::string path = percentDecoded(rest.empty() || rest[0] != '/' ? "//" + std::string(rest) : std::string(rest));
  // "/C:/Music" is the drive's path.
  if (path.size() > 2 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':') {
    path.erase(0, 1);
  }
  return path;
}

std::string playlistEntryName(const std::string& playlistName, std::string_view entry) {
  if (entry.empty()) return {};
  if (net::hasHttpScheme(playlistName)) {
    // Resolved as a URL whatever it looks like: a remote playlist never gets to open a local file.
    const std::optional<net::HttpUrl> base = net::parseHttpUrl(playlistName);
    if (!base) return {};
    const std::optional<net::HttpUrl> resolved = net::resolveLocation(*base, entry);
    return resolved ? resolved->toString() : std::string();
  }
  if (net::hasHttpScheme(entry) || isAbsolutePath(entry)) return std::string(entry);
  if (hasOtherScheme(entry)) return {};
  const std::size_t slash = playlistName.find_last_of("/\\");
  if (slash == std::string::npos) return std::string(entry);
  // slash + 1 keeps the separator: "C:\Lists\radio.m3u" with "a.mp3" gives "C:\Lists\a.mp3".
  return playlistName.substr(0, slash + 1) + std::string(entry);
}

}  // namespace audioengine
