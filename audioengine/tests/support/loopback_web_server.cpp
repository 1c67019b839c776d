/*
 * Answers HTTP requests from tables that the test may change while connections are being served.
 * The station's client thread runs serve(), which takes one request after another on a kept
 * connection, and stalls() or answer() looks the path up under the mutex. The answer is built
 * whole under that lock but sent after its release, so a slow client does not hold up the others.
 */
#include "loopback_web_server.h"

namespace audioengine::net::testing {

void LoopbackWebServer::put(const std::string& path, std::string contentType, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_[path] = {std::move(contentType), std::move(body), {}};
}

void LoopbackWebServer::generate(const std::string& path, std::string contentType, std::function<std::string()> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_[path] = {std::move(contentType), std::string(), std::move(body)};
}

void LoopbackWebServer::failNext(const std::string& path, int status, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces what was left of an earlier failNext for the path.
  failures_[path] = {status, times};
}

void LoopbackWebServer::closeAfter(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  closingPaths_.insert(path);
}

void LoopbackWebServer::stallOn(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  stalledPaths_.insert(path);
}

std::vector<std::string> LoopbackWebServer::paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

void LoopbackWebServer::serve(StationClient& client) {
  for (;;) {
    // The station has read the first request before serve() starts; nextRequest() brings in the
    // later ones.
    if (stalls(client.path())) {
      client.stayQuiet();
      return;
    }
    bool closing = false;
    if (!client.send(answer(client.path(), closing)) || closing || !client.nextRequest()) return;
  }
}

bool LoopbackWebServer::stalls(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stalledPaths_.count(path) == 0) return false;
  paths_.push_back(path);
  return true;
}

std::string LoopbackWebServer::answer(const std::string& path, bool& closing) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.push_back(path);
  closing = closingPaths_.count(path) > 0;
  const std::string connection = closing ? "Connection: close\r\n" : "";
  const auto refusal = [&](int status) {
    return "HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Length: 0\r\n" + connection + "\r\n";
  };
  // A path with no failure set gets an entry with times 0 here and goes on to its document. A
  // pending failure wins over the document.
  Failure& failure = failures_[path];
  if (failure.times > 0) {
    --failure.times;
    return refusal(failure.status);
  }
  const auto document = documents_.find(path);
  if (document == documents_.end()) return refusal(404);
  // The generator runs with mutex_ held, so it must not call this server's locking methods, such
  // as put() or paths().
  const std::string body = document->second.generated ? document->second.generated() : document->second.body;
  return "HTTP/1.1 200 OK\r\nContent-Type: " + document->second.contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         connection + "\r\n" + body;
}

}  // namespace audioengine::net::testing
