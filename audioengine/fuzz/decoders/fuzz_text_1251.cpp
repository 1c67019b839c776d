// The conversions of tag text to 1251, with the properties every output must have.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text_1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace audioengine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One output byte per character at most, and a character takes at least one byte.
  if (utf8To1251(text).size() > size) __builtin_trap();
  const std::string either = utf8Or1251To1251(text);
  if (either != (isValidUtf8(text) ? utf8To1251(text) : std::string(text))) __builtin_trap();
  // Two bytes at least per UTF-16 character.
  for (bool bigEndianOrder : {false, true}) {
    if (utf16To1251(text, bigEndianOrder).size() > size / 2) __builtin_trap();
  }
  return 0;
}
