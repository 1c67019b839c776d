/*
 * Recognizes audio formats from a prefix of the stream. Container tests look for magic strings,
 * while the MPEG audio and ADTS tests work out a frame's length from its header and demand a
 * matching header exactly where that frame ends. Tracker modules and game music are left to the
 * probes of libopenmpt and libgme. No state is kept between calls, so the tests can run in any
 * order.
 */
#include "format_signatures.h"

#include <gme/gme.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "gunzip.h"
#include "wave_header.h"

namespace audioengine {
namespace {

// char may be signed: without the cast 0xFF would compare as -1 and shifts would smear the sign
// bit.
uint8_t at(std::string_view bytes, std::size_t i) { return static_cast<uint8_t>(bytes[i]); }

// Length in bytes of the MPEG audio frame whose header starts at bytes[i], or 0 when those four
// bytes are no valid frame header (free-format frames are not accepted: their length is unknown).
std::size_t mpegFrameLength(std::string_view bytes, std::size_t i) {
  // i must not exceed bytes.size(), or the unsigned subtraction wraps and the check passes. i
  // equal to the size is fine and gives 0.
  if (bytes.size() - i < 4) return 0;
  const uint32_t header = uint32_t{at(bytes, i)} << 24 | uint32_t{at(bytes, i + 1)} << 16 |
                          uint32_t{at(bytes, i + 2)} << 8 | at(bytes, i + 3);
  if ((header & 0xFFE00000u) != 0xFFE00000u) return 0;
  const unsigned version = (header >> 19) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const unsigned layer = (header >> 17) & 3;    // 1 Layer III, 2 Layer II, 3 Layer I
  const unsigned bitrateIndex = (header >> 12) & 15;
  const unsigned rateIndex = (header >> 10) & 3;
  const unsigned padding = (header >> 9) & 1;
  // Besides refusing reserved values, this keeps the table lookups in bounds: rateIndex 3 would
  // run past kRates, and layer 0 would select a fourth row.
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      (header & 3) == 2) {
    return 0;
  }
  static constexpr uint16_t kBitrates[2][3][15] = {
      {// MPEG-1: Layer I, II, III
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {// MPEG-2 and 2.5
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100, 22050, 11025.
  const uint32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const uint32_t bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000u;
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;
  // Layer III frames of MPEG-2 and 2.5 hold half as many samples, hence 72. MPEG-1 Layer III at
  // 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
  const uint32_t perSlot = (layer == 1 && !mpeg1) ? 72 : 144;
  return perSlot * bitrate / rate + padding;
}

// The shift drops the CRC flag, and the bitrate is left out so that variable-bitrate streams
// match. Both headers must already have been validated, as nothing here checks the size.
bool sameStream(std::string_view bytes, std::size_t a, std::size_t b) {
  // Version, layer and sample rate stay the same from frame to frame.
  return at(bytes, a + 1) >> 1 == at(bytes, b + 1) >> 1 && (at(bytes, a + 2) & 0x0C) == (at(bytes, b + 2) & 0x0C);
}

// ADTS frames: a 12-bit sync word, layer 0, and a 13-bit length that leads to the next one.
std::size_t adtsFrameLength(std::string_view bytes, std::size_t i) {
  // The mask 0xF6 ignores the MPEG version and CRC bits, which may take either value.
  if (bytes.size() - i < 7 || at(bytes, i) != 0xFF || (at(bytes, i + 1) & 0xF6) != 0xF0) return 0;
  if (((at(bytes, i + 2) >> 2) & 15) > 12) return 0;  // sampling frequency index
  // The 13 bits are spread over three bytes, 2 + 8 + 3. With low bits 0 in the first, then 0x2E
  // and 0x7F, the length is 46 * 8 + 3 = 371, header included.
  const std::size_t length =
      (std::size_t{at(bytes, i + 3)} & 3) << 11 | std::size_t{at(bytes, i + 4)} << 3 | at(bytes, i + 5) >> 5;
  return length >= 7 ? length : 0;
}

}  // namespace

bool hasAt(std::string_view bytes, std::size_t offset, std::string_view magic) {
  // substr throws when offset is past the end, so the size is tested first. A magic cut short
  // yields a shorter view and compares unequal.
  return bytes.size() >= offset && bytes.substr(offset, magic.size()) == magic;
}

bool isRiffWave(std::string_view bytes) { return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "WAVE"); }

bool wavHoldsPcmOrFloat(std::string_view bytes) {
  // Chunks begin after the 12-byte RIFF header, which isRiffWave checks and this function does
  // not.
  std::size_t chunk = 12;
  while (chunk + 8 <= bytes.size()) {
    const uint32_t length = littleEndian32(bytes, chunk + 4);
    if (bytes.substr(chunk, 4) == "fmt ") {
      if (chunk + 10 > bytes.size()) break;
      uint32_t tag = littleEndian16(bytes, chunk + 8);
      // The extensible format keeps its real tag in the first two bytes of the subformat, 24 bytes
      // into the chunk body: 8 + 24 = 32.
      if (tag == kWaveFormatExtensible && length >= 26 && chunk + 34 <= bytes.size()) {
        tag = littleEndian16(bytes, chunk + 32);
      }
      return tag == kWaveFormatPcm || tag == kWaveFormatFloat || tag == kWaveFormatExtensible;
    }
    if (length > bytes.size()) break;
    // Chunks are padded to even sizes: a length of 5 advances by 8 + 5 + 1 = 14.
    chunk += 8 + length + (length & 1);
  }
  return true;
}

bool oggFirstPacketStartsWith(std::string_view bytes, std::string_view magic) {
  constexpr std::size_t kPageHeader = 27;
  if (!hasAt(bytes, 0, "OggS") || bytes.size() < kPageHeader || at(bytes, 4) != 0) return false;
  // Byte 26 counts the segment table's entries, one byte each, and the packet follows them: with
  // one segment it starts at 28.
  return hasAt(bytes, kPageHeader + at(bytes, 26), magic);
}

bool startsWithMp4Box(std::string_view bytes) {
  if (bytes.size() < 8) return false;
  const std::string_view box = bytes.substr(4, 4);
  return box == "ftyp" || box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip";
}

bool looksLikeTransportStream(std::string_view bytes) {
  constexpr std::size_t kPacket = 188;
  constexpr char kSync = 0x47;
  std::size_t packets = 0;
  // Only the sync byte of a packet has to be present, so 189 bytes are enough for two packets and
  // 188 are not.
  for (std::size_t at = 0; at < bytes.size() && packets < 3; at += kPacket, ++packets) {
    if (bytes[at] != kSync) return false;
  }
  return packets >= 2;
}

bool looksLikeMpegAudio(std::string_view bytes) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (at(bytes, i) != 0xFF) continue;
    const std::size_t length = mpegFrameLength(bytes, i);
    if (length == 0) continue;
    const std::size_t next = i + length;
    // next is clamped to keep mpegFrameLength's precondition. A nonzero result also proves that
    // sameStream can read both headers.
    if (mpegFrameLength(bytes, next < bytes.size() ? next : bytes.size()) != 0 && sameStream(bytes, i, next)) {
      return true;
    }
  }
  return false;
}

