/*
 * Inflates gzip data in pieces of the caller's size over a single zlib stream, which inflatedSize
 * also drains through a scratch buffer just to count. open_ is true exactly while zlib holds
 * memory for the stream, so inflateEnd runs once, in read or in the destructor.
 */
#include "gunzip.h"

#include <algorithm>
#include <climits>

namespace audioengine {

bool isGzip(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == "\x1F\x8B\x08"; }

GzipInflater::GzipInflater(std::string_view compressed) {
  // zlib counts input in a uInt. Refused input leaves open_ false, and read then returns 0.
  if (!isGzip(compressed) || compressed.size() > UINT_MAX) return;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream_.avail_in = static_cast<uInt>(compressed.size());
  // 16 + the largest window: a gzip wrapper, not zlib's own.
  open_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipInflater::~GzipInflater() {
  if (open_) inflateEnd(&stream_);
}

std::size_t GzipInflater::read(char* out, std::size_t size) {
  std::size_t done = 0;
  while (open_ && done < size) {
    const auto room = static_cast<uInt>(std::min<std::size_t>(size - done, UINT_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(out + done);
    stream_.avail_out = room;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    done += room - stream_.avail_out;
    // The end of the stream and any error close it alike; bytes produced by that last call are
    // already counted.
    if (status != Z_OK) {
      inflateEnd(&stream_);
      open_ = false;
    }
  }
  return done;
}

std::size_t inflatedSize(std::string_view compressed, std::size_t limit) {
  GzipInflater inflater(compressed);
  char scratch[64 * 1024];
  std::size_t total = 0;
  while (total < limit) {
    const std::size_t n = inflater.read(scratch, std::min(sizeof scratch, limit - total));
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace audioengine
