// The one road to a station, for its open and for every reconnect: from its address through the
// redirects and the station playlists it answers with, to the first connection whose content a
// decoder opens. A reconnect so follows a directory that has moved the stream elsewhere, and
// never settles for an entry that answers with something it cannot play.
#pragma once

#include <string>

#include "base/result.h"
#include "net/net_byte_source.h"

namespace audioengine {

// The connection reached from url, found nesting playlists deep, with the content read to tell
// what it is still in its bodyStart. NetworkError when no station answered in time,
// UnsupportedFormat when what answered is nothing to play.
Result reachStation(const std::string& url, int nesting, net::Clock::time_point deadline, const net::Dialing& dialing,
                    net::StationConnection& reached);

// The reconnects of a station opened at url, nesting playlists deep: the road again each time.
Redial roadAgain(std::string url, int nesting);

}  // namespace audioengine
