// HTTP/1.1 chunked transfer coding: "<hex size>[;extensions]" CRLF, that many bytes, CRLF, again
// and again, then a chunk of size 0, trailer headers and a blank line. Servers that answer in
// HTTP/1.1 stream this way (FFmpeg's does even to an HTTP/1.0 request). Bounded as the headers are,
// so a hostile station cannot make it grow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audioengine::net {

class ChunkedDecoder {
 public:
  enum class State { Body, Done, Failed };

  // Moves the chunks' data among data[0, size) to its front, in order, and returns its count.
  // Takes nothing once done (the final chunk and its trailers have passed) or failed.
  std::size_t decode(unsigned char* data, std::size_t size);

  State state() const { return state_; }

 private:
  enum class Part { SizeLine, Data, DataCr, DataLf, Trailers };
  // Where a size line has got to: garbage fails at its first byte, not at the line's bound.
  enum class SizePart { Blanks, Digits, AfterDigits, Extension };

  bool takeLineByte(char c);
  bool sizeLineCanStillMatch(char c);
  bool takeSizeLine(std::string_view line);
  bool takeTrailerLine(std::string_view line);

  State state_ = State::Body;
  Part part_ = Part::SizeLine;
  SizePart sizePart_ = SizePart::Blanks;
  std::string line_;
  std::size_t dataLeft_ = 0;
  std::size_t trailerBytes_ = 0;
  std::size_t trailerLines_ = 0;
};

}  // namespace audioengine::net
