// The StreamTitle parser on arbitrary metadata blocks: a title is always a piece of the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/icy_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> title = audioengine::net::parseStreamTitle(block);
  if (title && (title->size() >= size || block.find(*title) == std::string_view::npos)) std::abort();
  if (title && title->find('\0') != std::string::npos) std::abort();
  return 0;
}
