/*
 * Writes MPEG transport stream bytes by hand, with the ID3 tags they carry, and reads frame
 * lengths from ADTS headers. tables() goes through section(), which adds a checksum, while audio()
 * and timedId3() go through pes(), which adds a timestamp; both paths end in packets(), which cuts
 * the bytes into 188-byte packets and appends them to written_. take() empties written_ but leaves
 * continuity_ alone, so a receiver sees unbroken counters from one segment to the next.
 */
#include "transport_stream_writer.h"

#include <algorithm>

namespace audioengine::testing {
namespace {

constexpr std::size_t kPacketBytes = 188;
// Each packet has a four-byte header, which leaves 184 bytes.
constexpr std::size_t kPayloadBytes = kPacketBytes - 4;
constexpr uint16_t kPmtPid = 0x1000;

std::string big16(unsigned value) { return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)}; }

std::string big32(uint32_t value) { return big16(value >> 16) + big16(value & 0xFFFF); }

// The CRC of MPEG-2 sections.
uint32_t crc32Mpeg(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    // Bits go in highest first and the result is not inverted, so the checksum of a section with
    // its own checksum appended is 0.
    crc ^= uint32_t{static_cast<unsigned char>(c)} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// Seven bits to a byte with the top bit clear, 28 bits in all: 200 becomes 00 00 01 48.
std::string syncsafe(std::size_t n) {
  return {static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F), static_cast<char>(n >> 7 & 0x7F),
          static_cast<char>(n & 0x7F)};
}

// The size leaves out the frame's ten-byte header; the two zero bytes are its flags.
std::string id3Frame(const std::string& id, const std::string& body) {
  return id + syncsafe(body.size()) + std::string(2, '\0') + body;
}

// Application format, format and their identifiers, saying ID3 in each.
std::string id3MetadataFormat() { return "\xFF\xFF" "ID3 " "\xFF" "ID3 " + std::string(1, '\0'); }

// The values ORed in set the reserved bits above a 13-bit pid and a 12-bit length: pid 0x101 is
// written E1 01.
std::string elementaryStream(unsigned char type, uint16_t pid, const std::string& descriptors) {
  return std::string(1, static_cast<char>(type)) + big16(0xE000 | pid) + big16(0xF000 | descriptors.size()) +
         descriptors;
}

}  // namespace

std::string timedTag(const std::string& title, const std::string& artist) {
  // Nine zeros: the NUL that ends the owner's name, and an eight-byte timestamp of 0.
  std::string frames = id3Frame("PRIV", "com.apple.streaming.transportStreamTimestamp" + std::string(9, '\0'));
  // The leading byte 3 declares the text UTF-8.
  if (!title.empty()) frames += id3Frame("TIT2", "\x03" + title);
  if (!artist.empty()) frames += id3Frame("TPE1", "\x03" + artist);
  return "ID3\x04" + std::string(2, '\0') + syncsafe(frames.size()) + frames;
}

std::size_t adtsFrameLength(std::string_view bytes, std::size_t at) {
  if (at + 7 > bytes.size()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  // The mask skips the MPEG version bit and the checksum flag, so a second byte of F0, F1, F8 or
  // F9 passes.
  if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0) return 0;
  // The length has 13 bits: two from byte 3, eight from byte 4, three from byte 5. Bytes 80 2E 7F
  // give 0x2E * 8 + 3 = 371, header included.
  return (std::size_t{byte(3)} & 0x03) << 11 | std::size_t{byte(4)} << 3 | byte(5) >> 5;
}

