#include "vgm_tag.h"

#include <algorithm>
#include <cstdint>

#include "base/text_1251.h"
#include "wave_header.h"

namespace audioengine {
namespace {

constexpr std::size_t kOffsetField = 0x14;  // the tag's offset is counted from this field itself
constexpr std::size_t kTagHeaderBytes = 12;  // "Gd3 ", version, length

// The next NUL-terminated UTF-16LE text of body, consumed; what is left when there is no NUL.
std::string nextText(std::string_view& body) {
  std::size_t end = 0;
  while (end + 1 < body.size() && (body[end] != '\0' || body[end + 1] != '\0')) end += 2;
  const std::string text = utf16To1251(body.substr(0, end), false);
  body.remove_prefix(std::min(body.size(), end + 2));
  return text;
}

std::string englishOrJapanese(std::string_view& body) {
  std::string english = nextText(body);
  std::string japanese = nextText(body);
  return english.empty() ? japanese : english;
}

}  // namespace

std::size_t vgmTagOffset(std::string_view header) {
  const uint32_t relative = littleEndian32(header, kOffsetField);
  return relative == 0 ? 0 : kOffsetField + relative;
}

std::optional<VgmTag> readVgmTag(std::string_view bytes) {
  if (bytes.size() < kTagHeaderBytes || bytes.substr(0, 4) != "Gd3 ") return std::nullopt;
  const uint32_t length = littleEndian32(bytes, 8);
  if (length > bytes.size() - kTagHeaderBytes) return std::nullopt;
  std::string_view body = bytes.substr(kTagHeaderBytes, length);
  VgmTag tag;
  tag.song = englishOrJapanese(body);
  tag.game = englishOrJapanese(body);
  tag.system = englishOrJapanese(body);
  tag.author = englishOrJapanese(body);
  tag.date = nextText(body);
  tag.dumper = nextText(body);
  tag.comment = nextText(body);
  return tag;
}

}  // namespace audioengine
