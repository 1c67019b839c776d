#include "net_byte_source.h"

#include "station_connection.h"
#include "station_headers.h"
#include "station_stream.h"

namespace audioengine {

std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags, NetError* error) {
  return openNetworkByteSource(url, tags, NetOptions{}, error);
}

std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         const NetOptions& options, NetError* error) {
  const net::Clock::time_point deadline = net::Clock::now() + options.timeout;
  NetError reason = NetError::None;
  net::StationConnection connection = net::connectStation(url, deadline, reason);
  if (error) *error = reason;
  if (!connection.socket) return nullptr;
  tags.found(net::stationTags(connection.response));
  return std::make_unique<net::StationStream>(std::move(connection), tags, options, deadline);
}

}  // namespace audioengine
