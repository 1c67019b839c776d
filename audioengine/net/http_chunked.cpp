/*
 * Undoes chunked coding in place with a state machine that keeps its position between calls, so a
 * size line, a chunk or a CRLF may be split across buffers at any byte. Data is moved in blocks,
 * while size and trailer lines are gathered byte by byte and parsed at their line feed. A size of
 * zero leads to the trailers, and their blank line ends the body.
 */
#include "http_chunked.h"

#include <algorithm>
#include <cstring>

#include "http_response.h"

namespace audioengine::net {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// More hex digits than this (after leading zeros) would not fit a size_t on a 32-bit build.
constexpr std::size_t kMaxSizeDigits = 2 * sizeof(std::size_t) - 1;

}  // namespace

std::size_t ChunkedDecoder::decode(unsigned char* data, std::size_t size) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < size && state_ == State::Body) {
    switch (part_) {
      case Part::Data: {
        const std::size_t n = std::min(dataLeft_, size - in);
        // out never passes in, so data only moves toward the front; the two ranges can overlap,
        // hence memmove.
        if (out != in) std::memmove(data + out, data + in, n);
        out += n;
        in += n;
        dataLeft_ -= n;
        if (dataLeft_ == 0) part_ = Part::DataCr;
        break;
      }
      case Part::DataCr:
        // The CRLF after a chunk's data; a bare LF is taken as well.
        if (data[in] == '\r') {
          part_ = Part::DataLf;
        } else if (data[in] == '\n') {
          part_ = Part::SizeLine;
        } else {
          state_ = State::Failed;
        }
        ++in;
        break;
      case Part::DataLf:
        if (data[in++] != '\n') state_ = State::Failed;
        part_ = Part::SizeLine;
        break;
      case Part::SizeLine:
      case Part::Trailers:
        if (!takeLineByte(static_cast<char>(data[in++]))) state_ = State::Failed;
        break;
    }
  }
  return out;
}

bool ChunkedDecoder::takeLineByte(char c) {
  // Counts over the whole trailer section, line feeds included, because line_ is emptied after
  // each line and cannot bound the total.
  if (part_ == Part::Trailers && ++trailerBytes_ > HttpResponseParser::kMaxHeaderBytes) return false;
  if (c != '\n') {
    if (line_.size() >= HttpResponseParser::kMaxLineBytes) return false;
    if (part_ == Part::SizeLine && !sizeLineCanStillMatch(c)) return false;
    line_ += c;
    return true;
  }
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool ok = part_ == Part::SizeLine ? takeSizeLine(line) : takeTrailerLine(line);
  line_.clear();
  sizePart_ = SizePart::Blanks;
  return ok;
}

// Judges c before it joins the line. "1a ;x" passes through Digits, AfterDigits and Extension,
// while "1a 2" fails at the 2.
bool ChunkedDecoder::sizeLineCanStillMatch(char c) {
  const bool blank = isBlank(c) || c == '\r';
  switch (sizePart_) {
    case SizePart::Blanks:
      if (hexValue(c) >= 0) sizePart_ = SizePart::Digits;
      return blank || sizePart_ == SizePart::Digits;
    case SizePart::Digits:
      if (hexValue(c) >= 0) return true;
      [[fallthrough]];
    case SizePart::AfterDigits:
      if (c == ';') sizePart_ = SizePart::Extension;
      else if (blank) sizePart_ = SizePart::AfterDigits;
      return blank || c == ';';
    case SizePart::Extension:
      return true;
  }
  return false;
}

// "1a2b", "1A2B ; name=value", "0".
bool ChunkedDecoder::takeSizeLine(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  std::size_t digits = 0;
  std::size_t value = 0;
  std::size_t significant = 0;
  for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
    if (value == 0 && line[digits] == '0') continue;
    if (++significant > kMaxSizeDigits) return false;
    // "1a2b" gives 1, 26, 418 and then 6699. With an 8-byte size_t the limit is 15 significant
    // digits, so the multiplication cannot wrap.
    value = value * 16 + static_cast<std::size_t>(hexValue(line[digits]));
  }
  // A blank line gets past the byte check, so a missing size is refused here.
  if (digits == 0) return false;
  std::string_view rest = line.substr(digits);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  // Extensions are of no use to a player; the size line's bound already caps them.
  if (!rest.empty() && rest.front() != ';') return false;
  if (value == 0) {
    part_ = Part::Trailers;
  } else {
    dataLeft_ = value;
    part_ = Part::Data;
  }
  return true;
}

bool ChunkedDecoder::takeTrailerLine(std::string_view line) {
  if (line.empty()) {
    state_ = State::Done;
    return true;
  }
  return ++trailerLines_ <= HttpResponseParser::kMaxHeaders;
}

}  // namespace audioengine::net
