// A TCP connection with deadlines, over POSIX sockets or Winsock. Every wait is bounded, and
// shutdown() from another thread, or the cancellation it was made under, ends a wait within a
// fraction of a second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cancellation.h"
#include "host_resolver.h"
#include "net_error.h"
#include "transport.h"

namespace audioengine::net {

// Winsock's start-up, once per process (nothing to do elsewhere). False when it failed.
bool startNetworking();

class TcpSocket final : public Transport {
 public:
  // Connects to the first of addresses that answers before the deadline. Null, and the reason in
  // error, when none does. A cancellation, when given, must outlive the socket.
  static std::unique_ptr<TcpSocket> connect(const std::vector<ResolvedAddress>& addresses,
                                            Clock::time_point deadline, const Cancellation* cancellation,
                                            NetError& error);
  ~TcpSocket() override;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool sendAll(std::string_view data, Clock::time_point deadline) override;
  long receive(void* buffer, std::size_t size, Clock::time_point deadline) override;
  void shutdown() override;
  void cancelledBy(const Cancellation& cancellation) override { cancellation_ = &cancellation; }

 private:
  TcpSocket(intptr_t handle, const Cancellation* cancellation) : handle_(handle), cancellation_(cancellation) {}
  bool stopped() const { return shutDown_ || (cancellation_ && cancellation_->cancelled()); }

  intptr_t handle_;
  const Cancellation* cancellation_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace audioengine::net
