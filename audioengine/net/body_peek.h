// A look at a connection's content before it is played: a station's address may answer with a
// playlist instead of a stream, and the caller tells which from the first bytes.
#pragma once

#include <cstddef>
#include <string>

#include "station_connection.h"

namespace audioengine::net {

// Reads from the connection until its content (the transfer coding and in-band metadata undone)
// holds count bytes, the body ends, it drops or the deadline passes, and returns up to count bytes
// of it. What was read stays in connection.bodyStart as it came, so the connection still plays
// from its first byte; a later call with a larger count reads on.
std::string peekBody(StationConnection& connection, std::size_t count, Clock::time_point deadline);

}  // namespace audioengine::net
