// A station reached through a station's playlist comes back after a drop the way it was found:
// the playlist is fetched again and its first entry that connects is the new connection, so a
// directory that has moved the stream elsewhere is followed there.
#pragma once

#include <string>

#include "net/net_byte_source.h"

namespace audioengine {

// The reconnect of a station found through the playlist at playlistUrl, nesting playlists deep
// (those followed before it); an address that no longer answers with a playlist is played itself.
Redial followingPlaylistAgain(std::string playlistUrl, int nesting);

}  // namespace audioengine
