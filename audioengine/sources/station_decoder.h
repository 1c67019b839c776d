// A station's decoder across its connections. A connection made again after a drop starts a
// stream of its own, perhaps cut into mid-frame before and perhaps in another format or rate
// after a server restart, so each connection gets a decoder of its own, found from its first
// bytes as at the start; the sound plays on as across the links of a chained Ogg stream.
#pragma once

#include <memory>

#include "base/data_source.h"
#include "base/tag_sink.h"
#include "decoders/rewinding_byte_source.h"
#include "net/net_byte_source.h"

namespace audioengine {

// The station's current connection's bytes, from its first byte and rewindable, so that what they
// are (a playlist, a stream) can be told before a decoder reads them. They read from station.
std::unique_ptr<RewindingByteSource> connectionBytes(StationByteSource& station);

// Opens the decoder of the station's current connection, whose bytes are firstBytes (null when they
// are not a stream we can decode). The decoder reads from station, and reports a later
// connection's stream tags to tags as a chained stream's next link does; both outlive it.
std::unique_ptr<DataSource> openStationDecoder(StationByteSource& station,
                                               std::unique_ptr<RewindingByteSource> firstBytes, TagSink& tags);

}  // namespace audioengine
