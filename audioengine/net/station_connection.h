// Connects to a station: the GET with "Icy-MetaData: 1", the answer's headers, up to five redirects,
// all before one deadline.
#pragma once

#include <memory>
#include <string>

#include "http_response.h"
#include "net_error.h"
#include "tcp_socket.h"

namespace audioengine::net {

struct StationConnection {
  std::unique_ptr<TcpSocket> socket;
  HttpResponse response;
  std::string bodyStart;  // stream bytes that came in with the headers
};

constexpr int kMaxRedirects = 5;

// On failure the socket is null and error says why.
StationConnection connectStation(const std::string& url, Clock::time_point deadline, NetError& error);

}  // namespace audioengine::net
