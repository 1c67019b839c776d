// A TCP connection with deadlines, over POSIX sockets or Winsock. Every wait is bounded, and
// shutdown() from another thread ends a wait within a fraction of a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net_error.h"

namespace audioengine::net {

using Clock = std::chrono::steady_clock;

class TcpSocket {
 public:
  // Resolves host and connects to the first address that answers before the deadline. Null, and
  // the reason in error, when none does. Name resolution itself is bounded by the system
  // resolver's own time limit, not by the deadline.
  static std::unique_ptr<TcpSocket> connect(const std::string& host, uint16_t port, Clock::time_point deadline,
                                            NetError& error);
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool sendAll(std::string_view data, Clock::time_point deadline);

  enum : long { kTimedOut = -1 };
  // Waits for bytes until the deadline. Returns how many arrived (> 0), 0 when the peer closed the
  // connection, it failed or shutdown() was called, kTimedOut at the deadline.
  long receive(void* buffer, std::size_t size, Clock::time_point deadline);

  // Safe from any thread: closes the connection for both directions.
  void shutdown();

 private:
  explicit TcpSocket(intptr_t handle) : handle_(handle) {}

  intptr_t handle_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace audioengine::net
