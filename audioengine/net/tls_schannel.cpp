#include "tls.h"

namespace audioengine::net {

// Schannel comes next; until then an https station fails cleanly.
std::unique_ptr<Transport> startSystemTls(std::unique_ptr<Transport>, const std::string&, Clock::time_point,
                                          NetError& error) {
  error = NetError::TlsFailed;
  return nullptr;
}

}  // namespace audioengine::net
