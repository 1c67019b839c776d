// GETs over persistent HTTP/1.1 connections, for a station that is a sequence of requests (an HLS
// station's playlists, keys and segments): each server's connection is kept for the next request,
// so an https station costs one handshake rather than one a segment. A kept connection the server
// has closed meanwhile is made again and the request sent once more.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http_exchange.h"

namespace audioengine::net {

struct HttpDocument {
  std::string url;        // that answered, after the redirects
  HttpResponse response;  // its headers
  std::string body;       // whole
};

// A connection whose last answer has been read whole, kept for the next request to its origin.
struct KeptConnection {
  std::string origin;  // scheme, host and port, as originOf gives them
  std::unique_ptr<Transport> transport;
};

std::string originOf(const HttpUrl& url);

class HttpSession {
 public:
  // kept: connections already made, as the station's first answer's, for its next requests; from
  // here on the dialing's cancellation ends their waits too.
  explicit HttpSession(Dialing dialing, std::vector<KeptConnection> kept = {});

  // The document at url, its redirects followed, and its whole body, of at most maxBytes, before
  // the deadline. Null, and the reason in error, when there is none: TooLarge past maxBytes.
  std::unique_ptr<HttpDocument> get(const std::string& url, std::size_t maxBytes, Clock::time_point deadline,
                                    NetError& error);

  // The connections kept so far, for a session that goes on from here; this one keeps none.
  std::vector<KeptConnection> releaseKept();

  // Connections made so far; read from any thread.
  uint64_t connectionsMade() const { return connectionsMade_; }

 private:
  bool fetch(const HttpUrl& url, HttpAnswer& answer, NetError& error, Clock::time_point deadline);
  std::unique_ptr<Transport> takeKept(const std::string& origin);
  void keep(KeptConnection connection);

  const Dialing dialing_;
  std::vector<KeptConnection> kept_;
  std::unique_ptr<Transport> answering_;  // the connection of the answer being read
  std::atomic<uint64_t> connectionsMade_{0};
};

}  // namespace audioengine::net
