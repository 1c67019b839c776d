/*
 * Opens a station in two steps: connect, then wrap the live connection in a StationStream. The
 * deadline is fixed before connecting, so time spent there is gone from what remains for the first
 * audio. A caller holding a connection already can start at the second step.
 */
#include "net_byte_source.h"

#include "station_connection.h"
#include "station_headers.h"
#include "station_stream.h"

namespace audioengine {

std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         const NetOptions& options, NetError* error) {
  const net::Clock::time_point deadline = net::Clock::now() + options.timeout;
  NetError reason = NetError::None;
  net::StationConnection connection = net::connectStation(url, deadline, {options.resolver, options.tls, nullptr}, reason);
  if (error) *error = reason;
  if (!connection.transport) return nullptr;
  return playStation(url, std::move(connection), tags, options, deadline);
}

std::unique_ptr<StationByteSource> playStation(const std::string& url, net::StationConnection connection, TagSink& tags,
                                               const NetOptions& options, net::Clock::time_point openDeadline) {
  // The tags are read from the response here, before the connection is moved into the stream.
  tags.found(net::stationTags(connection.response));
  return std::make_unique<net::StationStream>(url, std::move(connection), tags, options, openDeadline);
}

}  // namespace audioengine
