#include "text_1251.h"

#include <cstdint>

namespace audioengine {
namespace {

constexpr char kUnmappable = '?';
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Code points of the 1251 bytes 0x80..0xBF; 0 marks the one unassigned byte (0x98). 0xC0..0xFF
// are U+0410..U+044F in order.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The 1251 byte for one Unicode code point, or '?' when 1251 has no such character.
char codePointTo1251(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<char>(codePoint);
  if (codePoint >= 0x0410 && codePoint <= 0x044F) return static_cast<char>(0xC0 + (codePoint - 0x0410));
  for (int k = 0; k < 64; ++k) {
    if (kUpperHalf[k] != 0 && kUpperHalf[k] == codePoint) return static_cast<char>(0x80 + k);
  }
  return kUnmappable;
}

void append(std::string& out, char32_t codePoint) {
  if (codePoint == kByteOrderMark) return;
  out.push_back(codePoint == kInvalid ? kUnmappable : codePointTo1251(codePoint));
}

// Decodes one UTF-8 sequence at text[i], advancing i. Returns kInvalid for a malformed sequence
// (overlong, surrogate, out of range, truncated) and then advances by one byte only, so that the
// next valid character is not swallowed.
char32_t nextUtf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  char32_t codePoint;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kInvalid;
  }
  if (text.size() - i < length) {
    ++i;
    return kInvalid;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const uint8_t continuation = byte(i + k);
    if ((continuation & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    codePoint = (codePoint << 6) | (continuation & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += length;
  return codePoint;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (nextUtf8(bytes, i) == kInvalid) return false;
  }
  return true;
}

std::string utf8To1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) append(out, nextUtf8(utf8, i));
  return out;
}

std::string utf8Or1251To1251(std::string_view bytes) {
  if (isValidUtf8(bytes)) return utf8To1251(bytes);
  return std::string(bytes);
}

std::string latin1To1251(std::string_view latin1) {
  std::string out;
  for (char c : latin1) append(out, static_cast<unsigned char>(c));
  return out;
}

std::string utf16To1251(std::string_view utf16, bool bigEndianOrder) {
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<uint8_t>(utf16[i]), second = static_cast<uint8_t>(utf16[i + 1]);
    return bigEndianOrder ? (first << 8 | second) : (second << 8 | first);
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    char32_t unit = unitAt(i);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xE000) {
      // Any character outside the first plane is beyond 1251: a pair is one '?', as is a lone half.
      const bool paired = unit < 0xDC00 && i + 3 < utf16.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) < 0xE000;
      if (paired) i += 2;
      unit = kInvalid;
    }
    append(out, unit);
  }
  return out;
}

}  // namespace audioengine