void TransportStreamWriter::tables() {
  // 13 counts what follows the length field: five bytes of header, four for the one program and
  // four of checksum. The explicit length 1 keeps the NUL, which a plain literal would drop.
  section(0, std::string("\x00", 1) + big16(0xB000 | 13) + big16(1) + "\xC1" + std::string(2, '\0') + big16(1) +
                 big16(0xE000 | kPmtPid));
  // The program names where its metadata is (metadata pointer), the stream what it is (metadata).
  const std::string pointer = "\x25\x0F" + id3MetadataFormat() + "\x1F" + big16(1);
  // The second byte of each descriptor is the length of the rest: 12 bytes of format and 1 more
  // here, 12 and 3 in pointer.
  const std::string metadata = "\x26\x0D" + id3MetadataFormat() + "\x0F";
  const std::string program = big16(1) + "\xC1" + std::string(2, '\0') + big16(0xE000 | kAudioPid) +
                              big16(0xF000 | pointer.size()) + pointer + elementaryStream(0x0F, kAudioPid, "") +
                              elementaryStream(0x15, kTimedId3Pid, metadata);
  // The 4 is for the checksum that section() appends.
  section(kPmtPid, "\x02" + big16(0xB000 | (program.size() + 4)) + program);
}

void TransportStreamWriter::audio(std::string_view adts, uint64_t pts) { pes(kAudioPid, 0xC0, adts, pts); }

void TransportStreamWriter::timedId3(std::string_view tag, uint64_t pts) { pes(kTimedId3Pid, 0xBD, tag, pts); }

std::string TransportStreamWriter::take() {
  std::string taken;
  taken.swap(written_);
  return taken;
}

void TransportStreamWriter::section(uint16_t pid, std::string body) {
  // Computed before the pointer field is put in front, as the checksum does not cover that byte.
  body += big32(crc32Mpeg(body));
  packets(pid, std::string(1, '\0') + body, false);  // pointer field: the section starts at once
}

void TransportStreamWriter::pes(uint16_t pid, unsigned char streamId, std::string_view payload, uint64_t pts) {
  const auto ptsByte = [&](int shift, int bits) { return static_cast<char>(pts >> shift & ((1u << bits) - 1)); };
  std::string header("\x00\x00\x01", 3);
  header += static_cast<char>(streamId);
  // A packet longer than its length field can say has length 0, unbounded, as video may.
  const std::size_t length = 3 + 5 + payload.size();
  // The 8 bytes beyond the payload are two of flags, one of header length and five of PTS, so
  // payloads over 65527 bytes get 0.
  header += big16(length <= 0xFFFF ? static_cast<unsigned>(length) : 0);
  header += "\x84\x80\x05";  // aligned; a PTS in five bytes
  // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. A pts of 90000 is
  // written 21 00 05 BF 21.
  header += static_cast<char>(0x21 | ptsByte(30, 3) << 1);
  header += ptsByte(22, 8);
  header += static_cast<char>(ptsByte(15, 7) << 1 | 1);
  header += ptsByte(7, 8);
  header += static_cast<char>(ptsByte(0, 7) << 1 | 1);
  packets(pid, header.append(payload), true);
}

void TransportStreamWriter::packets(uint16_t pid, std::string_view payload, bool padWithAdaptation) {
  for (std::size_t at = 0; at < payload.size(); at += kPayloadBytes) {
    const std::string_view part = payload.substr(at, kPayloadBytes);
    // A part of exactly 184 bytes fills its packet and gets no adaptation field.
    const bool padded = padWithAdaptation && part.size() < kPayloadBytes;
    unsigned& counter = continuity_[pid];
    written_ += '\x47';
    written_ += static_cast<char>((at == 0 ? 0x40 : 0) | pid >> 8);
    written_ += static_cast<char>(pid & 0xFF);
    // 0x10 announces payload alone, 0x30 an adaptation field before it; the low four bits are the
    // pid's own counter, which wraps after 15.
    written_ += static_cast<char>((padded ? 0x30 : 0x10) | counter);
    counter = (counter + 1) & 0x0F;
    if (padded) {
      // An adaptation field of stuffing before the payload fills the packet.
      const std::size_t length = kPayloadBytes - 1 - part.size();
      // The length does not count its own byte. A part of 100 bytes gives 83: one flags byte and
      // 82 of stuffing. A part of 183 gives 0, and the length byte alone fills the gap.
      written_ += static_cast<char>(length);
      if (length > 0) written_ += std::string(1, '\0') + std::string(length - 1, '\xFF');
    }
    written_.append(part);
    // A section's packet is filled out with stuffing bytes after it.
    if (!padded) written_.append(kPayloadBytes - part.size(), '\xFF');
  }
}

}  // namespace audioengine::testing
