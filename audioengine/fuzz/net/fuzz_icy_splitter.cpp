// The metadata splitter on arbitrary streams with arbitrary intervals: cutting the bytes into
// pieces never changes what comes out, and audio plus metadata account for every input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/icy_metadata.h"

using namespace audioengine::net;

namespace {

struct Output {
  std::string audio;
  std::vector<std::string> blocks;
};

Output split(const uint8_t* data, std::size_t size, std::size_t metaint, std::size_t piece) {
  Output out;
  IcyMetadataSplitter splitter(metaint, [&](std::string_view block) {
    out.blocks.emplace_back(block);
    parseStreamTitle(block);
  });
  std::vector<unsigned char> bytes(data, data + size);
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    const std::size_t audio = splitter.split(bytes.data() + at, n);
    if (audio > n) std::abort();
    out.audio.append(reinterpret_cast<const char*>(bytes.data() + at), audio);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Intervals 0 (no metadata) to 65535, small ones most interesting; pieces 1 to 256 bytes.
  const std::size_t metaint = std::size_t{data[0]} | std::size_t{data[1]} << 8;
  const std::size_t piece = 1 + data[2];
  data += 3;
  size -= 3;

  const Output whole = split(data, size, metaint, size == 0 ? 1 : size);
  const Output pieces = split(data, size, metaint, piece);
  if (whole.audio != pieces.audio || whole.blocks != pieces.blocks) std::abort();
  std::size_t metadataBytes = 0;
  for (const std::string& block : whole.blocks) {
    if (block.empty() || block.size() % 16 != 0 || block.size() > 255 * 16) std::abort();
    metadataBytes += block.size();
  }
  if (whole.audio.size() + metadataBytes > size) std::abort();
  if (metaint == 0 && std::memcmp(whole.audio.data(), data, size) != 0) std::abort();
  return 0;
}
