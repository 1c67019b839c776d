#include "in_memory_input.h"

#include <algorithm>
#include <cstdint>

namespace audioengine {

std::string readInMemory(ByteSource& bytes, std::size_t limit) {
  std::string read;
  if (bytes.size() >= 0) read.reserve(static_cast<std::size_t>(std::min<int64_t>(bytes.size(), limit)));
  char chunk[64 * 1024];
  while (read.size() < limit) {
    const std::size_t n = bytes.read(chunk, std::min(sizeof chunk, limit - read.size()));
    if (n == 0) break;
    // Grown by hand, never past limit, so that a stream that would go on holds no more than that.
    if (read.size() + n > read.capacity()) read.reserve(std::min(std::max(read.capacity() * 2, read.size() + n), limit));
    read.append(chunk, n);
  }
  return read;
}

}  // namespace audioengine
