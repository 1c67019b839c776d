#include "playlist_entry.h"

#include <cctype>
#include <optional>

#include "net/http_url.h"

namespace audioengine {
namespace {

bool isAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool hasOtherScheme(std::string_view entry) {
  const std::size_t colon = entry.find("://");
  return colon != std::string_view::npos && colon > 0;
}

}  // namespace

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
  return playlistName.substr(0, slash + 1) + std::string(entry);
}

}  // namespace audioengine
