// Format sniffing on arbitrary first bytes, with and without an ID3v2 tag before them and with
// the content types stations send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoders/format_signatures.h"
#include "decoders/stream_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace audioengine;
  if (size == 0) return 0;
  static constexpr std::string_view kContentTypes[] = {"", "audio/mpeg", "application/ogg", "text/html"};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t tagLength = id3v2TagLength(bytes);
  if (tagLength != 0 && tagLength < 10) __builtin_trap();
  const std::string_view head = tagLength < bytes.size() ? bytes.substr(tagLength) : std::string_view();
  sniffFormat(head.substr(0, kSniffWindow), tagLength != 0, kContentTypes[data[0] & 3]);
  sniffFormat(bytes.substr(0, kSniffWindow), (data[0] & 4) != 0, kContentTypes[(data[0] >> 3) & 3]);
  return 0;
}
