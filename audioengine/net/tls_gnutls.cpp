/*
 * Puts a GnuTLS client session on top of an existing transport and offers it as a transport
 * itself. The handshake must succeed before the object is handed out, so callers only ever hold a
 * session whose certificate was accepted. GnuTLS does no socket work here: it calls back into push
 * and pull, which use the plain transport. Those callbacks and the public calls share two fields,
 * the current deadline and a flag saying that it passed, so sending and receiving must not
 * overlap.
 */
#include "tls_gnutls.h"

#include <gnutls/gnutls.h>

#include <cerrno>

namespace audioengine::net {
namespace {

// A GnuTLS session whose records travel through the plain transport, each wait bounded by the
// deadline of the call it serves.
class GnutlsTransport final : public Transport {
 public:
  explicit GnutlsTransport(std::unique_ptr<Transport> plain) : plain_(std::move(plain)) {}
  // Both handles stay null until the handshake creates them, so this also cleans up after a
  // handshake that failed halfway. The session goes first because it refers to the credentials,
  // and plain_ is destroyed after both.
  ~GnutlsTransport() override {
    if (session_) gnutls_deinit(session_);
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
  }
  GnutlsTransport(const GnutlsTransport&) = delete;
  GnutlsTransport& operator=(const GnutlsTransport&) = delete;

  // Empty pem: the system's roots.
  NetError handshake(const std::string& host, const std::string& pem, Clock::time_point deadline);

  bool sendAll(std::string_view data, Clock::time_point deadline) override;
  long receive(void* buffer, std::size_t size, Clock::time_point deadline) override;
  // The socket's shutdown ends a record wait; the session itself is left to the owning thread.
  void shutdown() override { plain_->shutdown(); }
  void cancelledBy(const Cancellation& cancellation) override { plain_->cancelledBy(cancellation); }

 private:
  // Static because GnuTLS takes plain function pointers; self brings the object back.
  static ssize_t push(gnutls_transport_ptr_t self, const void* data, size_t size);
  static ssize_t pull(gnutls_transport_ptr_t self, void* data, size_t size);
  // The pull waits by itself; this only tells GnuTLS to go ahead and call it.
  static int readyToPull(gnutls_transport_ptr_t, unsigned int) { return 1; }

  std::unique_ptr<Transport> plain_;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  // GnuTLS fixes the callbacks' parameters, which leave no room for a deadline, so each public
  // call stores its own here before entering the library.
  Clock::time_point deadline_;
  // Set by pull and cleared before each library call that reads. It tells a passed deadline from
  // other results that merely ask for another try.
  bool timedOut_ = false;
};

// An empty host also counts as a literal, because no character outside the set is found, and then
// no server name is sent.
bool isAddressLiteral(const std::string& host) {
  // SNI carries names only; an IPv6 literal has colons, an IPv4 one only digits and dots.
  return host.find(':') != std::string::npos || host.find_first_not_of("0123456789.") == std::string::npos;
}

NetError GnutlsTransport::handshake(const std::string& host, const std::string& pem, Clock::time_point deadline) {
  if (gnutls_certificate_allocate_credentials(&credentials_) != GNUTLS_E_SUCCESS) return NetError::TlsFailed;
  if (pem.empty()) {
    if (gnutls_certificate_set_x509_system_trust(credentials_) < 0) return NetError::TlsFailed;
  } else {
    // The structure has no const pointer, hence the cast; the library only reads the text.
    const gnutls_datum_t authorities{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                                     static_cast<unsigned>(pem.size())};
    // The call returns the number of certificates taken, so 0 is refused as well: a pem without
    // one could not vouch for any server.
    if (gnutls_certificate_set_x509_trust_mem(credentials_, &authorities, GNUTLS_X509_FMT_PEM) <= 0) {
      return NetError::TlsFailed;
    }
  }
  if (gnutls_init(&session_, GNUTLS_CLIENT) != GNUTLS_E_SUCCESS) return NetError::TlsFailed;
  if (gnutls_set_default_priority(session_) != GNUTLS_E_SUCCESS ||
      gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_) != GNUTLS_E_SUCCESS) {
    return NetError::TlsFailed;
  }
  if (!isAddressLiteral(host) &&
      gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host.data(), host.size()) != GNUTLS_E_SUCCESS) {
    return NetError::TlsFailed;
  }
  // Checked during the handshake: the chain against the trusted roots, and the name against host.
  gnutls_session_set_verify_cert(session_, host.c_str(), 0);
  // The session keeps this raw pointer, so the object must stay at its address. It is not copyable
  // and lives behind a unique_ptr.
  gnutls_transport_set_ptr(session_, this);
  gnutls_transport_set_push_function(session_, push);
  gnutls_transport_set_pull_function(session_, pull);
  gnutls_transport_set_pull_timeout_function(session_, readyToPull);

