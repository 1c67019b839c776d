/*
 * Parses single values from playlist text without allocating. Numbers go through std::from_chars,
 * which ignores the locale, and a parse counts only if it consumed the whole text. Every parser
 * answers nullopt for text it refuses, and the byte range is built on the integer parser, so it
 * inherits that strictness.
 */
#include "hls_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace audioengine::net {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<uint8_t> hexDigit(char c) {
  if (isDigit(c)) return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::string_view hlsTrimmedBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Empty text, a sign, trailing characters and overflow all give nullopt.
std::optional<uint64_t> hlsDecimalInteger(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> hlsDecimalFloat(std::string_view text) {
  const auto digits = std::count_if(text.begin(), text.end(), isDigit);
  const auto dots = std::count(text.begin(), text.end(), '.');
  // Rejects what from_chars would otherwise take: "-1", "1e5", "inf" and "nan". "5." and ".5"
  // pass.
  if (digits == 0 || dots > 1 || static_cast<std::size_t>(digits + dots) != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::array<uint8_t, 16>> hlsHex128(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  const std::string_view digits = text.substr(2);
  // More than 32 digits would push the index 15 - i / 2 below zero.
  if (digits.size() > 32) return std::nullopt;
  std::array<uint8_t, 16> number{};
  // From the last digit, two to a byte, so that a short number lands in the low bytes.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::optional<uint8_t> digit = hexDigit(digits[digits.size() - 1 - i]);
    if (!digit) return std::nullopt;
    // Even i fills the low half of a byte, odd i the high half: "0x1A2" gives number[15] = 0xA2
    // and number[14] = 0x01.
    number[15 - i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? *digit : *digit << 4);
  }
  return number;
}

std::optional<HlsWrittenByteRange> hlsByteRange(std::string_view text) {
  const std::size_t at = text.find('@');
  // Without an '@', at is npos and substr takes the whole text.
  const std::optional<uint64_t> length = hlsDecimalInteger(text.substr(0, at));
  if (!length) return std::nullopt;
  if (at == std::string_view::npos) return HlsWrittenByteRange{*length, std::nullopt};
  const std::optional<uint64_t> offset = hlsDecimalInteger(text.substr(at + 1));
  // An '@' with nothing after it is refused, not read as an absent offset.
  if (!offset) return std::nullopt;
  return HlsWrittenByteRange{*length, offset};
}

}  // namespace audioengine::net
