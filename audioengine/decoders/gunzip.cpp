#include "gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace audioengine {

bool isGzip(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == "\x1F\x8B\x08"; }

std::optional<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  if (!isGzip(compressed) || compressed.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  // 16 + the largest window: a gzip wrapper, not zlib's own.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string inflated;
  int status = Z_OK;
  while (status == Z_OK && inflated.size() < limit) {
    const std::size_t had = inflated.size();
    inflated.resize(std::min(limit, std::max<std::size_t>(had * 2, 64 * 1024)));
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data() + had);
    stream.avail_out = static_cast<uInt>(inflated.size() - had);
    status = inflate(&stream, Z_NO_FLUSH);
    inflated.resize(inflated.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  // A cut or damaged stream keeps what inflated before its fault.
  if (inflated.empty()) return std::nullopt;
  return inflated;
}

}  // namespace audioengine
