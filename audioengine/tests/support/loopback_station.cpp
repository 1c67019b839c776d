/*
 * An acceptor thread gives each connection a StationClient and a thread of its own, which reads
 * the request, notes it and runs the station's script on that client. The client's waits are short
 * polls, between which they look at the station's stop flag, so that the destructor can join
 * threads still busy in a script. One mutex guards the lists shared by the acceptor, the client
 * threads and the test. The functions at the end build the byte streams a script can send.
 */
#include "loopback_station.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace audioengine::net::testing {
namespace {

// The longest a poll sleeps before its loop looks at stopping_ again.
constexpr int kPollMs = 20;

using Clock = std::chrono::steady_clock;

}  // namespace

int listenOnLoopback(uint16_t port, uint16_t& boundPort) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a station bind a port whose earlier connections still linger in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  // getsockname has overwritten address, so for port 0 this is the port the kernel picked.
  boundPort = ntohs(address.sin_port);
  return listener;
}

void Gate::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

bool Gate::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers a gate opened before the wait began and spurious wake-ups. open_ is never
  // cleared, so later waits return at once.
  return opened_.wait_for(lock, kPatience, [&] { return open_; });
}

std::string StationClient::path() const {
  const std::size_t start = request_.find(' ');
  if (start == std::string::npos) return {};
  // "GET /live HTTP/1.1" has its spaces at 3 and 9, which gives the 5 characters "/live".
  const std::size_t end = request_.find(' ', start + 1);
  return request_.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

bool StationClient::readRequest() {
  const Clock::time_point deadline = Clock::now() + kPatience;
  char buffer[1024];
  // Ends at the blank line after the headers, or once 64 KiB have come, which also counts as a
  // request.
  while (request_.find("\r\n\r\n") == std::string::npos && request_.size() < 64 * 1024) {
    if (stopping_ || Clock::now() >= deadline) return false;
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool StationClient::nextRequest() {
  // The old request's blank line would otherwise end the new read at once.
  request_.clear();
  return readRequest();
}

bool StationClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    pollfd entry{socket_, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    if (entry.revents & (POLLERR | POLLHUP)) return false;
    // MSG_DONTWAIT keeps a full socket buffer from blocking past a stop; MSG_NOSIGNAL makes a
    // departed client an error instead of a SIGPIPE. A partial send is normal, and the loop goes
    // on with the rest.
    const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    sent_ += static_cast<std::size_t>(n);
  }
  return true;
}

bool StationClient::waitForClientClose() {
  const Clock::time_point deadline = Clock::now() + kPatience;
  char buffer[4096];
  while (!stopping_ && Clock::now() < deadline) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    // Data still arriving is thrown away; an orderly end (0) and an error such as a reset both
    // count as closed.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

bool StationClient::waitForBytes() {
  const Clock::time_point deadline = Clock::now() + kPatience;
  char byte;
  while (!stopping_ && Clock::now() < deadline) {
    pollfd entry{socket_, POLLIN, 0};
    // MSG_PEEK leaves the byte for a later read. A closed connection also wakes the poll, but recv
    // then gives 0 and the result is false.
    if (::poll(&entry, 1, kPollMs) > 0) return ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  return false;
}

void StationClient::stayQuiet() {
  char buffer[4096];
  while (!stopping_) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

void StationClient::reset() {
  // Lingering for 0 seconds makes close drop unsent data and send RST.
  const linger abort{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(socket_);
  socket_ = -1;
}

LoopbackStation::LoopbackStation(Script script, uint16_t port, Start start)
    : script_(std::move(script)), start_(start) {
  listener_ = listenOnLoopback(port, port_);
  // Without a listener no thread starts and port() stays 0.
  if (listener_ < 0) return;
  acceptor_ = std::thread([this] { accept(); });
}

// The acceptor is joined first, so that no client thread is added afterwards; sockets still open
// are closed only when no script can be using them.
LoopbackStation::~LoopbackStation() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  // Joined without the lock, as a client thread may still need mutex_ to note its request.
  for (std::thread& thread : threads) thread.join();
  for (StationClient& client : clients_) {
    if (client.socket_ >= 0) ::close(client.socket_);
  }
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackStation::accept() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // A list keeps its elements in place, so the thread's reference holds while later connections
    // are added.
    StationClient& client = clients_.emplace_back(socket, stopping_);
    threads_.emplace_back([this, &client] {
      if (start_ == Start::AfterRequest && !client.readRequest()) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // With Start::AtOnce nothing has been read yet, so an empty string is noted.
        requests_.push_back(client.request());
      }
      script_(client);
      // The script's end is the station hanging up; its socket goes, so that many connections
      // leave no descriptors behind.
      if (client.socket_ >= 0) {
        ::shutdown(client.socket_, SHUT_RDWR);
        ::close(client.socket_);
        // Keeps the destructor from closing a number that may belong to another descriptor by now.
        client.socket_ = -1;
      }
    });
  }
}

std::string LoopbackStation::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackStation::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t LoopbackStation::bytesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t total = 0;
  for (const StationClient& client : clients_) total += client.bytesSent();
  return total;
}

std::string audioBytes(std::size_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = offset + i;
    // The second term breaks the 256-byte period of the first: byte 1 is 131, byte 257 is 131 + 1
    // = 132.
    bytes[i] = static_cast<char>((at * 131 + at / 257) & 0xff);
  }
  return bytes;
}

std::string metadataBlock(std::string_view text) {
  // Rounds up: 20 bytes of text take 2 units, a block of 33 bytes with its length. Empty text
  // gives the single byte 0.
  const std::size_t units = (text.size() + 15) / 16;
  std::string block(1, static_cast<char>(units));
  block += text;
  block.resize(1 + units * 16, '\0');
  return block;
}

std::string icyInterleave(std::string_view audio, std::size_t metaint, const std::vector<std::string>& blocks) {
  std::string wire;
  for (std::size_t k = 0; !audio.empty(); ++k) {
    // With metaint 4, 10 bytes go out as 4, a block, 4, a block, 2. metaint must be above 0, or
    // the audio never gets shorter.
    const std::size_t n = std::min(metaint, audio.size());
    wire += audio.substr(0, n);
    audio.remove_prefix(n);
    if (n < metaint) break;
    wire += k < blocks.size() ? blocks[k] : std::string(1, '\0');
  }
  return wire;
}

std::string chunkedBody(std::string_view body, const std::vector<std::size_t>& sizes, std::string_view extension,
                        std::string_view trailers) {
  static const char kHex[] = "0123456789abcdef";
  std::string wire;
  for (std::size_t k = 0; !body.empty(); ++k) {
    // Sizes {3, 5} cut a 10-byte body into 3, 5 and 2. The list must not be empty and its sizes
    // must be above 0, as a chunk of 0 ends the body.
    const std::size_t n = std::min(sizes[k % sizes.size()], body.size());
    std::string size;
    // Digits come lowest first and go in at the front: 26 gives "a", then "1a".
    for (std::size_t rest = n; rest > 0; rest /= 16) size.insert(size.begin(), kHex[rest % 16]);
    wire += size + std::string(extension) + "\r\n" + std::string(body.substr(0, n)) + "\r\n";
    body.remove_prefix(n);
  }
  return wire + "0" + std::string(extension) + "\r\n" + std::string(trailers) + "\r\n";
}

bool eventually(const std::function<bool()>& done) {
  const Clock::time_point deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace audioengine::net::testing
