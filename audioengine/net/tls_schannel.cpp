#include "tls.h"

#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "system_crypto_win32.h"

#include <schannel.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace audioengine::net {
namespace {

// Room for what arrives ahead of Schannel's processing: a TLS record is at most 18 KiB, and
// Schannel takes the handshake a record at a time. A server that sends more before it is
// understood fails the connection instead of growing this.
constexpr std::size_t kIncomingLimit = 64 * 1024;

// A stream of records, checked for order and replays, encrypted; Schannel allocates the tokens.
constexpr unsigned long kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

bool isCertificateRejection(SECURITY_STATUS status) {
  switch (status) {
    case SEC_E_WRONG_PRINCIPAL:
    case SEC_E_UNTRUSTED_ROOT:
    case SEC_E_CERT_EXPIRED:
    case SEC_E_CERT_UNKNOWN:
    case SEC_E_CERT_WRONG_USAGE:
    case SEC_E_ISSUING_CA_UNTRUSTED:
    case CERT_E_CN_NO_MATCH:
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_EXPIRED:
    case CERT_E_CHAINING:
    case CERT_E_WRONG_USAGE:
    case CERT_E_REVOKED:
    case TRUST_E_CERT_SIGNATURE:
      return true;
    default:
      return false;
  }
}

NetError failureOf(SECURITY_STATUS status) {
  return isCertificateRejection(status) ? NetError::CertificateRejected : NetError::TlsFailed;
}

std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

DWORD millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 1;
}

// The server's certificate against the system's trusted roots and host, as a browser checks it.
// Schannel is told to leave this to us, so the same checks decide on Windows and under Wine.
NetError verifyServerCertificate(const SchannelFunctions& system, PCCERT_CONTEXT certificate, const std::wstring& host,
                                 Clock::time_point deadline) {
  char serverUse[] = szOID_PKIX_KP_SERVER_AUTH;
  char* uses[] = {serverUse};
  CERT_CHAIN_PARA chainParameters{};
  chainParameters.cbSize = sizeof(chainParameters);
  chainParameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainParameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainParameters.RequestedUsage.Usage.rgpszUsageIdentifier = uses;
  // A missing intermediate may be fetched, but each fetch only within the time left.
  chainParameters.dwUrlRetrievalTimeout = millisecondsUntil(deadline);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!system.getCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainParameters, 0, nullptr,
                                  &chain)) {
    return NetError::CertificateRejected;
  }
  // The chain's own verdict first: Wine's SSL policy passes a chain that ends before any trusted
  // root (it reports that as a partial chain, which the policy does not look at).
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    system.freeCertificateChain(chain);
    return NetError::CertificateRejected;
  }
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof(verdict);
  const bool checked = system.verifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict);
  system.freeCertificateChain(chain);
  return checked && verdict.dwError == 0 ? NetError::None : NetError::CertificateRejected;
}

// A Schannel session whose records travel through the plain transport, each wait bounded by the
// deadline of the call it serves.
class SchannelTransport final : public Transport {
 public:
  SchannelTransport(const SchannelFunctions& system, std::unique_ptr<Transport> plain)
      : system_(system), plain_(std::move(plain)), incoming_(kIncomingLimit) {}
  ~SchannelTransport() override {
    if (haveContext_) system_.security->DeleteSecurityContext(&context_);
    if (haveCredentials_) system_.security->FreeCredentialsHandle(&credentials_);
  }
  SchannelTransport(const SchannelTransport&) = delete;
  SchannelTransport& operator=(const SchannelTransport&) = delete;

  NetError handshake(const std::string& host, Clock::time_point deadline);

  bool sendAll(std::string_view data, Clock::time_point deadline) override;
  long receive(void* buffer, std::size_t size, Clock::time_point deadline) override;
  // The socket's shutdown ends a record wait; the session itself is left to the owning thread.
  void shutdown() override { plain_->shutdown(); }
  void cancelledBy(const Cancellation& cancellation) override { plain_->cancelledBy(cancellation); }

 private:
  enum class Decrypted { Data, NeedMore, Renegotiate, Closed, Failed };

  NetError acquireCredentials();
  NetError sendHello(Clock::time_point deadline);
  NetError exchangeTokens(bool receiveFirst, Clock::time_point deadline);
  NetError checkPeer(Clock::time_point deadline);
  NetError sendToken(SecBuffer& token, Clock::time_point deadline);
  long receiveMore(Clock::time_point deadline);
  void keepUnread(std::size_t unread);
  Decrypted decryptRecord();
  bool sendRecord(std::string_view data, Clock::time_point deadline);
  long handOut(void* buffer, std::size_t size);

