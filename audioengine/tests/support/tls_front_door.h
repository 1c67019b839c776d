// TLS in front of a loopback station, as a station behind an https address: it takes TLS
// connections on a port of its own with the certificate it is given, and relays each one,
// decrypted, to the station's port. Every wait is bounded or ends when the door closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_authority.h"

namespace audioengine::net::testing {

class TlsFrontDoor {
 public:
  TlsFrontDoor(IssuedCertificate certificate, uint16_t stationPort);
  ~TlsFrontDoor();
  TlsFrontDoor(const TlsFrontDoor&) = delete;
  TlsFrontDoor& operator=(const TlsFrontDoor&) = delete;

  uint16_t port() const { return port_; }
  // "https://host:port/path": host is the name the client is to ask for.
  std::string url(std::string_view host, std::string_view path = "/") const;
  // The server name (SNI) of each handshake so far, "" for one without.
  std::vector<std::string> serverNames() const;
  // Handshakes that completed.
  int handshakes() const { return handshakes_; }

 private:
  void accept();
  void serve(int client);
  void relay(void* session, int client, int station);

  IssuedCertificate certificate_;
  void* credentials_ = nullptr;
  uint16_t stationPort_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<int> handshakes_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> serverNames_;
  std::vector<int> sockets_;  // the open connections', so that closing the door ends their waits
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace audioengine::net::testing