  deadline_ = deadline;
  int result;
  // Results that are not fatal, such as a warning alert, call for another turn. A timeout is not
  // fatal either, so without the flag the loop would go on past the deadline.
  do {
    timedOut_ = false;
    result = gnutls_handshake(session_);
  } while (result < 0 && !gnutls_error_is_fatal(result) && !timedOut_);
  if (result == GNUTLS_E_SUCCESS) return NetError::None;
  if (timedOut_) return NetError::Timeout;
  if (result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR || result == GNUTLS_E_CERTIFICATE_ERROR) {
    return NetError::CertificateRejected;
  }
  return NetError::TlsFailed;
}

ssize_t GnutlsTransport::push(gnutls_transport_ptr_t self, const void* data, size_t size) {
  auto* transport = static_cast<GnutlsTransport*>(self);
  // The plain sendAll sends everything or fails, so push reports either the full size or an error
  // and never a partial write.
  if (!transport->plain_->sendAll(std::string_view(static_cast<const char*>(data), size), transport->deadline_)) {
    gnutls_transport_set_errno(transport->session_, EPIPE);
    return -1;
  }
  return static_cast<ssize_t>(size);
}

ssize_t GnutlsTransport::pull(gnutls_transport_ptr_t self, void* data, size_t size) {
  auto* transport = static_cast<GnutlsTransport*>(self);
  const long received = transport->plain_->receive(data, size, transport->deadline_);
  if (received == kTimedOut) {
    transport->timedOut_ = true;
    // EAGAIN makes the library return a retryable error and keep what it has read of a record, so
    // a later receive can continue from there.
    gnutls_transport_set_errno(transport->session_, EAGAIN);
    return -1;
  }
  return received;  // 0: the peer closed, the connection failed or it was shut down
}

bool GnutlsTransport::sendAll(std::string_view data, Clock::time_point deadline) {
  deadline_ = deadline;
  while (!data.empty()) {
    // One call sends at most one record, so longer data takes several turns. After a retryable
    // error data is unchanged, as GnuTLS expects the same bytes to be offered again.
    const ssize_t sent = gnutls_record_send(session_, data.data(), data.size());
    if (sent < 0) {
      if (gnutls_error_is_fatal(static_cast<int>(sent)) || Clock::now() >= deadline) return false;
      continue;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

long GnutlsTransport::receive(void* buffer, std::size_t size, Clock::time_point deadline) {
  deadline_ = deadline;
  for (;;) {
    timedOut_ = false;
    const ssize_t received = gnutls_record_recv(session_, buffer, size);
    // Here 0 is the peer's orderly TLS close; a fatal error below also becomes 0, so the caller
    // sees one value for the end.
    if (received >= 0) return static_cast<long>(received);
    if (timedOut_) return kTimedOut;
    // A renegotiation request or an alert that is only a warning: read on.
    if (gnutls_error_is_fatal(static_cast<int>(received))) return 0;
  }
}

std::unique_ptr<Transport> start(std::unique_ptr<Transport> plain, const std::string& host, const std::string& pem,
                                 Clock::time_point deadline, NetError& error) {
  // The session owns plain from here on, so a failed handshake destroys the connection too and the
  // caller cannot retry on it.
  auto session = std::make_unique<GnutlsTransport>(std::move(plain));
  error = session->handshake(host, pem, deadline);
  if (error != NetError::None) return nullptr;
  return session;
}

}  // namespace

std::unique_ptr<Transport> startSystemTls(std::unique_ptr<Transport> plain, const std::string& host,
                                          Clock::time_point deadline, NetError& error) {
  return start(std::move(plain), host, std::string(), deadline, error);
}

TlsStarter gnutlsTrusting(std::string pem) {
  // The starter carries its own copy of pem and parses it anew for each connection, so it can be
  // used repeatedly and outlive the caller's string.
  return [pem = std::move(pem)](std::unique_ptr<Transport> plain, const std::string& host, Clock::time_point deadline,
                                NetError& error) { return start(std::move(plain), host, pem, deadline, error); };
}

}  // namespace audioengine::net
