// What both the sniffer and the WAV parser read of a RIFF WAVE header: little-endian numbers, and
// the format tags of the samples the hand-written reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace audioengine {

constexpr uint16_t kWaveFormatPcm = 1, kWaveFormatFloat = 3, kWaveFormatExtensible = 0xFFFE;

// bytes must hold the number at offset i.
inline uint16_t littleEndian16(std::string_view bytes, std::size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
}
inline uint32_t littleEndian32(std::string_view bytes, std::size_t i) {
  return littleEndian16(bytes, i) | uint32_t{littleEndian16(bytes, i + 2)} << 16;
}

}  // namespace audioengine
