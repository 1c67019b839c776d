// A web server inside the test process, as HLS stations are served: documents by path over
// HTTP/1.1 with kept connections, changed while it runs (a live playlist's window moves on),
// answers of another status for the next requests of a path, paths after whose answer it closes
// the connection, and paths it never answers.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
  // The path's answers say "Connection: close", and their connection ends after them.
  void closeAfter(const std::string& path);
  // The path's answer never comes: its connection stays quiet until the client leaves.
  void stallOn(const std::string& path);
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
  // Notes a request of a path that is never answered.
  bool stalls(const std::string& path);
  // closing: the connection is to end after it.
  std::string answer(const std::string& path, bool& closing);

  mutable std::mutex mutex_;
  std::map<std::string, Document> documents_;
  std::map<std::string, Failure> failures_;
  std::set<std::string> closingPaths_;
  std::set<std::string> stalledPaths_;
  std::vector<std::string> paths_;
  LoopbackStation server_;  // last: serves once everything above exists
};

}  // namespace audioengine::net::testing
