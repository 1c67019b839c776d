// The values HLS tags and attributes carry, read strictly: text that is not exactly one of them is
// refused, never guessed at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace audioengine::net {

// Without the spaces and tabs around it.
std::string_view hlsTrimmedBlanks(std::string_view text);

// Digits only, at most 2^64 - 1.
std::optional<uint64_t> hlsDecimalInteger(std::string_view text);

// Digits with at most one '.' among them (an integer is one too).
std::optional<double> hlsDecimalFloat(std::string_view text);

// "0x" or "0X" and up to 32 hex digits, as a 128-bit big-endian number: fewer digits are the same
// number padded with zeros on the left.
std::optional<std::array<uint8_t, 16>> hlsHex128(std::string_view text);

// "<length>[@<offset>]", as written: an absent offset is for the caller to resolve.
struct HlsWrittenByteRange {
  uint64_t length = 0;
  std::optional<uint64_t> offset;
};
std::optional<HlsWrittenByteRange> hlsByteRange(std::string_view text);

}  // namespace audioengine::net
