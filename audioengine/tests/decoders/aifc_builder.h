// AIFF-C files of the speech codecs for the decoder tests: Debian's tools write these codecs raw
// (ffmpeg's raw muxers) but not in AIFF-C, so the test wraps the raw stream itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace audioengine::testing {

inline std::string bigEndianBytes(uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The sample rate as the 80-bit extended float AIFF keeps it.
inline std::string extended80(uint32_t rate) {
  const int exponent = static_cast<int>(std::floor(std::log2(rate)));
  return bigEndianBytes(16383 + exponent, 2) + bigEndianBytes(uint64_t{rate} << (63 - exponent), 8);
}

inline std::string aiffChunk(const std::string& id, const std::string& body) {
  return id + bigEndianBytes(body.size(), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// One channel of codec (its four-letter tag, as "GSM ", "G722") at rate; frames as the codec's
// frames decode to.
inline std::string aifcFile(const std::string& codec, uint32_t rate, uint32_t frames, const std::string& data) {
  const std::string name = "\x04" + codec + std::string(1, '\0');  // a Pascal string, padded to even
  const std::string comm = bigEndianBytes(1, 2) + bigEndianBytes(frames, 4) + bigEndianBytes(16, 2) + extended80(rate) +
                           codec + name;
  const std::string body = "AIFC" + aiffChunk("FVER", bigEndianBytes(0xA2805140, 4)) + aiffChunk("COMM", comm) +
                           aiffChunk("SSND", std::string(8, '\0') + data);
  return "FORM" + bigEndianBytes(body.size(), 4) + body;
}

}  // namespace audioengine::testing
