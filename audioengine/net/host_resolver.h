// Looking up a station's host within the open's deadline. The system's lookup cannot be cut short
// (a slow name server holds it for as long as it likes), so it runs on a thread of its own; a
// lookup given up on finishes there by itself and frees what it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cancellation.h"
#include "net_error.h"
#include "transport.h"

namespace audioengine::net {

struct ResolvedAddress {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  std::vector<unsigned char> address;  // the socket address as the system's connect() takes it
};

// Blocks until it knows the host's addresses; none when the name does not resolve.
using HostResolver = std::function<std::vector<ResolvedAddress>(const std::string& host, uint16_t port)>;

// The system's resolver (getaddrinfo).
std::vector<ResolvedAddress> resolveWithSystem(const std::string& host, uint16_t port);

// Runs resolver (the system's when empty) and waits for its answer until the deadline or
// cancellation. An empty result with error ResolveFailed when the name has no address, Timeout
// when the answer did not come in time (or the wait was cancelled).
std::vector<ResolvedAddress> resolveWithin(const HostResolver& resolver, const std::string& host, uint16_t port,
                                           Clock::time_point deadline, const Cancellation* cancellation,
                                           NetError& error);

}  // namespace audioengine::net
