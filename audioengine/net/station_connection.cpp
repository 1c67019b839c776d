#include "station_connection.h"

#include <algorithm>
#include <vector>

#include "http_url.h"
#include "station_headers.h"
#include "tcp_socket.h"

namespace audioengine::net {
namespace {

std::string request(const HttpUrl& url) {
  // HTTP/1.0: most stations then send the stream as it is; a chunked answer is decoded all the same.
  return "GET " + url.path + " HTTP/1.0\r\n" + "Host: " + url.hostHeader() + "\r\n" +
         "User-Agent: Zvonlet/1.0\r\n"
         "Accept: */*\r\n"
         "Icy-MetaData: 1\r\n"
         "Connection: close\r\n"
         "\r\n";
}

// One request and its response headers.
StationConnection fetchHeaders(const HttpUrl& url, Clock::time_point deadline, const Dialing& dialing,
                               NetError& error) {
  StationConnection connection;
  const std::vector<ResolvedAddress> addresses =
      resolveWithin(dialing.resolver, url.host, url.port, deadline, dialing.cancellation, error);
  if (addresses.empty()) return connection;
  std::unique_ptr<Transport> socket = TcpSocket::connect(addresses, deadline, dialing.cancellation, error);
  if (socket && url.secure) {
    socket = dialing.tls ? dialing.tls(std::move(socket), url.host, deadline, error)
                         : startSystemTls(std::move(socket), url.host, deadline, error);
  }
  if (!socket) return connection;
  if (!socket->sendAll(request(url), deadline)) {
    error = Clock::now() >= deadline ? NetError::Timeout : NetError::ConnectFailed;
    return connection;
  }
  HttpResponseParser parser;
  char buffer[4096];
  while (parser.state() == HttpResponseParser::State::NeedMore) {
    const long received = socket->receive(buffer, sizeof buffer, deadline);
    if (received == Transport::kTimedOut) {
      error = NetError::Timeout;
      return connection;
    }
    if (received == 0) {
      error = NetError::BadResponse;  // closed before the headers ended
      return connection;
    }
    const std::size_t used = parser.feed(buffer, static_cast<std::size_t>(received));
    if (parser.state() == HttpResponseParser::State::Done) {
      connection.bodyStart.assign(buffer + used, static_cast<std::size_t>(received) - used);
    }
  }
  if (parser.state() == HttpResponseParser::State::Failed) {
    error = NetError::BadResponse;
    return connection;
  }
  connection.transport = std::move(socket);
  connection.response = parser.response();
  error = NetError::None;
  return connection;
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

StationConnection connectStation(const std::string& text, Clock::time_point deadline, const Dialing& dialing,
                                 NetError& error) {
  std::optional<HttpUrl> url = parseHttpUrl(text);
  if (!url) {
    error = NetError::BadUrl;
    return {};
  }
  std::vector<std::string> visited;
  for (int redirects = 0;; ++redirects) {
    visited.push_back(url->toString());
    StationConnection connection = fetchHeaders(*url, deadline, dialing, error);
    if (!connection.transport) return {};
    const HttpResponse& response = connection.response;
    if (response.status == 200) {
      if (bodyCoding(response) != BodyCoding::Unreadable) return connection;
      error = NetError::BadResponse;
      return {};
    }
    const std::string* location = response.find("location");
    if (!isRedirect(response.status) || !location) {
      error = NetError::HttpStatus;
      return {};
    }
    url = resolveLocation(*url, *location);
    if (!url) {
      error = NetError::BadRedirect;
      return {};
    }
    if (std::find(visited.begin(), visited.end(), url->toString()) != visited.end()) {
      error = NetError::RedirectLoop;
      return {};
    }
    if (redirects == kMaxRedirects) {
      error = NetError::TooManyRedirects;
      return {};
    }
  }
}

}  // namespace audioengine::net
