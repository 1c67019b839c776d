/*
 * Accepts TLS connections on a loopback port and passes their decrypted bytes to a plain station
 * port, and the answers back. The constructor loads the credentials and opens the listener before
 * it starts the acceptor thread, which gives each connection a thread in serve(): handshake,
 * server name, connection to the station, then relay(). mutex_ guards the server names and the
 * open sockets. The destructor sets closing_ and joins the acceptor first, so that no socket or
 * thread is added while it ends the remaining ones.
 */
#include "tls_front_door.h"

#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "loopback_station.h"

namespace audioengine::net::testing {
namespace {

// How long a poll in accept() or relay() can go on before closing_ is looked at again.
constexpr int kPollMs = 20;
constexpr unsigned kHandshakeMs = 10000;

// Returns a connected socket that the caller must close, or -1.
int connectToLoopback(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Borrows text's bytes without copying, so text must outlive the datum.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size())};
}

std::string serverName(gnutls_session_t session) {
  char name[256];
  size_t size = sizeof name;
  unsigned type = 0;
  // size goes in as the buffer's capacity and comes out as the name's length. A client that sent
  // no name ends up here too, as "".
  if (gnutls_server_name_get(session, name, &size, &type, 0) != GNUTLS_E_SUCCESS) return {};
  return std::string(name, size);
}

}  // namespace

TlsFrontDoor::TlsFrontDoor(IssuedCertificate certificate, uint16_t stationPort)
    : certificate_(std::move(certificate)), stationPort_(stationPort) {
  gnutls_certificate_credentials_t credentials;
  gnutls_certificate_allocate_credentials(&credentials);
  const gnutls_datum_t chain = datum(certificate_.certificatePem);
  const gnutls_datum_t key = datum(certificate_.keyPem);
  if (gnutls_certificate_set_x509_key_mem(credentials, &chain, &key, GNUTLS_X509_FMT_PEM) < 0) {
    gnutls_certificate_free_credentials(credentials);
    throw std::runtime_error("the TLS front door's certificate does not load");
  }
  credentials_ = credentials;
  listener_ = listenOnLoopback(0, port_);
  if (listener_ < 0) {
    // A constructor that throws runs no destructor, so the credentials are freed here.
    gnutls_certificate_free_credentials(credentials);
    throw std::runtime_error("no loopback port for the TLS front door");
  }
  acceptor_ = std::thread([this] { accept(); });
}

TlsFrontDoor::~TlsFrontDoor() {
  closing_ = true;
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutting down wakes a thread blocked on the socket but keeps its number taken; serve() does
    // the closing.
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  // Joined without holding mutex_: each serve() takes it to finish, and would otherwise wait for
  // ever.
  for (std::thread& thread : threads_) thread.join();
  ::close(listener_);
  // Sessions refer to the credentials, so these go only after every serving thread has ended.
  gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(credentials_));
}

std::string TlsFrontDoor::url(std::string_view host, std::string_view path) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> TlsFrontDoor::serverNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serverNames_;
}

void TlsFrontDoor::accept() {
  while (!closing_) {
    pollfd entry{listener_, POLLIN, 0};
    // A timeout and an error alike lead back to the test of closing_.
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Listed before its thread starts, so that serve() is sure to find the socket when it erases
    // it.
    sockets_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

void TlsFrontDoor::serve(int client) {
  gnutls_session_t session;
  gnutls_init(&session, GNUTLS_SERVER);
  gnutls_set_default_priority(session);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_);
  gnutls_transport_set_int(session, client);
  gnutls_handshake_set_timeout(session, kHandshakeMs);
  int result;
  do {
    // Results that are not fatal, such as an interrupted call or a warning alert, are tried again.
    result = gnutls_handshake(session);
  } while (result < 0 && !gnutls_error_is_fatal(result) && !closing_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded for failed handshakes too, so there can be more names than handshakes() counts.
    serverNames_.push_back(serverName(session));
  }
  if (result == GNUTLS_E_SUCCESS) {
    ++handshakes_;
    const int station = connectToLoopback(stationPort_);
    if (station >= 0) {
      relay(session, client, station);
      ::close(station);
    }
  }
  gnutls_deinit(session);
  // Under the lock, so that closing the door never shuts down a number reused meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
  ::close(client);
}

// Both ways until either side closes: the client's records decrypted to the station, the
// station's bytes encrypted to the client.
void TlsFrontDoor::relay(void* opaque, int client, int station) {
  auto session = static_cast<gnutls_session_t>(opaque);
  char buffer[16384];
  while (!closing_) {
    pollfd entries[2] = {{client, POLLIN, 0}, {station, POLLIN, 0}};
    // GnuTLS may hold bytes already decrypted, which poll cannot see on the socket; waiting then
    // could stall the client's data. With the poll skipped, revents stays 0 and the station has
    // its turn in a later round.
    const bool pending = gnutls_record_check_pending(session) > 0;
    if (!pending && ::poll(entries, 2, kPollMs) <= 0) continue;
    if (pending || entries[0].revents) {
      const ssize_t n = gnutls_record_recv(session, buffer, sizeof buffer);
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      // The end of the stream, an error or a short send each end the relay, and serve() then
      // closes both sockets.
      if (n <= 0 || ::send(station, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
    if (entries[1].revents) {
      const ssize_t n = ::recv(station, buffer, sizeof buffer, 0);
      if (n <= 0 || gnutls_record_send(session, buffer, static_cast<std::size_t>(n)) != n) return;
    }
  }
}

}  // namespace audioengine::net::testing
