#include "net_byte_source.h"

#include <mutex>

#include "station_connection.h"
#include "station_headers.h"
#include "station_stream.h"

namespace audioengine {
namespace {

std::mutex defaultsMutex;
NetOptions& defaults() {
  static NetOptions options;
  return options;
}

}  // namespace

NetOptions defaultNetOptions() {
  std::lock_guard<std::mutex> lock(defaultsMutex);
  return defaults();
}

void setDefaultNetOptions(NetOptions options) {
  std::lock_guard<std::mutex> lock(defaultsMutex);
  defaults() = std::move(options);
}

std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags, NetError* error) {
  return openNetworkByteSource(url, tags, defaultNetOptions(), error);
}

std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         const NetOptions& options, NetError* error) {
  const net::Clock::time_point deadline = net::Clock::now() + options.timeout;
  NetError reason = NetError::None;
  net::StationConnection connection = net::connectStation(url, deadline, {options.resolver, options.tls, nullptr}, reason);
  if (error) *error = reason;
  if (!connection.transport) return nullptr;
  tags.found(net::stationTags(connection.response));
  return std::make_unique<net::StationStream>(url, std::move(connection), tags, options, deadline);
}

}  // namespace audioengine
