#include "game_music_files.h"

#include "wav_builder.h"

namespace audioengine::testing {
namespace {

constexpr int kRate = 44100;

std::string bytes(std::initializer_list<uint8_t> values) { return std::string(values.begin(), values.end()); }

// A text field of a fixed size, NUL-padded.
std::string field(const std::string& text, std::size_t size) {
  std::string out = text.substr(0, size - 1);
  out.resize(size, '\0');
  return out;
}

// Writes to the SN76489: the other channels silent, then the first channel's period 254 (its
// low 4 bits, then the rest) at full volume.
const uint8_t kPsgTone[] = {0xBF, 0xDF, 0xFF, 0x80 | (254 & 0x0F), 254 >> 4, 0x90};

}  // namespace

std::string gd3Tag(std::initializer_list<std::u16string> texts) {
  std::string body;
  for (const std::u16string& text : texts) {
    for (char16_t unit : text + u'\0') body += le16(static_cast<uint16_t>(unit));
  }
  return "Gd3 " + le32(0x100) + le32(static_cast<uint32_t>(body.size())) + body;
}

std::string toneVgm(const std::string& tag) {
  constexpr uint32_t kClock = 3579545, kSamples = 2 * kRate, kHeaderBytes = 0x40;
  std::string commands;
  for (uint8_t write : kPsgTone) commands += "\x50" + std::string(1, static_cast<char>(write));
  commands += "\x61" + le16(kRate) + "\x61" + le16(kRate) + "\x66";
  const auto size = static_cast<uint32_t>(kHeaderBytes + commands.size() + tag.size());
  const uint32_t tagOffset = tag.empty() ? 0 : kHeaderBytes + static_cast<uint32_t>(commands.size()) - 0x14;
  // Version 1.50: the SN76489's feedback pattern and shift register width, and the offset of
  // the commands from its field.
  std::string header = "Vgm " + le32(size - 4) + le32(0x150) + le32(kClock) + le32(0) + le32(tagOffset) +
                       le32(kSamples) + le32(0) + le32(0) + le32(60) + le16(0x0009) + bytes({16, 0}) + le32(0) +
                       le32(0) + le32(kHeaderBytes - 0x34);
  header.resize(kHeaderBytes, '\0');
  return header + commands + tag;
}

std::string toneGym(const std::string& song, const std::string& game) {
  std::string out = "GYMX" + field(song, 32) + field(game, 32) + field("", 32) + field("", 32) + field("", 32) +
                    field("", 256) + le32(0) + le32(0);  // not looped, not packed
  for (uint8_t write : kPsgTone) out += bytes({0x03, write});
  out += std::string(3 * 60, '\0');  // each NUL ends a frame of 1/60 s
  return out;
}

std::string toneGbs(const std::string& game, const std::string& author) {
  constexpr uint16_t kLoad = 0x0470;
  // LD A,n then LDH (n),A for each register: sound on, full volume to both sides from the
  // first channel, no sweep, half duty, full constant volume, period 1750, started.
  std::string code;
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x26, 0x80}, {0x24, 0x77}, {0x25, 0x11}, {0x10, 0x00},
                            {0x11, 0x80}, {0x12, 0xF0}, {0x13, 1750 & 0xFF}, {0x14, 0x80 | 1750 >> 8}}) {
    code += bytes({0x3E, value, 0xE0, reg});
  }
  code += bytes({0xC9});  // RET
  const auto play = static_cast<uint16_t>(kLoad + code.size());
  code += bytes({0xC9});  // the play routine: RET
  return "GBS" + bytes({1, 1, 1}) + le16(kLoad) + le16(kLoad) + le16(play) + le16(0xFFFE) + bytes({0, 0}) +
         field(game, 32) + field(author, 32) + field("", 32) + code;
}

std::string toneSap(const std::string& name, const std::string& author) {
  // At $2000: AUDF1 = 72, AUDC1 = pure tone at full volume, AUDCTL = the 64 kHz clock; RTS. At
  // $2010 the play routine: RTS.
  const std::string code = bytes({0xA9, 72, 0x8D, 0x00, 0xD2, 0xA9, 0xAF, 0x8D, 0x01, 0xD2, 0xA9, 0x00, 0x8D, 0x08,
                                  0xD2, 0x60, 0x60});
  return "SAP\r\nAUTHOR \"" + author + "\"\r\nNAME \"" + name + "\"\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n" +
         bytes({0xFF, 0xFF}) + le16(0x2000) + le16(static_cast<uint16_t>(0x2000 + code.size() - 1)) + code;
}

std::string toneKss() {
  constexpr uint16_t kLoad = 0x4000;
  // LD A,register; OUT (A0),A; LD A,value; OUT (A1),A for each: the first channel's period 254,
  // the mixer with only its tone on, its volume full; RET.
  std::string code;
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0, 254}, {1, 0}, {7, 0x3E}, {8, 0x0F}}) {
    code += bytes({0x3E, reg, 0xD3, 0xA0, 0x3E, value, 0xD3, 0xA1});
  }
  code += bytes({0xC9});
  const auto play = static_cast<uint16_t>(kLoad + code.size());
  code += bytes({0xC9});
  return "KSCC" + le16(kLoad) + le16(static_cast<uint16_t>(code.size())) + le16(kLoad) + le16(play) +
         bytes({0, 0, 0, 0}) + code;
}

}  // namespace audioengine::testing
