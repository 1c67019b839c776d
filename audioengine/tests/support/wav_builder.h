// Builds RIFF WAVE files by hand, including the lies real files tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace audioengine::testing {

inline std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); }

// A chunk whose header may declare a size other than the body's, and whose pad byte may be missing.
inline std::string chunk(const std::string& id, const std::string& body, std::optional<uint32_t> declared = {},
                         bool pad = true) {
  std::string out = id + le32(declared.value_or(static_cast<uint32_t>(body.size()))) + body;
  if (pad && body.size() % 2 == 1) out += '\0';
  return out;
}

inline std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                           std::optional<uint16_t> blockAlign = {}) {
  const uint16_t align = blockAlign.value_or(static_cast<uint16_t>(channels * ((bits + 7) / 8)));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// WAVE_FORMAT_EXTENSIBLE around a PCM (1) or float (3) sub-format.
inline std::string extensibleFmtBody(uint16_t subFormat, uint16_t channels, uint32_t rate, uint16_t containerBits,
                                     uint16_t validBits) {
  return fmtBody(0xFFFE, channels, rate, containerBits) + le16(22) + le16(validBits) + le32(0) + le16(subFormat) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

inline std::string infoList(const std::string& subChunks) { return chunk("LIST", "INFO" + subChunks); }

}  // namespace audioengine::testing
