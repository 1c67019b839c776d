// One HTTP exchange with a server, in the two steps every request takes: the connection (the name
// lookup, TCP, TLS for https) and a request answered by its headers. A station's connection and a
// kept-alive session's requests are both made of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cancellation.h"
#include "host_resolver.h"
#include "http_response.h"
#include "http_url.h"
#include "net_error.h"
#include "tls.h"
#include "transport.h"

namespace audioengine::net {

// How connections are made: the host lookup and the TLS for https (the system's when empty), and
// what cuts an attempt short; the cancellation, when given, outlives the connection.
struct Dialing {
  HostResolver resolver;
  TlsStarter tls;
  const Cancellation* cancellation = nullptr;
};

// A connection to url's server before the deadline; null, and the reason in error, when none.
std::unique_ptr<Transport> dialServer(const HttpUrl& url, Clock::time_point deadline, const Dialing& dialing,
                                      NetError& error);

struct HttpAnswer {
  HttpResponse response;
  std::string bodyStart;  // body bytes that came in with the headers
};

// Sends request and reads the answer's headers before the deadline. False, and the reason in
// error, when they did not come whole; closedEarly tells a connection that ended before any byte
// of an answer (a kept connection the server had closed meanwhile).
bool exchange(Transport& transport, const std::string& request, Clock::time_point deadline, HttpAnswer& answer,
              NetError& error, bool* closedEarly = nullptr);

constexpr int kMaxRedirects = 5;

// Gets an answer from the server at url.
using FetchAt = std::function<bool(const HttpUrl& url, HttpAnswer& answer, NetError& error)>;

// Fetches url, then each redirect's target in turn (up to kMaxRedirects, never one twice, between
// http and https either way), until an answer that is none: true for a 200 whose body we can read,
// with answered its URL; false, and the reason in error, for anything else.
bool followRedirects(std::string_view url, const FetchAt& fetch, HttpUrl& answered, HttpAnswer& answer,
                     NetError& error);

}  // namespace audioengine::net
