/*
 * Parses an answer's status line and headers incrementally. feed gathers bytes into line_ and
 * hands each finished line to takeLine, which expects a status line first, then headers, until a
 * blank line sets Done. The status line is also checked at each byte, so a wrong protocol is
 * noticed before its line ends. Malformed header lines are skipped, but a bad status line or a
 * crossed limit fails the whole answer.
 */
#include "http_response.h"

#include <algorithm>
#include <cctype>

#include "base/ascii.h"

namespace audioengine::net {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Spaces, control characters and bytes from 0x7f up are refused along with the separators.
bool isTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7f && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' &&
         c != ',' && c != ';' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' &&
         c != '=' && c != '{' && c != '}';
}

constexpr std::string_view kIcyPrefix = "ICY ";
constexpr std::string_view kHttpPrefix = "HTTP/";

}  // namespace

const std::string* HttpResponse::find(std::string_view name) const {
  for (const HttpHeader& header : headers) {
    if (equalsIgnoreCase(header.name, name)) return &header.value;
  }
  return nullptr;
}

std::size_t HttpResponseParser::feed(const char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && state_ == State::NeedMore) {
    const char c = data[used];
    // The byte that would cross a limit is left untaken, as everything after it.
    if (totalBytes_ >= kMaxHeaderBytes || (c != '\n' && line_.size() >= kMaxLineBytes)) {
      state_ = State::Failed;
      break;
    }
    ++used;
    ++totalBytes_;
    if (c == '\n') {
      std::string_view line = line_;
      // Lines may end in CRLF or a bare LF; without this, a blank CRLF line would not look empty
      // and the headers would never end.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!takeLine(line)) state_ = State::Failed;
      line_.clear();
      continue;
    }
    line_ += c;
    // Garbage (an HTML page, a binary blob) fails at once instead of at the timeout.
    if (!haveStatus_ && !statusLineCanStillMatch()) state_ = State::Failed;
  }
  return used;
}

bool HttpResponseParser::statusLineCanStillMatch() const {
  const std::string_view seen = line_;
  // Compares only as much as both sides have: "HT" is held against the first two characters of
  // "HTTP/", and a longer line against all five.
  const auto matches = [&](std::string_view prefix) {
    const std::size_t n = std::min(seen.size(), prefix.size());
    return equalsIgnoreCase(seen.substr(0, n), prefix.substr(0, n));
  };
  return matches(kIcyPrefix) || matches(kHttpPrefix);
}

bool HttpResponseParser::takeLine(std::string_view line) {
  // A blank line before the status line lands here too, and fails rather than ending the headers.
  if (!haveStatus_) return takeStatusLine(line);
  if (line.empty()) {
    state_ = State::Done;
    return true;
  }
  return takeHeaderLine(line);
}

// "ICY 200 OK", "HTTP/1.0 200 OK", "HTTP/1.1 302 Found".
bool HttpResponseParser::takeStatusLine(std::string_view line) {
  std::string_view rest;
  if (line.size() >= kIcyPrefix.size() && equalsIgnoreCase(line.substr(0, kIcyPrefix.size()), kIcyPrefix)) {
    response_.icy = true;
    rest = line.substr(kIcyPrefix.size());
  } else if (line.size() >= kHttpPrefix.size() && equalsIgnoreCase(line.substr(0, kHttpPrefix.size()), kHttpPrefix)) {
    std::string_view version = line.substr(kHttpPrefix.size());
    // Wants digit, dot, digit, blank, as in "1.1 "; the size test comes first because the indexing
    // relies on it.
    if (version.size() < 4 || !std::isdigit(static_cast<unsigned char>(version[0])) || version[1] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[2])) || !isBlank(version[3])) {
      return false;
    }
    // True for 1.1 and for a major version of 2 or more, false for 1.0. An ICY answer leaves it
    // false.
    response_.http11OrLater = version[0] > '1' || (version[0] == '1' && version[2] >= '1');
    rest = version.substr(4);
  } else {
    return false;
  }
  rest = trimBlanks(rest);
  if (rest.size() < 3) return false;
  int status = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    status = status * 10 + (rest[i] - '0');
  }
  // The status is exactly three digits: "200" and "200 OK" pass, "2000" does not.
  if (rest.size() > 3 && !isBlank(rest[3])) return false;
  response_.status = status;
  haveStatus_ = true;
  return true;
}

bool HttpResponseParser::takeHeaderLine(std::string_view line) {
  // front() needs a non-empty line; takeLine has already dealt with the empty one.
  if (isBlank(line.front())) {
    // An obsolete folded continuation of the previous header's value.
    if (response_.headers.empty()) return true;
    std::string_view more = trimBlanks(line);
    std::string& value = response_.headers.back().value;
    if (!more.empty()) {
      if (!value.empty()) value += ' ';
      value += more;
    }
    return true;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;  // a stray line: stations send them, skip it
  const std::string_view name = trimBlanks(line.substr(0, colon));
  if (name.empty()) return true;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return true;
  }
  // Only stored headers count toward the limit, not skipped lines or continuations. One too many
  // fails the answer instead of being dropped.
  if (response_.headers.size() >= kMaxHeaders) return false;
  response_.headers.push_back({std::string(name), std::string(trimBlanks(line.substr(colon + 1)))});
  return true;
}

}  // namespace audioengine::net
