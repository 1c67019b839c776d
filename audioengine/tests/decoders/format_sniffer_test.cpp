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
      {"WAV A-law", "sox $IN -t wav -e a-law $OUT", StreamFormat::WavCodec},
      {"WAV IMA ADPCM", "sox $IN -t wav -e ima-adpcm $OUT", StreamFormat::WavCodec},
      {"WAV float", "sox $IN -t wav -e floating-point $OUT", StreamFormat::Wav},
      {"WAV 24-bit extensible", "sox $IN -t wav -b 24 $OUT", StreamFormat::Wav},
      {"M4A", "ffmpeg -v error -y -i $IN -c:a aac -f mp4 $OUT", StreamFormat::Mp4},
      {"ALAC", "ffmpeg -v error -y -i $IN -c:a alac -f mp4 $OUT", StreamFormat::Mp4},
      {"ADTS AAC", "ffmpeg -v error -y -i $IN -c:a aac -f adts $OUT", StreamFormat::Adts},
      {"ADTS AAC behind an ID3v2 tag", "ffmpeg -v error -y -i $IN -c:a aac -f adts -write_id3v2 1 -metadata title=T $OUT",
       StreamFormat::Adts},
      {"WMA", "ffmpeg -v error -y -i $IN -c:a wmav2 -f asf $OUT", StreamFormat::Asf},
      {"AIFF", "sox $IN -t aiff $OUT", StreamFormat::Aiff},
      {"AIFF-C", "sox $IN -t aifc $OUT", StreamFormat::Aiff},
      {"WavPack", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT", StreamFormat::WavPack},
      {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT", StreamFormat::Musepack8},
      {"TTA", "ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT", StreamFormat::Tta},
      {"MP2", "ffmpeg -v error -y -i $IN -c:a mp2 -f mp2 $OUT", StreamFormat::Mp3},
      {"tracker module", "cp " ZVONLET_TEST_MODULES "/test.xm $OUT", StreamFormat::Module},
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
  // Nor is one ADTS header.
  EXPECT_EQ(sniffBytes(std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(100, '\x55')), StreamFormat::Unknown);
}

// Magic alone names a format: the rest of its header is the decoder's to judge.
TEST(FormatSniffer, KnowsTheFormatsThatNameThemselves) {
  const std::string pad(64, '\0');
  const struct {
    std::string bytes;
    StreamFormat expected;
  } cases[] = {
      {std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + pad, StreamFormat::Asf},
      {"MAC " + pad, StreamFormat::Ape},
      {"MP+\x07" + pad, StreamFormat::Musepack7},
      {"MP+\x04" + pad, StreamFormat::Unknown},  // SV4: too old for the decoder
      {"MPCK" + pad, StreamFormat::Musepack8},
      {"TTA1" + pad, StreamFormat::Tta},
      {std::string("DSD \x1C\0\0\0\0\0\0\0", 12) + std::string(16, '\0') + "fmt " + pad, StreamFormat::Dsf},
      {"FRM8" + std::string(8, '\0') + "DSD " + pad, StreamFormat::Dff},
      {"FRM8" + std::string(8, '\0') + "XYZ " + pad, StreamFormat::Unknown},
      {"FORM" + std::string(4, '\0') + "AIFC" + pad, StreamFormat::Aiff},
      {"FORM" + std::string(4, '\0') + "ILBM" + pad, StreamFormat::Unknown},
      {std::string("\0\0\0\x20", 4) + "ftypM4A " + pad, StreamFormat::Mp4},
      // A WAV file whose format chunk comes after another chunk still tells its codec.
      {std::string("RIFF\0\0\0\0WAVEJUNK\x04\0\0\0xxxxfmt \x10\0\0\0\x06\0", 30) + pad, StreamFormat::WavCodec},
      {std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22) + pad, StreamFormat::Wav},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffBytes(c.bytes), c.expected) << c.bytes.substr(0, 16);
}

TEST(FormatSniffer, AStationsContentTypeDecidesOnlyWhenTheBytesDoNot) {
  const std::string garbage(64, 'x');
  EXPECT_EQ(sniffBytes(garbage, "audio/mpeg"), StreamFormat::Mp3);
  EXPECT_EQ(sniffBytes(garbage, "Audio/MPEG; charset=x"), StreamFormat::Mp3);
  EXPECT_EQ(sniffBytes(garbage, "text/html"), StreamFormat::Unknown);
  EXPECT_EQ(sniffBytes("fLaC" + garbage, "audio/mpeg"), StreamFormat::Flac);
  for (const char* aac : {"audio/aac", "audio/aacp", "audio/x-aac"}) EXPECT_EQ(sniffBytes(garbage, aac), StreamFormat::Adts) << aac;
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