bool looksLikeAdts(std::string_view bytes) {
  for (std::size_t i = 0; i + 7 <= bytes.size(); ++i) {
    const std::size_t length = adtsFrameLength(bytes, i);
    if (length == 0) continue;
    const std::size_t next = i + length;
    // The mask 0x3C selects the sampling frequency index, which must agree in both frames.
    if (next < bytes.size() && adtsFrameLength(bytes, next) != 0 && (at(bytes, i + 2) & 0x3C) == (at(bytes, next + 2) & 0x3C)) {
      return true;
    }
  }
  return false;
}

bool looksLikeModule(std::string_view bytes) {
  return openmpt_probe_file_header_without_filesize(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, bytes.data(), bytes.size(),
                                                    openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                                    nullptr, nullptr, nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

std::string_view gameMusicKind(std::string_view bytes) {
  // gme_identify_header takes no size and reads four bytes.
  if (bytes.size() < 4) return {};
  const std::string_view kind = gme_identify_header(bytes.data());
  // libgme takes any gzip stream for a VGZ; deflate is the only method gzip has.
  return kind != "VGZ" || isGzip(bytes) ? kind : std::string_view();
}

// Only contentType is lowered, so word must be given in lower case.
bool contentTypeSays(std::string_view contentType, std::string_view word) {
  return asciiLower(contentType).find(word) != std::string::npos;
}

}  // namespace audioengine
