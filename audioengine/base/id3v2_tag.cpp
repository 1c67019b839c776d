#include "id3v2_tag.h"

#include <cstdint>

#include "text_1251.h"

namespace audioengine {
namespace {

uint32_t syncsafe(std::string_view bytes) {
  uint32_t value = 0;
  for (char c : bytes.substr(0, 4)) value = value << 7 | (static_cast<unsigned char>(c) & 0x7F);
  return value;
}

uint32_t bigEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (char c : bytes.substr(0, 4)) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndianOrder) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto high = static_cast<unsigned char>(bytes[i]);
    const auto low = static_cast<unsigned char>(bytes[i + 1]);
    uint32_t unit = bigEndianOrder ? (high << 8 | low) : (low << 8 | high);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const auto nextHigh = static_cast<unsigned char>(bytes[i + 2]);
      const auto nextLow = static_cast<unsigned char>(bytes[i + 3]);
      const uint32_t next = bigEndianOrder ? (nextHigh << 8 | nextLow) : (nextLow << 8 | nextHigh);
      if (next >= 0xDC00 && next < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, unit);
  }
  return out;
}

// A text frame's body: its encoding byte, then the text (ending at a NUL, if any), in 1251.
std::string frameText(std::string_view body) {
  if (body.empty()) return {};
  const char encoding = body[0];
  body.remove_prefix(1);
  std::string utf8;
  if (encoding == 1 || encoding == 2) {
    bool big = encoding == 2;
    if (encoding == 1 && body.size() >= 2) {
      big = body[0] == '\xFE' && body[1] == '\xFF';
      body.remove_prefix(2);
    }
    utf8 = utf16ToUtf8(body, big);
  } else {
    body = body.substr(0, body.find('\0'));
    if (encoding == 3) {
      utf8 = std::string(body);
    } else {
      for (char c : body) appendUtf8(utf8, static_cast<unsigned char>(c));  // ISO-8859-1
    }
  }
  return utf8To1251(utf8);
}

}  // namespace

std::size_t id3v2TagLength(std::string_view bytes) {
  if (bytes.size() < kId3v2HeaderBytes || bytes.substr(0, 3) != "ID3" || bytes[3] == '\xFF' || bytes[4] == '\xFF') {
    return 0;
  }
  std::size_t size = 0;
  for (std::size_t i = 6; i < kId3v2HeaderBytes; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte & 0x80) return 0;  // sizes are synchsafe
    size = size << 7 | byte;
  }
  const bool footer = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
  return kId3v2HeaderBytes + size + (footer ? kId3v2HeaderBytes : 0);
}

std::optional<Id3Title> readId3Title(std::string_view bytes) {
  if (bytes.size() < kId3v2HeaderBytes || bytes.substr(0, 3) != "ID3") return std::nullopt;
  const auto version = static_cast<unsigned char>(bytes[3]);
  const auto flags = static_cast<unsigned char>(bytes[5]);
  if (version < 3 || version > 4 || (flags & 0x80) != 0) return std::nullopt;  // unsynchronised: not for titles
  std::string_view frames = bytes.substr(kId3v2HeaderBytes, syncsafe(bytes.substr(6)));
  if ((flags & 0x40) != 0 && frames.size() >= 4) {
    const uint32_t extended = version == 4 ? syncsafe(frames) : bigEndian(frames) + 4;
    frames.remove_prefix(std::min<std::size_t>(extended, frames.size()));
  }
  Id3Title found;
  while (frames.size() >= kId3v2HeaderBytes && frames[0] != '\0') {
    const std::string_view id = frames.substr(0, 4);
    const uint32_t size = version == 4 ? syncsafe(frames.substr(4)) : bigEndian(frames.substr(4));
    const std::string_view body = frames.substr(kId3v2HeaderBytes, size);
    if (id == "TIT2") found.title = frameText(body);
    if (id == "TPE1") found.artist = frameText(body);
    if (size >= frames.size() - kId3v2HeaderBytes) break;
    frames.remove_prefix(kId3v2HeaderBytes + size);
  }
  if (found.title.empty() && found.artist.empty()) return std::nullopt;
  return found;
}

std::string streamTitleOf(const Id3Title& title) {
  if (title.artist.empty()) return title.title;
  if (title.title.empty()) return title.artist;
  return title.artist + " - " + title.title;
}

}  // namespace audioengine
