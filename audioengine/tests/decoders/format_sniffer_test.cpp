#include "decoders/format_sniffer.h"

#include <gtest/gtest.h>

#include <random>

#include "decoder_test_support.h"

namespace audioengine::testing {
namespace {

std::string head(const std::string& bytes) {
  const std::size_t tag = id3v2TagLength(bytes);
  return tag < bytes.size() ? bytes.substr(tag, kSniffWindow) : std::string();
}

StreamFormat sniffBytes(const std::string& bytes, const std::string& contentType = "") {
  return sniffFormat(head(bytes), id3v2TagLength(bytes) != 0, contentType);
}

struct EncodedCase {
  const char* what;
  const char* command;  // makes OUT from IN (a short WAV)
  StreamFormat expected;
};

TEST(FormatSniffer, KnowsEachEncodersOutputByContent) {
  const EncodedCase cases[] = {
      {"WAV", "cp $IN $OUT", StreamFormat::Wav},
      {"MP3", "lame --quiet --noreplaygain $IN $OUT", StreamFormat::Mp3},
      {"MP3 behind an ID3v2 tag", "lame --quiet --tt Title --ta Artist --add-id3v2 $IN $OUT", StreamFormat::Mp3},
      {"MP3, MPEG-2 at 22050 Hz", "lame --quiet --resample 22.05 $IN $OUT", StreamFormat::Mp3},
      {"MP3, MPEG-2.5 at 8000 Hz", "lame --quiet --resample 8 $IN $OUT", StreamFormat::Mp3},
      {"FLAC", "flac -s -f $IN -o $OUT", StreamFormat::Flac},
      {"Ogg FLAC", "flac -s -f --ogg $IN -o $OUT", StreamFormat::OggFlac},
      {"Ogg Vorbis", "oggenc -Q $IN -o $OUT", StreamFormat::OggVorbis},
      {"Ogg Opus", "opusenc --quiet $IN $OUT", StreamFormat::OggOpus},
  };
  TempDir dir;
  const std::string in = dir.path("in.wav"), out = dir.path("out.bin");
  ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + in + " synth 0.5 sine 440"));
  for (const EncodedCase& c : cases) {
    ASSERT_TRUE(run("IN=" + in + " OUT=" + out + "; " + c.command)) << c.what;
    EXPECT_EQ(sniffBytes(readFile(out)), c.expected) << c.what;
  }
}

TEST(FormatSniffer, RefusesWhatItCannotDecode) {
  std::mt19937 random(5);
  std::string noise(kSniffWindow, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  EXPECT_EQ(sniffBytes(noise), StreamFormat::Unknown);
  EXPECT_EQ(sniffBytes(""), StreamFormat::Unknown);
  EXPECT_EQ(sniffBytes("RIFF\x10\0\0\0AVI LIST"), StreamFormat::Unknown);
  // An Ogg stream of another codec (Speex), and a page cut before its first packet.
  EXPECT_EQ(sniffBytes(std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x50" "Speex   "), StreamFormat::Unknown);
  EXPECT_EQ(sniffBytes(std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\xFF"), StreamFormat::Unknown);
  // One lone frame header is not enough evidence in a file.
  EXPECT_EQ(sniffBytes(std::string("\xFF\xFB\x90\x64", 4) + std::string(100, '\x55')), StreamFormat::Unknown);
}

TEST(FormatSniffer, AStationsContentTypeDecidesOnlyWhenTheBytesDoNot) {
  const std::string garbage(64, 'x');
  EXPECT_EQ(sniffBytes(garbage, "audio/mpeg"), StreamFormat::Mp3);
  EXPECT_EQ(sniffBytes(garbage, "Audio/MPEG; charset=x"), StreamFormat::Mp3);
  EXPECT_EQ(sniffBytes(garbage, "text/html"), StreamFormat::Unknown);
  EXPECT_EQ(sniffBytes("fLaC" + garbage, "audio/mpeg"), StreamFormat::Flac);
}

TEST(FormatSniffer, Id3v2TagLengthHonoursFooterAndRejectsNonSynchsafeSizes) {
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10)), 10u + 257u);
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x10\x00\x00\x00\x05", 10)), 10u + 5u + 10u);
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00\x00\x00\x80\x00", 10)), 0u);
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00", 6)), 0u);
  // ID3v2 followed by FLAC: FLAC, not MP3.
  EXPECT_EQ(sniffBytes(std::string("ID3\x03\x00\x00\x00\x00\x00\x04", 10) + std::string(4, '\0') + "fLaC"), StreamFormat::Flac);
}

}  // namespace
}  // namespace audioengine::testing
