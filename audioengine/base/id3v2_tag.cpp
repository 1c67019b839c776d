/*
 * Measures an ID3v2 tag from its header and pulls a title and artist out of its frames. The two
 * entry points are independent: id3v2TagLength reads only the header, while readId3Title walks the
 * frames and hands each wanted body to frameText for conversion to 1251. Views into the caller's
 * bytes are narrowed step by step, and only the resulting strings are copies.
 */
#include "id3v2_tag.h"

#include <cstdint>

#include "text_1251.h"

namespace audioengine {
namespace {

uint32_t syncsafe(std::string_view bytes) {
  uint32_t value = 0;
  // Seven bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257.
  for (char c : bytes.substr(0, 4)) value = value << 7 | (static_cast<unsigned char>(c) & 0x7F);
  return value;
}

uint32_t bigEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (char c : bytes.substr(0, 4)) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

// A text frame's body: its encoding byte, then the text (ending at a NUL, if any), in 1251.
std::string frameText(std::string_view body) {
  if (body.empty()) return {};
  const char encoding = body[0];
  body.remove_prefix(1);
  if (encoding == 1 || encoding == 2) {
    bool big = encoding == 2;
    if (encoding == 1 && body.size() >= 2) {
      // The byte order mark picks the order, FE FF for big-endian, and is cut off before
      // conversion.
      big = body[0] == '\xFE' && body[1] == '\xFF';
      body.remove_prefix(2);
    }
    return utf16To1251(body, big);
  }
  body = body.substr(0, body.find('\0'));
  return encoding == 3 ? utf8To1251(body) : latin1To1251(body);
}

}  // namespace

std::size_t id3v2TagLength(std::string_view bytes) {
  if (bytes.size() < kId3v2HeaderBytes || bytes.substr(0, 3) != "ID3" || bytes[3] == '\xFF' || bytes[4] == '\xFF') {
    return 0;
  }
  std::size_t size = 0;
  for (std::size_t i = 6; i < kId3v2HeaderBytes; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte & 0x80) return 0;  // sizes are synchsafe
    size = size << 7 | byte;
  }
  // The stored size excludes header and footer: 257 with the footer flag set makes 10 + 257 + 10 =
  // 277.
  const bool footer = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
  return kId3v2HeaderBytes + size + (footer ? kId3v2HeaderBytes : 0);
}

std::optional<Id3Title> readId3Title(std::string_view bytes) {
  if (bytes.size() < kId3v2HeaderBytes || bytes.substr(0, 3) != "ID3") return std::nullopt;
  const auto version = static_cast<unsigned char>(bytes[3]);
  const auto flags = static_cast<unsigned char>(bytes[5]);
  if (version < 3 || version > 4 || (flags & 0x80) != 0) return std::nullopt;  // unsynchronised: not for titles
  std::string_view frames = bytes.substr(kId3v2HeaderBytes, syncsafe(bytes.substr(6)));
  if ((flags & 0x40) != 0 && frames.size() >= 4) {
    // The v2.4 size counts its own four bytes; the v2.3 one does not, hence the 4 added.
    const uint32_t extended = version == 4 ? syncsafe(frames) : bigEndian(frames) + 4;
    frames.remove_prefix(std::min<std::size_t>(extended, frames.size()));
  }
  Id3Title found;
  // A zero byte where a frame id should start means padding, which ends the frames.
  while (frames.size() >= kId3v2HeaderBytes && frames[0] != '\0') {
    const std::string_view id = frames.substr(0, 4);
    const uint32_t size = version == 4 ? syncsafe(frames.substr(4)) : bigEndian(frames.substr(4));
    const std::string_view body = frames.substr(kId3v2HeaderBytes, size);
    if (id == "TIT2") found.title = frameText(body);
    if (id == "TPE1") found.artist = frameText(body);
    // The last or a truncated frame ends the walk here, so remove_prefix never passes the end.
    if (size >= frames.size() - kId3v2HeaderBytes) break;
    frames.remove_prefix(kId3v2HeaderBytes + size);
  }
  if (found.title.empty() && found.artist.empty()) return std::nullopt;
  return found;
}

std::string streamTitleOf(const Id3Title& title) {
  if (title.artist.empty()) return title.title;
  if (title.title.empty()) return title.artist;
  return title.artist + " - " + title.title;
}

}  // namespace audioengine
