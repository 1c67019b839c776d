// Connects to a station: the GET with "Icy-MetaData: 1" (through TLS for https), the answer's
// headers, up to five redirects (between http and https either way), all before one deadline.
#pragma once

#include <memory>
#include <string>

#include "cancellation.h"
#include "host_resolver.h"
#include "http_response.h"
#include "net_error.h"
#include "tls.h"
#include "transport.h"

namespace audioengine::net {

struct StationConnection {
  std::unique_ptr<Transport> transport;
  HttpResponse response;
  std::string bodyStart;  // stream bytes that came in with the headers
};

constexpr int kMaxRedirects = 5;

// How connections are made: the host lookup and the TLS for https (the system's when empty), and
// what cuts an attempt short; the cancellation, when given, outlives the connection.
struct Dialing {
  HostResolver resolver;
  TlsStarter tls;
  const Cancellation* cancellation = nullptr;
};

// On failure the transport is null and error says why.
StationConnection connectStation(const std::string& url, Clock::time_point deadline, const Dialing& dialing,
                                 NetError& error);

}  // namespace audioengine::net
