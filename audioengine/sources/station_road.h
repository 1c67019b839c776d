// The one road to a station, for its open and for every reconnect: from its address through the
// redirects and the station playlists it answers with, to the first connection whose content a
// decoder opens. A reconnect so follows a directory that has moved the stream elsewhere, and
// never settles for an entry that answers with something it cannot play.
#pragma once

#include <string>

#include <optional>

#include "base/result.h"
#include "net/hls_playlist.h"
#include "net/net_byte_source.h"

namespace audioengine {

struct ReachedStation {
  // Its content read so far still in its bodyStart: a stream a decoder opens, or the HLS playlist.
  // For an HLS station the transport is set only when the server keeps it open for the next request.
  net::StationConnection connection;
  // Set when the station is an HLS one: its playlist, read whole from the connection.
  std::optional<net::HlsPlaylist> hls;
};

// The station reached from url, found nesting playlists deep. NetworkError when no station
// answered in time, UnsupportedFormat when what answered is nothing to play.
Result reachStation(const std::string& url, int nesting, net::Clock::time_point deadline, const net::Dialing& dialing,
                    ReachedStation& reached);

// The reconnects of an ICY station opened at url, nesting playlists deep: the road again each
// time, to a stream a decoder opens.
Redial roadAgain(std::string url, int nesting);

}  // namespace audioengine
