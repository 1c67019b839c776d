// DSD files for the decoder tests: no tool in Debian writes DSF or DSDIFF, so a first-order
// sigma-delta modulator turns a stereo sine (left freqLeft, right freqRight) into 1-bit samples,
// stored as each container does.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace audioengine::testing {

constexpr int kDsd64Rate = 2822400;

// One channel's bits, first bit first.
inline std::vector<bool> sigmaDelta(double frequency, double amplitude, std::size_t bits) {
  std::vector<bool> out(bits);
  double integral = 0, fedBack = 0;
  for (std::size_t i = 0; i < bits; ++i) {
    integral += amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / kDsd64Rate) - fedBack;
    out[i] = integral >= 0;
    fedBack = out[i] ? 1.0 : -1.0;
  }
  return out;
}

inline std::string littleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

inline std::string bigEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The byte of bits [from, from + 8), least or most significant bit first.
inline char packByte(const std::vector<bool>& bits, std::size_t from, bool lsbFirst) {
  unsigned value = 0;
  for (int i = 0; i < 8; ++i) {
    if (from + i < bits.size() && bits[from + i]) value |= lsbFirst ? 1u << i : 0x80u >> i;
  }
  return static_cast<char>(value);
}

// DSF: blocks of 4096 bytes per channel, least significant bit first.
inline std::string dsfFile(double freqLeft, double freqRight, double seconds) {
  constexpr std::size_t kBlock = 4096;
  const auto bits = static_cast<std::size_t>(seconds * kDsd64Rate);
  const std::vector<bool> channels[] = {sigmaDelta(freqLeft, 0.5, bits), sigmaDelta(freqRight, 0.5, bits)};
  const std::size_t blocks = (bits / 8 + kBlock - 1) / kBlock;
  std::string data;
  for (std::size_t block = 0; block < blocks; ++block) {
    for (const auto& channel : channels) {
      for (std::size_t byte = 0; byte < kBlock; ++byte) data += packByte(channel, (block * kBlock + byte) * 8, true);
    }
  }
  const std::string fmt = "fmt " + littleEndian(52, 8) + littleEndian(1, 4) + littleEndian(0, 4) + littleEndian(2, 4) +
                          littleEndian(2, 4) + littleEndian(kDsd64Rate, 4) + littleEndian(1, 4) + littleEndian(bits, 8) +
                          littleEndian(kBlock, 4) + littleEndian(0, 4);
  const std::string dataChunk = "data" + littleEndian(12 + data.size(), 8) + data;
  const uint64_t total = 28 + fmt.size() + dataChunk.size();
  return "DSD " + littleEndian(28, 8) + littleEndian(total, 8) + littleEndian(0, 8) + fmt + dataChunk;
}

// DSDIFF: one byte per channel in turn, most significant bit first.
inline std::string dffFile(double freqLeft, double freqRight, double seconds) {
  const auto bits = static_cast<std::size_t>(seconds * kDsd64Rate) / 8 * 8;
  const std::vector<bool> left = sigmaDelta(freqLeft, 0.5, bits), right = sigmaDelta(freqRight, 0.5, bits);
  std::string data;
  for (std::size_t bit = 0; bit < bits; bit += 8) data += {packByte(left, bit, false), packByte(right, bit, false)};
  const auto chunk = [](const std::string& id, const std::string& body) {
    return id + bigEndian(body.size(), 8) + body + (body.size() % 2 ? std::string(1, '\0') : "");
  };
  const std::string compression = std::string("DSD ") + '\x0E' + "not compressed" + '\0';
  const std::string properties = "SND " + chunk("FS  ", bigEndian(kDsd64Rate, 4)) +
                                 chunk("CHNL", bigEndian(2, 2) + "SLFTSRGT") + chunk("CMPR", compression);
  const std::string body = "DSD " + chunk("FVER", bigEndian(0x01050000, 4)) + chunk("PROP", properties) + chunk("DSD ", data);
  return "FRM8" + bigEndian(body.size(), 8) + body;
}

}  // namespace audioengine::testing
