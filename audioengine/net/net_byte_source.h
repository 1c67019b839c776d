// Internet radio: an "http://host[:port]/path" or "https://..." station as a ByteSource. The
// connection's headers become the sound's first tags; the station's in-band titles update the
// "StreamTitle" tag while it plays. Only audio bytes reach the decoder. A connection that drops
// while the station plays is made again to the same address, or as the options' redial makes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/tag_sink.h"
#include "host_resolver.h"
#include "net_error.h"
#include "station_connection.h"

namespace audioengine {

// Makes a connection after a drop, no later than the deadline and dialing as told (its
// cancellation ends the attempt); the transport is null when none was made this time.
using Redial = std::function<net::StationConnection(net::Clock::time_point deadline, const net::Dialing& dialing)>;

struct NetOptions {
  // The time allowed for connecting (the name lookup included), every redirect, the headers and
  // the first buffered audio; each later connection attempt gets as long.
  std::chrono::milliseconds timeout{5000};
  // Reading starts once this much audio is buffered (estimated from the station's bit rate).
  std::chrono::milliseconds startBuffer{500};
  // A station that sends nothing for this long while we wait for it counts as dropped.
  std::chrono::milliseconds idleTimeout{10000};
  // Audio buffered ahead of the decoder; a stream that is not read stops reading the socket once
  // this is full.
  std::size_t bufferBytes = 128 * 1024;
  // After a drop: the waits before each new attempt (the last one repeats), each stretched by up to
  // reconnectJitter of itself; attempts stop reconnectFor after the drop, and the stream ends.
  std::vector<std::chrono::milliseconds> reconnectWaits{std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                        std::chrono::seconds(2), std::chrono::seconds(4),
                                                        std::chrono::seconds(8)};
  double reconnectJitter = 0.1;
  std::chrono::milliseconds reconnectFor{60000};
  // How those attempts connect; empty: to the station's own address, its redirects followed anew.
  Redial redial;
  // Looks up the station's host; the system's resolver when empty.
  net::HostResolver resolver;
  // Sets up https connections; the system's TLS when empty.
  net::TlsStarter tls;
};

// A station's audio, one connection after another.
//
// Until openingDone(), a read waits for audio no later than the open's deadline and, finding none
// by then, ends the stream, and a dropped connection ends it too: a station that stalls or hangs up
// while its decoder is being opened fails the open within the timeout. After it a read waits out a
// stall, and a dropped connection is made again in the background while the reads drain what it
// sent, then return 0: the connection's end. nextConnection() then waits for the next connection's
// bytes, which start a stream of their own (the server may have restarted with another format).
class StationByteSource : public ByteSource {
 public:
  // The current connection's stream plays (its decoder opened). For a later connection this
  // starts the reconnect's waits and its time limit over at the next drop.
  virtual void openingDone() = 0;
  // The caller is done with the current connection: it ended, or what it sends cannot be played
  // (then it is dropped). True once another connection's bytes can be read; false when the station
  // has ended (its reconnect time ran out, or close()).
  virtual bool nextConnection() = 0;
};

// Connects and reads the response headers (following redirects), reports the header tags to tags
// and returns while a reader thread buffers the audio; tags must outlive the returned source. Returns
// null, and the reason in *error when given, when the station cannot be played.
std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         const NetOptions& options = NetOptions(),
                                                         NetError* error = nullptr);

// The same from a connection already made to url (its redirects followed, perhaps its content
// looked at); the open's deadline bounds the reads until openingDone().
std::unique_ptr<StationByteSource> playStation(const std::string& url, net::StationConnection connection, TagSink& tags,
                                               const NetOptions& options, net::Clock::time_point openDeadline);

}  // namespace audioengine
