/*
 * Connects, sends and receives over non-blocking sockets, with deadlines kept by the code rather
 * than by the system. Each operation tries its call first and, if that would block, waits for a
 * short slice and then looks again at the deadline and at whether it should stop. A thin layer of
 * functions with the same names on both platforms hides Winsock and POSIX from the class. The
 * socket is closed only by the destructor; shutdown merely ends the traffic, so another thread may
 * call it while the owner is waiting.
 */
#include "tcp_socket.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace audioengine::net {
namespace {

// The few calls that differ between Winsock and POSIX. Sockets are non-blocking; waits go through
// waitReady so that every one has a bound.
#ifdef _WIN32
using NativeSocket = SOCKET;
const NativeSocket kNoSocket = INVALID_SOCKET;

bool startWinsock() {
  // The static runs WSAStartup once and remembers its result, a failure included.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

NativeSocket openSocket(const ResolvedAddress& address) {
  NativeSocket s = ::socket(address.family, address.socketType, address.protocol);
  if (s == kNoSocket) return s;
  u_long nonBlocking = 1;
  // In blocking mode connect, send and recv could wait past any deadline.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return s;
}

bool wouldBlock() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

// 1 ready, 0 timed out, -1 failed.
int waitReady(NativeSocket s, bool forWrite, int timeoutMs) {
  fd_set ready;
  // Winsock reports a failed connection attempt in the exception set, not as writable. Without
  // this set such a failure would look like a timeout until the deadline.
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  // Splits milliseconds into seconds and microseconds: 50 becomes 0 and 50000, 1500 becomes 1 and
  // 500000.
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &timeout);
  if (n < 0) return -1;
  if (n == 0) return 0;
  // For reading, an exception also counts as ready, so that the following recv reports what
  // happened. For writing, an exception alone is a failure.
  return FD_ISSET(s, &ready) || !forWrite ? 1 : -1;
}

long sendSome(NativeSocket s, const char* data, std::size_t size) {
  // Winsock takes the size as an int, so it is capped at 1 MiB; sendAll loops over the remainder.
  return ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}
long receiveSome(NativeSocket s, char* buffer, std::size_t size) {
  return ::recv(s, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}
void shutdownSocket(NativeSocket s) { ::shutdown(s, SD_BOTH); }
void closeSocket(NativeSocket s) { ::closesocket(s); }
#else
using NativeSocket = int;
const NativeSocket kNoSocket = -1;

bool startWinsock() { return true; }

NativeSocket openSocket(const ResolvedAddress& address) {
  // SOCK_CLOEXEC keeps programs started by this process from inheriting the connection.
  NativeSocket s = ::socket(address.family, address.socketType | SOCK_CLOEXEC, address.protocol);
  if (s == kNoSocket) return s;
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  return s;
}

bool wouldBlock() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR; }

int waitReady(NativeSocket s, bool forWrite, int timeoutMs) {
  pollfd entry{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  const int n = ::poll(&entry, 1, timeoutMs);
  // A signal that interrupts the wait is treated as an expired slice: the caller checks its
  // deadline and waits again.
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  // A hang-up with bytes still unread counts as readable: recv drains them, then returns 0.
  if (!forWrite && (entry.revents & (POLLIN | POLLHUP))) return 1;
  return entry.revents & (forWrite ? POLLOUT : POLLIN) ? 1 : -1;
}

// MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE would
// by default end the process.
long sendSome(NativeSocket s, const char* data, std::size_t size) { return ::send(s, data, size, MSG_NOSIGNAL); }
long receiveSome(NativeSocket s, char* buffer, std::size_t size) { return ::recv(s, buffer, size, 0); }
void shutdownSocket(NativeSocket s) { ::shutdown(s, SHUT_RDWR); }
void closeSocket(NativeSocket s) { ::close(s); }
#endif

NativeSocket native(intptr_t handle) { return static_cast<NativeSocket>(handle); }

// Waits are cut into slices so that a shutdown() or a cancellation from another thread is noticed
// even where it does not wake the wait itself.
constexpr int kWaitSliceMs = 50;

int millisecondsUntil(Clock::time_point deadline) {
  // The next slice: 3200 ms left gives 50, 20 ms gives 20, and a deadline already past gives 0,
  // which makes the wait a mere poll.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kWaitSliceMs));
}

// Waits for a connection attempt under way to finish. Cancellation sets timedOut as well, so
// connect reports it as Timeout.
bool connectedBefore(NativeSocket s, Clock::time_point deadline, const Cancellation* cancellation, bool& timedOut) {
  for (;;) {
    const int ready = waitReady(s, true, millisecondsUntil(deadline));
    if (ready < 0) return false;
    if (ready > 0) break;
    if (Clock::now() >= deadline || (cancellation && cancellation->cancelled())) {
      timedOut = true;
      return false;
    }
  }
  // Writable means only that the attempt is over. SO_ERROR tells whether it succeeded, with 0 for
  // a connection.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return false;
  return error == 0;
}

}  // namespace

bool startNetworking() { return startWinsock(); }

std::unique_ptr<TcpSocket> TcpSocket::connect(const std::vector<ResolvedAddress>& addresses,
                                              Clock::time_point deadline, const Cancellation* cancellation,
                                              NetError& error) {
  error = NetError::ConnectFailed;
  if (!startNetworking()) return nullptr;
  // The addresses are tried one after another against one shared deadline, so a slow one uses up
  // the time of those behind it. An empty list ends as ConnectFailed.
  for (const ResolvedAddress& address : addresses) {
    if (Clock::now() >= deadline || (cancellation && cancellation->cancelled())) {
      error = NetError::Timeout;
      return nullptr;
    }
    const NativeSocket s = openSocket(address);
    if (s == kNoSocket) continue;
    bool timedOut = false;
    const auto* target = reinterpret_cast<const sockaddr*>(address.address.data());
    // A non-blocking connect normally returns an error at once while the attempt goes on.
    // wouldBlock must run right after it, before another call can replace the error code it reads.
    const bool ok = ::connect(s, target, static_cast<socklen_t>(address.address.size())) == 0 ||
                    (wouldBlock() && connectedBefore(s, deadline, cancellation, timedOut));
    if (ok) {
      error = NetError::None;
      return std::unique_ptr<TcpSocket>(new TcpSocket(static_cast<intptr_t>(s), cancellation));
    }
    closeSocket(s);
    if (timedOut) error = NetError::Timeout;
  }
  return nullptr;
}

TcpSocket::~TcpSocket() { closeSocket(native(handle_)); }

// May send part of data and still return false, so after a failure the caller cannot tell how much
// went out.
bool TcpSocket::sendAll(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (stopped()) return false;
    const long sent = sendSome(native(handle_), data.data(), data.size());
    if (sent > 0) {
      // The system may accept only part: of 3000 bytes with 1200 taken, the next turn offers the
      // remaining 1800.
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && !wouldBlock()) return false;
    if (Clock::now() >= deadline) return false;
    if (waitReady(native(handle_), true, millisecondsUntil(deadline)) < 0) return false;
  }
  return true;
}

long TcpSocket::receive(void* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    if (stopped()) return 0;
    // Reading comes before the deadline check, so bytes that have already arrived are delivered
    // even when the deadline has passed. A result of 0 covers a closed, failed or stopped
    // connection; only the deadline gives kTimedOut.
    const long received = receiveSome(native(handle_), static_cast<char*>(buffer), size);
    if (received >= 0) return received;
    if (!wouldBlock()) return 0;
    if (Clock::now() >= deadline) return kTimedOut;
    if (waitReady(native(handle_), false, millisecondsUntil(deadline)) < 0) return 0;
  }
}

void TcpSocket::shutdown() {
  // The exchange lets just the first caller shut the socket down. The handle stays open until the
  // destructor, so its number cannot be reused for another socket while a thread still waits on
  // it.
  if (!shutDown_.exchange(true)) shutdownSocket(native(handle_));
}

}  // namespace audioengine::net
