// The chunked transfer decoder on arbitrary bytes: cutting them into pieces never changes the body
// or the outcome, and the body never holds more bytes than came in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_chunked.h"

using audioengine::net::ChunkedDecoder;

namespace {

struct Output {
  std::string body;
  ChunkedDecoder::State state;
};

Output decode(const uint8_t* data, std::size_t size, std::size_t piece) {
  Output out;
  ChunkedDecoder decoder;
  std::vector<unsigned char> bytes(data, data + size);
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    const std::size_t body = decoder.decode(bytes.data() + at, n);
    if (body > n) std::abort();
    out.body.append(reinterpret_cast<const char*>(bytes.data() + at), body);
  }
  out.state = decoder.state();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  const Output whole = decode(data, size, size == 0 ? 1 : size);
  const Output pieces = decode(data, size, piece);
  if (whole.body != pieces.body || whole.state != pieces.state) std::abort();
  if (whole.body.size() > size) std::abort();
  return 0;
}
