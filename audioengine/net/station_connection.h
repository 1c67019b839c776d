// Connects to a station: the GET with "Icy-MetaData: 1" (through TLS for https), the answer's
// headers, up to five redirects (between http and https either way), all before one deadline.
#pragma once

#include <memory>
#include <string>

#include "http_exchange.h"

namespace audioengine::net {

struct StationConnection {
  std::unique_ptr<Transport> transport;
  std::string url;  // that answered, after the redirects: what the body's relative addresses start from
  HttpResponse response;
  std::string bodyStart;  // stream bytes that came in with the headers
};

// On failure the transport is null and error says why.
StationConnection connectStation(const std::string& url, Clock::time_point deadline, const Dialing& dialing,
                                 NetError& error);

}  // namespace audioengine::net
