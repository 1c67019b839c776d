/*
 * Fetches whole documents over connections pooled by origin. While a request runs, its connection
 * sits in answering_, outside the pool; get puts it back once the body loop has finished and the
 * headers allow reuse, and drops it on errors and redirects. fetch tries a pooled connection first
 * and dials otherwise. The pool and answering_ have no lock, so calls to get and releaseKept must
 * not overlap; only the connection count is atomic.
 */
#include "http_session.h"

#include <algorithm>
#include <utility>

#include "http_body.h"
#include "station_headers.h"

namespace audioengine::net {
namespace {

// A server's connections are few: the playlists' and the segments' hosts.
constexpr std::size_t kMaxKept = 4;

// No Connection header is sent, as HTTP/1.1 connections persist by default.
std::string request(const HttpUrl& url) {
  return "GET " + url.path + " HTTP/1.1\r\n" + "Host: " + url.hostHeader() + "\r\n" +
         "User-Agent: Zvonlet/1.0\r\n"
         "Accept: */*\r\n"
         "\r\n";
}

}  // namespace

std::string originOf(const HttpUrl& url) { return (url.secure ? "https://" : "http://") + url.hostHeader(); }

HttpSession::HttpSession(Dialing dialing, std::vector<KeptConnection> kept) : dialing_(std::move(dialing)) {
  for (KeptConnection& connection : kept) {
    if (dialing_.cancellation) connection.transport->cancelledBy(*dialing_.cancellation);
    // Going through keep applies the limit here too: of more than kMaxKept connections, the
    // earliest in the list are closed.
    keep(std::move(connection));
  }
}

std::vector<KeptConnection> HttpSession::releaseKept() { return std::exchange(kept_, {}); }

std::unique_ptr<Transport> HttpSession::takeKept(const std::string& origin) {
  const auto found =
      std::find_if(kept_.begin(), kept_.end(), [&](const KeptConnection& kept) { return kept.origin == origin; });
  if (found == kept_.end()) return nullptr;
  // Taken out of the pool for the length of the request, so a failure cannot leave a half-read
  // connection there.
  std::unique_ptr<Transport> transport = std::move(found->transport);
  kept_.erase(found);
  return transport;
}

void HttpSession::keep(KeptConnection connection) {
  // Entries are appended, and a reused one is taken out and appended again, so the front is the
  // one least recently kept.
  if (kept_.size() == kMaxKept) kept_.erase(kept_.begin());
  kept_.push_back(std::move(connection));
}

bool HttpSession::fetch(const HttpUrl& url, HttpAnswer& answer, NetError& error, Clock::time_point deadline) {
  const std::string origin = originOf(url);
  if ((answering_ = takeKept(origin))) {
    bool closedEarly = false;
    if (exchange(*answering_, request(url), deadline, answer, error, &closedEarly)) return true;
    // Only a connection that ended before any answer byte is replaced. After a timeout or a
    // partial answer the request is not sent again.
    if (!closedEarly) return false;
    answer = HttpAnswer();  // the server had closed it: a new one, once
  }
  answering_ = dialServer(url, deadline, dialing_, error);
  if (!answering_) return false;
  ++connectionsMade_;
  return exchange(*answering_, request(url), deadline, answer, error);
}

std::unique_ptr<HttpDocument> HttpSession::get(const std::string& url, std::size_t maxBytes,
                                               Clock::time_point deadline, NetError& error) {
  HttpUrl answered;
  HttpAnswer answer;
  const FetchAt fetchAt = [&](const HttpUrl& at, HttpAnswer& got, NetError& failure) {
    const bool fetched = fetch(at, got, failure, deadline);
    // A redirect's body is not read: its connection is not kept.
    if (fetched && got.response.status != 200) answering_.reset();
    return fetched;
  };
  if (!followRedirects(url, fetchAt, answered, answer, error)) {
    answering_.reset();
    return nullptr;
  }
  auto document = std::make_unique<HttpDocument>();
  document->url = answered.toString();
  document->response = std::move(answer.response);
  HttpBody body(document->response, {});
  std::string wire = std::move(answer.bodyStart);
  for (;;) {
    // The first pass decodes what came with the headers, before any receive, so a short body that
    // arrived with them needs no further read.
    document->body.append(wire.data(), body.decode(reinterpret_cast<unsigned char*>(wire.data()), wire.size()));
    // The limit applies to decoded content, not to wire bytes with their framing and metadata.
    if (document->body.size() > maxBytes) {
      error = NetError::TooLarge;
      answering_.reset();
      return nullptr;
    }
    if (body.ended()) break;
    // Restores the full buffer, since the previous pass shrank wire to the bytes that arrived.
    wire.resize(16 * 1024);
    const long received = answering_->receive(wire.data(), wire.size(), deadline);
    if (received == Transport::kTimedOut) {
      error = NetError::Timeout;
      answering_.reset();
      return nullptr;
    }
    if (received == 0) {
      // A body without a length ends with its connection; one with a length must come whole.
      answering_.reset();
      if (contentLength(document->response) || bodyCoding(document->response) == BodyCoding::Chunked) {
        error = NetError::BadResponse;
        return nullptr;
      }
      break;
    }
    wire.resize(static_cast<std::size_t>(received));
  }
  // Filed under the origin that answered, which after a redirect may differ from the one asked
  // for. answering_ is already null when the body ended with its connection.
  if (answering_ && connectionStaysOpen(document->response)) keep({originOf(answered), std::move(answering_)});
  answering_.reset();
  error = NetError::None;
  return document;
}

}  // namespace audioengine::net