  const SchannelFunctions& system_;
  std::unique_ptr<Transport> plain_;
  std::wstring host_;
  CredHandle credentials_{};
  bool haveCredentials_ = false;
  CtxtHandle context_{};
  bool haveContext_ = false;
  unsigned long contextFlags_ = kContextFlags;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> incoming_;  // received, not yet taken by Schannel: the first incomingUsed_ bytes
  std::size_t incomingUsed_ = 0;
  std::vector<char> plaintext_;  // one record's decrypted bytes, handed out from plaintextRead_
  std::size_t plaintextRead_ = 0;
  bool closed_ = false;
};

NetError SchannelTransport::handshake(const std::string& host, Clock::time_point deadline) {
  host_ = wide(host);
  NetError error = acquireCredentials();
  if (error == NetError::None) error = sendHello(deadline);
  if (error == NetError::None) error = exchangeTokens(true, deadline);
  if (error == NetError::None) error = checkPeer(deadline);
  return error;
}

NetError SchannelTransport::acquireCredentials() {
  SCHANNEL_CRED schannel{};
  schannel.dwVersion = SCHANNEL_CRED_VERSION;
  // The system's protocol versions and ciphers; no client certificate; the server's checked below.
  schannel.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TimeStamp expiry;
  const SECURITY_STATUS status =
      system_.security->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                  nullptr, &schannel, nullptr, nullptr, &credentials_, &expiry);
  if (status != SEC_E_OK) return NetError::TlsFailed;
  haveCredentials_ = true;
  return NetError::None;
}

// The first call: no context yet, and the target name, which Schannel also sends as SNI.
NetError SchannelTransport::sendHello(Clock::time_point deadline) {
  SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc output{SECBUFFER_VERSION, 1, &token};
  unsigned long attributes = 0;
  const SECURITY_STATUS status = system_.security->InitializeSecurityContextW(
      &credentials_, nullptr, host_.data(), contextFlags_, 0, 0, nullptr, 0, &context_, &output, &attributes, nullptr);
  if (status != SEC_I_CONTINUE_NEEDED) {
    if (token.pvBuffer) system_.security->FreeContextBuffer(token.pvBuffer);
    return failureOf(status);
  }
  haveContext_ = true;
  return sendToken(token, deadline);
}

// Feeds the server's handshake records to Schannel and sends its answers until the context is
// complete: the rest of the first handshake, or one the server starts later (then Schannel is
// first given what it left unread, however little that is).
NetError SchannelTransport::exchangeTokens(bool receiveFirst, Clock::time_point deadline) {
  bool needMore = receiveFirst;
  for (;;) {
    // A server may keep the handshake going with records that each arrive in time.
    if (Clock::now() >= deadline) return NetError::Timeout;
    if (needMore) {
      const long received = receiveMore(deadline);
      if (received == kTimedOut) return NetError::Timeout;
      if (received == 0) return NetError::TlsFailed;
    }
    SecBuffer inputs[2] = {{static_cast<unsigned long>(incomingUsed_), SECBUFFER_TOKEN, incoming_.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc input{SECBUFFER_VERSION, 2, inputs};
    SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &token};
    unsigned long attributes = 0;
    const SECURITY_STATUS status = system_.security->InitializeSecurityContextW(
        &credentials_, &context_, host_.data(), contextFlags_, 0, 0, &input, 0, nullptr, &output, &attributes, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      needMore = true;
      continue;
    }
    // An asked-for client certificate we do not have: the same input again, going on without one.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && !(contextFlags_ & ISC_REQ_USE_SUPPLIED_CREDS)) {
      if (token.pvBuffer) system_.security->FreeContextBuffer(token.pvBuffer);
      contextFlags_ |= ISC_REQ_USE_SUPPLIED_CREDS;
      needMore = false;
      continue;
    }
    // Sent even when the status is a failure: it may be the alert that tells the server why.
    const NetError sent = sendToken(token, deadline);
    if (FAILED(status)) return failureOf(status);
    if (sent != NetError::None) return sent;
    keepUnread(inputs[1].BufferType == SECBUFFER_EXTRA ? inputs[1].cbBuffer : 0);
    if (status == SEC_E_OK) return NetError::None;
    if (status != SEC_I_CONTINUE_NEEDED) return NetError::TlsFailed;
    needMore = incomingUsed_ == 0;
  }
}

// After a handshake: the record sizes to encrypt with, and the certificate the server showed.
NetError SchannelTransport::checkPeer(Clock::time_point deadline) {
  if (system_.security->QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
    return NetError::TlsFailed;
  }
  PCCERT_CONTEXT certificate = nullptr;
  if (system_.security->QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
      !certificate) {
    return NetError::CertificateRejected;
  }
  const NetError verdict = verifyServerCertificate(system_, certificate, host_, deadline);
  system_.freeCertificateContext(certificate);
  return verdict;
}

NetError SchannelTransport::sendToken(SecBuffer& token, Clock::time_point deadline) {
  if (!token.pvBuffer) return NetError::None;
  const bool sent =
      plain_->sendAll(std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer), deadline);
  system_.security->FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
  if (sent) return NetError::None;
  return Clock::now() >= deadline ? NetError::Timeout : NetError::TlsFailed;
}

