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

class HttpSession {
 public:
  explicit HttpSession(Dialing dialing) : dialing_(std::move(dialing)) {}

  // The document at url, its redirects followed, and its whole body, of at most maxBytes, before
  // the deadline. Null, and the reason in error, when there is none: TooLarge past maxBytes.
  std::unique_ptr<HttpDocument> get(const std::string& url, std::size_t maxBytes, Clock::time_point deadline,
                                    NetError& error);

  // Connections made so far; read from any thread.
  uint64_t connectionsMade() const { return connectionsMade_; }

 private:
  struct Kept {
    std::string origin;  // scheme, host and port
    std::unique_ptr<Transport> transport;
  };

  bool fetch(const HttpUrl& url, HttpAnswer& answer, NetError& error, Clock::time_point deadline);
  std::unique_ptr<Transport> takeKept(const std::string& origin);
  void keep(std::string origin, std::unique_ptr<Transport> transport);

  const Dialing dialing_;
  std::vector<Kept> kept_;
  std::unique_ptr<Transport> answering_;  // the connection of the answer being read
  std::atomic<uint64_t> connectionsMade_{0};
};

}  // namespace audioengine::net
