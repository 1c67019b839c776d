// Reads a station's answer: the status line ("ICY 200 OK" or "HTTP/1.x 200 ...") and the headers,
// fed in whatever pieces the socket delivers. Bounded, so a hostile station cannot make it grow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace audioengine::net {

struct HttpHeader {
  std::string name;   // as the station sent it
  std::string value;  // without surrounding blanks
};

struct HttpResponse {
  bool icy = false;  // "ICY" status line (SHOUTcast v1) rather than "HTTP/1.x"
  bool http11OrLater = false;  // its connection then stays open after it unless it says otherwise
  int status = 0;
  std::vector<HttpHeader> headers;  // in the order received

  // The first header of this name, compared case-insensitively; null when absent.
  const std::string* find(std::string_view name) const;
};

class HttpResponseParser {
 public:
  static constexpr std::size_t kMaxLineBytes = 8 * 1024;
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr std::size_t kMaxHeaders = 100;

  enum class State { NeedMore, Done, Failed };

  // Consumes bytes up to and including the blank line that ends the headers and returns how many
  // it took; what follows is the body. Takes nothing once done or failed.
  std::size_t feed(const char* data, std::size_t size);

  State state() const { return state_; }
  const HttpResponse& response() const { return response_; }

 private:
  bool statusLineCanStillMatch() const;
  bool takeLine(std::string_view line);
  bool takeStatusLine(std::string_view line);
  bool takeHeaderLine(std::string_view line);

  State state_ = State::NeedMore;
  std::string line_;
  std::size_t totalBytes_ = 0;
  bool haveStatus_ = false;
  HttpResponse response_;
};

}  // namespace audioengine::net