// Appends what the plain transport has to the unread bytes: how many came, 0 when it closed or
// failed or the bound is reached, kTimedOut at the deadline.
long SchannelTransport::receiveMore(Clock::time_point deadline) {
  if (incomingUsed_ == incoming_.size()) return 0;
  const long received = plain_->receive(incoming_.data() + incomingUsed_, incoming_.size() - incomingUsed_, deadline);
  if (received > 0) incomingUsed_ += static_cast<std::size_t>(received);
  return received;
}

// Schannel took all but the last unread bytes of what it was given: those move to the front.
void SchannelTransport::keepUnread(std::size_t unread) {
  unread = std::min(unread, incomingUsed_);
  std::memmove(incoming_.data(), incoming_.data() + incomingUsed_ - unread, unread);
  incomingUsed_ = unread;
}

SchannelTransport::Decrypted SchannelTransport::decryptRecord() {
  if (incomingUsed_ == 0) return Decrypted::NeedMore;
  SecBuffer buffers[4] = {{static_cast<unsigned long>(incomingUsed_), SECBUFFER_DATA, incoming_.data()},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
  const SECURITY_STATUS status = system_.security->DecryptMessage(&context_, &message, 0, nullptr);
  if (status == SEC_E_INCOMPLETE_MESSAGE) return Decrypted::NeedMore;
  // The server's close_notify: the stream ends here.
  if (status == SEC_I_CONTEXT_EXPIRED) return Decrypted::Closed;
  if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return Decrypted::Failed;
  std::size_t unread = 0;
  plaintext_.clear();
  plaintextRead_ = 0;
  for (const SecBuffer& buffer : buffers) {
    // The plaintext lies inside incoming_, which the unread bytes are about to overwrite.
    if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer) {
      const char* bytes = static_cast<const char*>(buffer.pvBuffer);
      plaintext_.assign(bytes, bytes + buffer.cbBuffer);
    }
    if (buffer.BufferType == SECBUFFER_EXTRA) unread = buffer.cbBuffer;
  }
  keepUnread(unread);
  return status == SEC_I_RENEGOTIATE ? Decrypted::Renegotiate : Decrypted::Data;
}

long SchannelTransport::handOut(void* buffer, std::size_t size) {
  const std::size_t count = std::min(size, plaintext_.size() - plaintextRead_);
  std::memcpy(buffer, plaintext_.data() + plaintextRead_, count);
  plaintextRead_ += count;
  return static_cast<long>(count);
}

long SchannelTransport::receive(void* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    if (plaintextRead_ < plaintext_.size()) return handOut(buffer, size);
    if (closed_) return 0;
    switch (decryptRecord()) {
      case Decrypted::Data:
        // It may have been an empty record; a server that sends only those still meets the deadline.
        if (Clock::now() >= deadline) return kTimedOut;
        break;
      case Decrypted::NeedMore: {
        const long received = receiveMore(deadline);
        if (received == kTimedOut) return kTimedOut;
        if (received == 0) closed_ = true;
        break;
      }
      // A TLS 1.3 ticket or key update, or a TLS 1.2 renegotiation: Schannel takes what followed
      // the record as handshake input, and a new certificate is checked as the first one was.
      case Decrypted::Renegotiate:
        if (exchangeTokens(false, deadline) != NetError::None || checkPeer(deadline) != NetError::None) closed_ = true;
        break;
      case Decrypted::Closed:
      case Decrypted::Failed:
        closed_ = true;
        break;
    }
  }
}

bool SchannelTransport::sendRecord(std::string_view data, Clock::time_point deadline) {
  std::vector<char> record(sizes_.cbHeader + data.size() + sizes_.cbTrailer);
  std::memcpy(record.data() + sizes_.cbHeader, data.data(), data.size());
  SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                          {static_cast<unsigned long>(data.size()), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + data.size()},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
  if (system_.security->EncryptMessage(&context_, 0, &message, 0) != SEC_E_OK) return false;
  // The trailer may come out shorter than its room; the three parts stay contiguous.
  const std::size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
  return plain_->sendAll(std::string_view(record.data(), length), deadline);
}

bool SchannelTransport::sendAll(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const std::size_t piece = std::min<std::size_t>(data.size(), sizes_.cbMaximumMessage);
    if (closed_ || !sendRecord(data.substr(0, piece), deadline)) return false;
    data.remove_prefix(piece);
  }
  return true;
}

}  // namespace

std::unique_ptr<Transport> startSystemTls(std::unique_ptr<Transport> plain, const std::string& host,
                                          Clock::time_point deadline, NetError& error) {
  const SchannelFunctions* system = schannelFunctions();
  if (!system) {
    error = NetError::TlsFailed;
    return nullptr;
  }
  auto session = std::make_unique<SchannelTransport>(*system, std::move(plain));
  error = session->handshake(host, deadline);
  if (error != NetError::None) return nullptr;
  return session;
}

}  // namespace audioengine::net
