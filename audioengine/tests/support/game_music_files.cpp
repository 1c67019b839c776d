#include "game_music_files.h"

#include <cstddef>
#include <string>
#include <utility>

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

// A pointer of an AY file: big-endian, relative to where it stands.
std::string ayPointer(std::size_t from, std::size_t to) {
  const auto offset = static_cast<uint16_t>(to - from);
  return bytes({static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset & 0xFF)});
}

std::string bigEndian16(uint16_t value) {
  return bytes({static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

}  // namespace

std::string gd3Tag(std::initializer_list<std::u16string> texts) {
  std::string body;
  for (const std::u16string& text : texts) {
    for (char16_t unit : text + u'\0') body += le16(static_cast<uint16_t>(unit));
  }
  return "Gd3 " + le32(0x100) + le32(static_cast<uint32_t>(body.size())) + body;
}

std::string toneVgm(const std::string& tag, int seconds) {
  constexpr uint32_t kClock = 3579545, kHeaderBytes = 0x40;
  const auto samples = static_cast<uint32_t>(seconds * kRate);
  std::string commands;
  for (uint8_t write : kPsgTone) commands += "\x50" + std::string(1, static_cast<char>(write));
  for (int second = 0; second < seconds; ++second) commands += "\x61" + le16(kRate);  // a second's wait
  commands += "\x66";
  const auto size = static_cast<uint32_t>(kHeaderBytes + commands.size() + tag.size());
  const uint32_t tagOffset = tag.empty() ? 0 : kHeaderBytes + static_cast<uint32_t>(commands.size()) - 0x14;
  // Version 1.50: the SN76489's feedback pattern and shift register width, and the offset of
  // the commands from its field.
  std::string header = "Vgm " + le32(size - 4) + le32(0x150) + le32(kClock) + le32(0) + le32(tagOffset) +
                       le32(samples) + le32(0) + le32(0) + le32(60) + le16(0x0009) + bytes({16, 0}) + le32(0) +
                       le32(0) + le32(kHeaderBytes - 0x34);
  header.resize(kHeaderBytes, '\0');
  return header + commands + tag;
}

std::string toneGym(const std::string& song, const std::string& game, int seconds) {
  std::string out = "GYMX" + field(song, 32) + field(game, 32) + field("", 32) + field("", 32) + field("", 32) +
                    field("", 256) + le32(0) + le32(0);  // not looped, not packed
  for (uint8_t write : kPsgTone) out += bytes({0x03, write});
  out += std::string(static_cast<std::size_t>(seconds) * 60, '\0');  // each NUL ends a frame of 1/60 s
  return out;
}

std::string toneGbs(const std::string& game, const std::string& author, AfterTheTone after) {
  constexpr uint16_t kLoad = 0x0470;
  // LD A,n then LDH (n),A for each register: sound on, full volume to both sides from the
  // first channel, no sweep, half duty, full constant volume, period 1750, started.
  std::string code;
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x26, 0x80}, {0x24, 0x77}, {0x25, 0x11}, {0x10, 0x00},
                            {0x11, 0x80}, {0x12, 0xF0}, {0x13, 1750 & 0xFF}, {0x14, 0x80 | 1750 >> 8}}) {
    code += bytes({0x3E, value, 0xE0, reg});
  }
  // RET, or JP to the high RAM at $FF80, whose zeros are NOPs up to $FFFF.
  code += after == AfterTheTone::Returns ? bytes({0xC9}) : bytes({0xC3, 0x80, 0xFF});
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

std::string toneAy(const std::string& song, const std::string& author, int seconds, int fadeSeconds) {
  constexpr uint16_t kLoad = 0x8000;
  // LD BC,$FFFD; LD A,register; OUT (C),A (the register port); LD B,$BF; LD A,value; OUT (C),A
  // (the data port) for each: the first channel's period 252, the mixer with only its tone on,
  // its volume full; RET. Then the play routine: RET.
  std::string code;
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0, 252}, {1, 0}, {7, 0x3E}, {8, 0x0F}}) {
    code += bytes({0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, value, 0xED, 0x79});
  }
  code += bytes({0xC9});
  const auto play = static_cast<uint16_t>(kLoad + code.size());
  code += bytes({0xC9});
  // The header, one track's name and data, its stack and routines, its one block, the code and
  // the texts, each pointer to what follows it.
  constexpr std::size_t kTracks = 0x14, kTrackData = 0x18, kPoints = 0x26, kBlocks = 0x2C, kCode = 0x34;
  static_assert(kBlocks + 4 == kAyBlockBytesPointer);
  const std::size_t name = kCode + code.size(), authorAt = name + song.size() + 1;
  const std::size_t comment = authorAt + author.size() + 1;
  std::string out = "ZXAYEMUL" + bytes({0, 0, 0, 0}) + ayPointer(0x0C, authorAt) + ayPointer(0x0E, comment) +
                    bytes({0, 0}) + ayPointer(0x12, kTracks);
  out += ayPointer(kTracks, name) + ayPointer(kTracks + 2, kTrackData);
  // Channels in order, the length and fade in frames of 1/50 s, registers zero, then the pointers.
  constexpr int kFramesPerSecond = 50;
  out += bytes({0, 1, 2, 3}) + bigEndian16(static_cast<uint16_t>(seconds * kFramesPerSecond)) +
         bigEndian16(static_cast<uint16_t>(fadeSeconds * kFramesPerSecond)) + bytes({0, 0}) +
         ayPointer(kTrackData + 10, kPoints) + ayPointer(kTrackData + 12, kBlocks);
  out += bigEndian16(0xC000) + bigEndian16(kLoad) + bigEndian16(play);
  out += bigEndian16(kLoad) + bigEndian16(static_cast<uint16_t>(code.size())) + ayPointer(kAyBlockBytesPointer, kCode) +
         bigEndian16(0);  // no further block
  return out + code + song + '\0' + author + '\0' + '\0';
}

