// Standard MIDI Files written by the tests, a few bytes each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav_builder.h"

namespace audioengine::testing {

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A variable-length quantity.
inline std::string vlq(uint32_t value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return out;
}

inline std::string meta(uint32_t delta, uint8_t type, const std::string& data) {
  return vlq(delta) + '\xFF' + static_cast<char>(type) + vlq(static_cast<uint32_t>(data.size())) + data;
}

// A track's events, then its end.
inline std::string track(const std::string& events) {
  const std::string body = events + meta(0, 0x2F, "");
  return "MTrk" + be32(static_cast<uint32_t>(body.size())) + body;
}

inline std::string smf(uint16_t format, const std::vector<std::string>& tracks, uint16_t ticksPerQuarter = 480) {
  std::string file = "MThd" + be32(6) + be16(format) + be16(static_cast<uint16_t>(tracks.size())) + be16(ticksPerQuarter);
  for (const std::string& t : tracks) file += t;
  return file;
}

// Program (ocarina, nearly a sine in freepats), then the note for ticks on channel 1.
inline std::string noteEvents(uint8_t note, uint32_t ticks, uint8_t program = 79) {
  return std::string("\x00\xC0", 2) + static_cast<char>(program) + std::string("\x00\x90", 2) + static_cast<char>(note) +
         '\x64' + vlq(ticks) + '\x80' + static_cast<char>(note) + '\x00';
}

// A RIFF RMID file holding the SMF in its data chunk.
inline std::string rmid(const std::string& smfBytes) {
  const std::string data = chunk("data", smfBytes);
  return "RIFF" + le32(static_cast<uint32_t>(4 + data.size())) + "RMID" + data;
}

}  // namespace audioengine::testing
