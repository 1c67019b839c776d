/*
 * Connects to a URL and, when the answer is a playlist, calls itself on the entries in order until
 * one answers with something else. Every level works against the same deadline, and success shows
 * as a connection whose transport is set.
 */
#include "playlist_redial.h"

#include "net/body_peek.h"
#include "net/station_headers.h"
#include "playlist.h"
#include "playlist_entry.h"

namespace audioengine {
namespace {

net::StationConnection connectFollowingPlaylists(const std::string& url, int nesting, net::Clock::time_point deadline,
                                                 const net::Dialing& dialing, NetError& error) {
  net::StationConnection connection = net::connectStation(url, deadline, dialing, error);
  if (!connection.transport) return connection;
  const std::optional<Playlist> playlist = readPlaylist(
      [&](std::size_t count) { return net::peekBody(connection, count, deadline); }, net::mediaType(connection.response));
  if (!playlist) return connection;
  // The playlist's connection ends before its entries open theirs.
  connection.transport.reset();
  error = NetError::BadResponse;  // unless an entry connects
  // Checked after the fetch, so the deepest level may still be a stream: at nesting 2 a stream has
  // already been returned above, while a playlist is refused because 2 > 1.
  if (nesting > kMaxPlaylistNesting || playlist->outcome != Playlist::Outcome::Entries) return {};
  for (const std::string& entry : playlist->entries) {
    // Checked before each entry, so a long list cannot start another dial once time is up. The
    // cancellation pointer may be null.
    if (net::Clock::now() >= deadline || (dialing.cancellation && dialing.cancellation->cancelled())) break;
    const std::string entryUrl = playlistEntryName(url, entry);
    if (entryUrl.empty()) continue;
    net::StationConnection next = connectFollowingPlaylists(entryUrl, nesting + 1, deadline, dialing, error);
    if (next.transport) return next;
  }
  return {};
}

}  // namespace

Redial followingPlaylistAgain(std::string playlistUrl, int nesting) {
  // The closure owns its copy of the URL, since it is called long after this function has
  // returned.
  return [playlistUrl = std::move(playlistUrl), nesting](net::Clock::time_point deadline, const net::Dialing& dialing,
                                                          NetError& error) {
    return connectFollowingPlaylists(playlistUrl, nesting, deadline, dialing, error);
  };
}

}  // namespace audioengine
