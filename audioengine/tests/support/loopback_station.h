// A radio station inside the test process: a TCP server on 127.0.0.1 (a free port) that answers
// every connection with a scripted behaviour. Each wait in it is bounded, so a faulty client under
// test makes a test fail, never hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace audioengine::net::testing {

constexpr std::chrono::seconds kPatience{10};

// A socket listening on 127.0.0.1 at port (0: a free one), reusable at once by a server made again
// in place; the port it got in boundPort. -1 when there is none.
int listenOnLoopback(uint16_t port, uint16_t& boundPort);

// A one-shot signal between a test and a station script.
class Gate {
 public:
  void open();
  // False when the gate stayed shut for kPatience.
  bool wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// One accepted connection, as the script sees it.
class StationClient {
 public:
  StationClient(int socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

  const std::string& request() const { return request_; }
  // "/path" from the request line.
  std::string path() const;

  // False once the client has gone or the station is stopping.
  bool send(std::string_view bytes);
  std::size_t bytesSent() const { return sent_; }
  // Waits for the client to close its end; false when it did not within kPatience.
  bool waitForClientClose();
  // Keeps the connection open, sending nothing, until the station stops or the client leaves.
  void stayQuiet();
  // Ends the connection with a reset (RST) instead of an orderly close.
  void reset();
  // Waits for the client's first bytes, as a TLS hello; false when none came within kPatience.
  bool waitForBytes();
  // Reads the next request on the same connection, as an HTTP/1.1 client sends them; false when
  // none came within kPatience or the client has gone.
  bool nextRequest();

 private:
  friend class LoopbackStation;
  bool readRequest();

  int socket_;  // -1 once reset
  const std::atomic<bool>& stopping_;
  std::string request_;
  std::atomic<std::size_t> sent_{0};
};

class LoopbackStation {
 public:
  using Script = std::function<void(StationClient&)>;

  // When the script starts: once the client's request has come in, or as soon as it connects
  // (for a client that does not speak HTTP first, as one starting a TLS handshake).
  enum class Start { AfterRequest, AtOnce };

  // port 0: a free one. A station made again on the port of one just destroyed is a server
  // restarted in place.
  explicit LoopbackStation(Script script, uint16_t port = 0, Start start = Start::AfterRequest);
  ~LoopbackStation();

  uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  // Requests received so far, in order.
  std::vector<std::string> requests() const;
  std::size_t bytesSent() const;

 private:
  void accept();

  Script script_;
  Start start_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::list<StationClient> clients_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Deterministic audio bytes, so that a test can tell a missing, doubled or metadata byte.
std::string audioBytes(std::size_t offset, std::size_t count);

// One metadata block as a station sends it: the length byte (x16), the text, NUL padding.
std::string metadataBlock(std::string_view text);

// The wire form of audio with a block after every metaint bytes: blocks[k] after the k-th interval,
// an empty block (a single 0) after intervals beyond the list.
std::string icyInterleave(std::string_view audio, std::size_t metaint, const std::vector<std::string>& blocks);

// The body in HTTP/1.1 chunked transfer coding: chunks of the given sizes (cycled), each size line
// with extension appended, then the final chunk, the trailer lines and the blank line.
std::string chunkedBody(std::string_view body, const std::vector<std::size_t>& sizes, std::string_view extension = "",
                        std::string_view trailers = "");

// Polls until done() holds; false after kPatience.
bool eventually(const std::function<bool()>& done);

}  // namespace audioengine::net::testing
