/*
 * Opens a connection, carries one request as far as the end of the answer's headers, and walks a
 * chain of redirects. Each step works against an absolute deadline from the caller, so lookup,
 * connect and TLS share one allowance instead of getting one each. followRedirects does no
 * networking itself: it hands each address to fetch and judges the answer, which leaves
 * connections to the callback.
 */
#include "http_exchange.h"

#include <algorithm>
#include <vector>

#include "station_headers.h"
#include "tcp_socket.h"

namespace audioengine::net {

std::unique_ptr<Transport> dialServer(const HttpUrl& url, Clock::time_point deadline, const Dialing& dialing,
                                      NetError& error) {
  const std::vector<ResolvedAddress> addresses =
      resolveWithin(dialing.resolver, url.host, url.port, deadline, dialing.cancellation, error);
  if (addresses.empty()) return nullptr;
  std::unique_ptr<Transport> socket = TcpSocket::connect(addresses, deadline, dialing.cancellation, error);
  // The TLS step takes over the plain socket, and gets the host name from the URL rather than a
  // resolved address.
  if (socket && url.secure) {
    socket = dialing.tls ? dialing.tls(std::move(socket), url.host, deadline, error)
                         : startSystemTls(std::move(socket), url.host, deadline, error);
  }
  return socket;
}

bool exchange(Transport& transport, const std::string& request, Clock::time_point deadline, HttpAnswer& answer,
              NetError& error, bool* closedEarly) {
  if (closedEarly) *closedEarly = false;
  if (!transport.sendAll(request, deadline)) {
    error = Clock::now() >= deadline ? NetError::Timeout : NetError::ConnectFailed;
    // A send that fails with time left counts as an early close, since no answer byte was read; a
    // timeout does not.
    if (closedEarly) *closedEarly = error == NetError::ConnectFailed;
    return false;
  }
  HttpResponseParser parser;
  char buffer[4096];
  bool anyByte = false;
  while (parser.state() == HttpResponseParser::State::NeedMore) {
    const long received = transport.receive(buffer, sizeof buffer, deadline);
    if (received == Transport::kTimedOut) {
      error = NetError::Timeout;
      return false;
    }
    if (received == 0) {
      error = NetError::BadResponse;  // closed before the headers ended
      if (closedEarly) *closedEarly = !anyByte;
      return false;
    }
    anyByte = true;
    const std::size_t used = parser.feed(buffer, static_cast<std::size_t>(received));
    if (parser.state() == HttpResponseParser::State::Done) {
      // feed stops after the blank line. If 500 bytes came and it used 420, the other 80 are body
      // and must be saved here, as the transport will not deliver them again.
      answer.bodyStart.assign(buffer + used, static_cast<std::size_t>(received) - used);
    }
  }
  if (parser.state() == HttpResponseParser::State::Failed) {
    error = NetError::BadResponse;
    return false;
  }
  answer.response = parser.response();
  error = NetError::None;
  return true;
}

namespace {

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

bool followRedirects(std::string_view text, const FetchAt& fetch, HttpUrl& answered, HttpAnswer& answer,
                     NetError& error) {
  std::optional<HttpUrl> url = parseHttpUrl(text);
  if (!url) {
    error = NetError::BadUrl;
    return false;
  }
  std::vector<std::string> visited;
  for (int redirects = 0;; ++redirects) {
    visited.push_back(url->toString());
    answer = HttpAnswer();
    if (!fetch(*url, answer, error)) return false;
    const HttpResponse& response = answer.response;
    if (response.status == 200) {
      answered = *url;
      if (bodyCoding(response) != BodyCoding::Unreadable) return true;
      error = NetError::BadResponse;
      return false;
    }
    const std::string* location = response.find("location");
    if (!isRedirect(response.status) || !location) {
      error = NetError::HttpStatus;
      return false;
    }
    url = resolveLocation(*url, *location);
    if (!url) {
      error = NetError::BadRedirect;
      return false;
    }
    if (std::find(visited.begin(), visited.end(), url->toString()) != visited.end()) {
      error = NetError::RedirectLoop;
      return false;
    }
    // redirects is 5 after the sixth fetch, so a sixth redirect is refused before it is fetched.
    if (redirects == kMaxRedirects) {
      error = NetError::TooManyRedirects;
      return false;
    }
  }
}

}  // namespace audioengine::net