std::string toneHes(const std::string& game, const std::string& author, AfterTheTone after) {
  // The I/O page at $0000, RAM at $2000, the file's data at $4000; its code after the texts.
  constexpr uint16_t kCode = 0x4080;
  std::string code;
  const auto store = [&](uint8_t value, uint16_t address) {
    code += bytes({0xA9, value, 0x8D, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
  };
  store(0, 0x0800);     // the first channel
  store(0xFF, 0x0801);  // full main volume on both sides
  store(0, 0x0804);     // off, so that the wave can be written
  for (int i = 0; i < 32; ++i) store(i < 16 ? 0x1F : 0x00, 0x0806);
  store(254, 0x0802);   // the period: the clock / 32 / 254 Hz
  store(0, 0x0803);
  store(0xFF, 0x0805);  // full volume on both sides
  store(0x9F, 0x0804);  // on, at full volume
  // RTS, or JMP past the data to $FF00: libgme fills it with $FF, a branch on a clear bit, not
  // taken, up to $FFFF.
  code += after == AfterTheTone::Returns ? bytes({0x60}) : bytes({0x4C, 0x00, 0xFF});
  const std::string data = std::string(0x20, '\0') + field(game, 0x20) + field(author, 0x20) + field("", 0x20) + code;
  return "HESM" + bytes({0, 0}) + le16(kCode) + bytes({0xFF, 0xF8, 0, 0, 0, 0, 0, 0}) + "DATA" +
         le32(static_cast<uint32_t>(data.size())) + le32(0) + le32(0) + data;
}

std::string toneSpc(const std::string& song, const std::string& game, const std::string& author,
                    const SpcLength& length) {
  constexpr uint16_t kCode = 0x0400, kDirectory = 0x0200, kSample = 0x0300;
  std::string header = std::string("SNES-SPC700 Sound File Data v0.30\x1A\x1A", 35) + bytes({0x1A, 30}) + le16(kCode) +
                       bytes({0, 0, 0, 0, 0xEF, 0, 0}) + field(song, 32) + field(game, 32) + field("", 16) +
                       field("", 32) + field("", 11);
  const auto digits = [](int value, std::size_t size) {
    std::string out = value > 0 ? std::to_string(value) : "";
    out.resize(size, '\0');
    return out;
  };
  if (length.asText) {
    header += digits(length.seconds, 3) + digits(length.fadeMs, 5) + field(author, 32);
  } else {
    header += le32(static_cast<uint32_t>(length.seconds)).substr(0, 3) + le32(static_cast<uint32_t>(length.fadeMs)) +
              field(author, 32);
  }
  header.resize(0x100, '\0');
  std::string ram(0x10000, '\0');
  // MOV $F2,#$4C; MOV $F3,#$01 (key on the first voice); BRA to itself.
  ram.replace(kCode, 8, bytes({0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3, 0x2F, 0xFE}));
  ram.replace(kDirectory, 4, le16(kSample) + le16(kSample));  // the sample's start and loop point
  // Four BRR blocks of 16 points at the largest range: two of +7, two of -7, the last ending
  // the sample and looping it.
  for (int block = 0; block < 4; ++block) {
    ram.replace(kSample + block * 9, 9, bytes({static_cast<uint8_t>(block == 3 ? 0xC3 : 0xC0)}) +
                                            std::string(8, static_cast<char>(block < 2 ? 0x77 : 0x99)));
  }
  ram[0xF0] = 0x0A;  // the test register as the console leaves it
  std::string dsp(0x80, '\0');
  // The first voice: full volume, pitch $0E15 (the sample at 32000 * $0E15 / $1000 Hz), sample
  // 0, a constant full gain; full main volume, no echo; the directory's page.
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x00, 0x7F}, {0x01, 0x7F}, {0x02, 0x15}, {0x03, 0x0E},
                            {0x07, 0x7F}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x6C, 0x20}, {0x5D, kDirectory >> 8}}) {
    dsp[reg] = static_cast<char>(value);
  }
  return header + ram + dsp + std::string(0x80, '\0');
}

}  // namespace audioengine::testing
