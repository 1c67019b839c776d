#include "hls_timed_metadata.h"

#include <algorithm>
#include <cstdint>

#include "base/id3v2_tag.h"

namespace audioengine::net {
namespace {

uint64_t bigEndian(std::string_view bytes, std::size_t count) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Past a NUL-terminated string at the front of bytes; empty when it does not end.
std::string_view afterString(std::string_view bytes) {
  const std::size_t end = bytes.find('\0');
  return end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
}

// The message of an emsg box's body (after its size and type).
std::string_view emsgMessage(std::string_view body) {
  if (body.size() < 4) return {};
  const auto version = static_cast<unsigned char>(body[0]);
  body.remove_prefix(4);
  if (version == 0) {
    body = afterString(afterString(body));  // scheme_id_uri, value
    return body.size() >= 16 ? body.substr(16) : std::string_view();  // timescale, delta, duration, id
  }
  if (version != 1 || body.size() < 20) return {};
  return afterString(afterString(body.substr(20)));  // timescale, time, duration, id; then the strings
}

}  // namespace

std::size_t leadingId3Length(std::string_view segment) {
  return std::min(segment.size(), id3v2TagLength(segment));
}

std::vector<std::string_view> emsgId3Tags(std::string_view segment) {
  std::vector<std::string_view> tags;
  while (segment.size() >= 8) {
    uint64_t size = bigEndian(segment, 4);
    std::size_t header = 8;
    if (size == 0) size = segment.size();  // the last box, to the end
    if (size == 1 && segment.size() >= 16) {
      size = bigEndian(segment.substr(8), 8);
      header = 16;
    }
    if (size < header || size > segment.size()) break;
    if (segment.substr(4, 4) == "emsg") {
      const std::string_view message = emsgMessage(segment.substr(header, static_cast<std::size_t>(size) - header));
      if (message.substr(0, 3) == "ID3") tags.push_back(message);
    }
    segment.remove_prefix(static_cast<std::size_t>(size));
  }
  return tags;
}

}  // namespace audioengine::net
