// A web server inside the test process, as HLS stations are served: documents by path over
// HTTP/1.1 with kept connections, changed while it runs (a live playlist's window moves on), and
// answers of another status for the next requests of a path.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_station.h"

namespace audioengine::net::testing {

class LoopbackWebServer {
 public:
  LoopbackWebServer() : server_([this](StationClient& client) { serve(client); }) {}

  std::string url(std::string_view path) const { return server_.url(path); }
  uint16_t port() const { return server_.port(); }
  void put(const std::string& path, std::string contentType, std::string body);
  // A document made anew for every request (a live playlist whose window moves on as it is asked).
  void generate(const std::string& path, std::string contentType, std::function<std::string()> body);
  // The path's next `times` requests are answered with status (404, 500) and no body.
  void failNext(const std::string& path, int status, int times = 1);
  // The paths asked for, in order.
  std::vector<std::string> paths() const;
  // Connections made to it so far.
  std::size_t connections() const { return server_.requests().size(); }

 private:
  struct Document {
    std::string contentType;
    std::string body;
    std::function<std::string()> generated;
  };
  struct Failure {
    int status = 0;
    int times = 0;
  };

  void serve(StationClient& client);
  std::string answer(const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, Document> documents_;
  std::map<std::string, Failure> failures_;
  std::vector<std::string> paths_;
  LoopbackStation server_;  // last: serves once everything above exists
};

}  // namespace audioengine::net::testing
