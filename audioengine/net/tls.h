// Encrypted station connections (https): TLS over a connected transport, behind the same calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net_error.h"
#include "transport.h"

namespace audioengine::net {

// Runs the handshake over plain for host before the deadline: host goes out as the server name
// (SNI), and the server's certificate must chain to a trusted root and name host; otherwise the
// result is null and error is CertificateRejected, or TlsFailed for any other failure (Timeout at
// the deadline). The result owns plain, and its shutdown() shuts plain down.
using TlsStarter = std::function<std::unique_ptr<Transport>(std::unique_ptr<Transport> plain, const std::string& host,
                                                             Clock::time_point deadline, NetError& error)>;

// The system's TLS, trusting the system's roots: Schannel on Windows, GnuTLS elsewhere.
std::unique_ptr<Transport> startSystemTls(std::unique_ptr<Transport> plain, const std::string& host,
                                          Clock::time_point deadline, NetError& error);

}  // namespace audioengine::net
