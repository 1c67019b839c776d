#include "playlist_walk.h"

#include "net/http_url.h"
#include "platform/file_io.h"
#include "playlist_entry.h"

namespace audioengine {
namespace {

// What an entry of a local playlist names, in the system code page as the player's names and so
// the playlist's own are: an M3U8's paths and a file URL's are in UTF-8.
std::string localEntry(const Playlist& playlist, const std::string& entry) {
  if (std::optional<std::string> path = pathOfFileUrl(entry)) return platform::systemPathFromUtf8(*path);
  if (playlist.utf8 && !net::hasHttpScheme(entry)) return platform::systemPathFromUtf8(entry);
  return entry;
}

}  // namespace

std::optional<Playlist> playlistIn(RewindingByteSource& bytes) {
  return readPlaylist([&](std::size_t count) { return std::string(bytes.peek(0, count)); }, bytes.contentType());
}

net::HlsPlaylist hlsPlaylistIn(RewindingByteSource& bytes) {
  const std::string_view text = bytes.peek(0, net::kMaxHlsPlaylistBytes);
  net::HlsPlaylist playlist;
  playlist.outcome = net::HlsPlaylist::Outcome::TooLarge;
  // As much as a look ahead holds: a playlist that fills it may go on beyond it.
  if (text.size() < net::kMaxHlsPlaylistBytes) playlist = net::parseHlsPlaylist(text);
  return playlist;
}

Result walkPlaylist(const std::string& playlistName, const Playlist& playlist, int nesting,
                    std::chrono::steady_clock::time_point deadline, const OpenEntry& openEntry) {
  if (nesting > kMaxPlaylistNesting || playlist.outcome != Playlist::Outcome::Entries) {
    return Result::UnsupportedFormat;
  }
  const bool fromStation = net::hasHttpScheme(playlistName);
  Result result = Result::UnsupportedFormat;  // no entry to try
  for (const std::string& entry : playlist.entries) {
    if (std::chrono::steady_clock::now() >= deadline) return Result::NetworkError;
    const std::string name = playlistEntryName(playlistName, fromStation ? entry : localEntry(playlist, entry));
    if (name.empty()) continue;
    result = openEntry(name, nesting + 1);
    if (result == Result::Ok) return result;
  }
  return result;
}

}  // namespace audioengine
