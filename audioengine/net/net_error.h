// Why a station could not be opened.
#pragma once

namespace audioengine {

enum class NetError : int {
  None = 0,
  BadUrl,            // not "http://host[:port]/path" or "https://..."
  ResolveFailed,     // the host name has no address
  ConnectFailed,     // refused or unreachable
  Timeout,           // no complete answer within the time allowed
  HttpStatus,        // the station answered, but not with 200 (404, 500, a redirect without Location)
  BadResponse,       // not an HTTP or ICY answer, or headers beyond their bounds
  TooManyRedirects,  // more than five
  RedirectLoop,      // a redirect back to a URL already visited
  BadRedirect,       // a Location that is not http or https
  TlsFailed,         // the encrypted connection could not be set up
  CertificateRejected,  // the server's certificate is not trusted, or not for its host
  TooLarge,          // a document longer than it may be
  NotPlayable,       // what answered is nothing we could play (an HLS playlist of codecs we lack)
};

}  // namespace audioengine
