// The TLS of the native build: GnuTLS. Its tests trust an authority of their own, never the
// machine's store.
#pragma once

#include <string>

#include "tls.h"

namespace audioengine::net {

// Like startSystemTls, trusting only the authorities in pem instead of the system's roots.
TlsStarter gnutlsTrusting(std::string pem);

}  // namespace audioengine::net
