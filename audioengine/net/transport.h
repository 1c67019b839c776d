// A connection to a station as the HTTP code sees it: bytes out, bytes in, each wait bounded.
// A TCP socket, or a TLS session wrapping one for https (tls.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "cancellation.h"

namespace audioengine::net {

using Clock = std::chrono::steady_clock;

class Transport {
 public:
  virtual ~Transport() = default;

  virtual bool sendAll(std::string_view data, Clock::time_point deadline) = 0;

  enum : long { kTimedOut = -1 };
  // Waits for bytes until the deadline. Returns how many arrived (> 0), 0 when the peer closed the
  // connection, it failed or it was shut down, kTimedOut at the deadline.
  virtual long receive(void* buffer, std::size_t size, Clock::time_point deadline) = 0;

  // Safe from any thread: closes the connection for both directions and ends a wait in it within
  // a fraction of a second.
  virtual void shutdown() = 0;

  // From now on a wait in it ends too when cancellation (which must outlive it) is cancelled, as
  // when a connection made for one reader goes on with another. Before that reader uses it.
  virtual void cancelledBy(const Cancellation& cancellation) = 0;
};

}  // namespace audioengine::net
