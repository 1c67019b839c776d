/*
 * Checks which format name sniffFormat gives for the start of a stream. The input is either real
 * encoder output, made by running command-line tools on a short WAV, or a header written by hand.
 * Both go through sniffBytes, which cuts off a leading ID3v2 tag, passes on the window after it
 * along with whether a tag was there and the content type, and turns the result into a string to
 * compare. An empty content type stands for a file, a non-empty one for a station. The tag length
 * that this rests on has a test of its own at the end.
 */
#include "decoders/format_signatures.h"
#include "decoders/stream_formats.h"

#include <gtest/gtest.h>

#include <random>

#include "decoder_test_support.h"

namespace audioengine::testing {
namespace {

// Takes the place of a null result from sniffFormat, so refusals and format names compare alike as
// strings. No format may bear this name.
constexpr const char* kRefused = "(refused)";

// The window is counted from the end of the tag, so a long tag cannot push the audio's own
// signature out of it.
std::string head(const std::string& bytes) {
  const std::size_t tag = id3v2TagLength(bytes);
  // The tag length comes from the header alone and may exceed the bytes at hand: a 10-byte string
  // can claim 267. substr would throw on such a start, so the result is empty instead.
  return tag < bytes.size() ? bytes.substr(tag, kSniffWindow) : std::string();
}

// The name of the format sniffed, or kRefused.
std::string sniffBytes(const std::string& bytes, const std::string& contentType = "") {
  // The tag is already cut off here, so its presence goes along as a flag: it changes the answer
  // for bytes that are otherwise the same, as the NSF cases below show.
  const StreamFormat* format = sniffFormat(head(bytes), id3v2TagLength(bytes) != 0, contentType);
  return format != nullptr ? format->name : kRefused;
}

// One encoder run. The command is shell text and must leave its result at exactly $OUT; tools that
// write under an extension of their own are followed by an mv.
struct EncodedCase {
  const char* what;
  const char* command;  // makes OUT from IN (a short WAV)
  const char* expected;
};

TEST(FormatSniffer, KnowsEachEncodersOutputByContent) {
  // The cases share one output path, so from the second on it already exists: flags such as flac's
  // -f and ffmpeg's -y are needed to overwrite it.
  const EncodedCase cases[] = {
      {"WAV", "cp $IN $OUT", "WAV"},
      {"MP3", "lame --quiet --noreplaygain $IN $OUT", "MPEG audio"},
      {"MP3 behind an ID3v2 tag", "lame --quiet --tt Title --ta Artist --add-id3v2 $IN $OUT", "MPEG audio"},
      {"MP3, MPEG-2 at 22050 Hz", "lame --quiet --resample 22.05 $IN $OUT", "MPEG audio"},
      {"MP3, MPEG-2.5 at 8000 Hz", "lame --quiet --resample 8 $IN $OUT", "MPEG audio"},
      {"FLAC", "flac -s -f $IN -o $OUT", "FLAC"},
      {"Ogg FLAC", "flac -s -f --ogg $IN -o $OUT", "Ogg FLAC"},
      {"Ogg Vorbis", "oggenc -Q $IN -o $OUT", "Ogg Vorbis"},
      {"Ogg Opus", "opusenc --quiet $IN $OUT", "Ogg Opus"},
      {"Ogg Speex", "sox $IN -r 16000 $OUT.wav && speexenc --quiet $OUT.wav $OUT", "Ogg Speex"},
      {"WAV A-law", "sox $IN -t wav -e a-law $OUT", "WAV in another codec"},
      {"WAV IMA ADPCM", "sox $IN -t wav -e ima-adpcm $OUT", "WAV in another codec"},
      {"WAV float", "sox $IN -t wav -e floating-point $OUT", "WAV"},
      {"WAV 24-bit extensible", "sox $IN -t wav -b 24 $OUT", "WAV"},
      {"M4A", "ffmpeg -v error -y -i $IN -c:a aac -f mp4 $OUT", "MP4"},
      {"ALAC", "ffmpeg -v error -y -i $IN -c:a alac -f mp4 $OUT", "MP4"},
      {"ADTS AAC", "ffmpeg -v error -y -i $IN -c:a aac -f adts $OUT", "ADTS"},
      {"ADTS AAC behind an ID3v2 tag", "ffmpeg -v error -y -i $IN -c:a aac -f adts -write_id3v2 1 -metadata title=T $OUT",
       "ADTS"},
      {"MPEG-TS with AAC", "ffmpeg -v error -y -i $IN -c:a aac -f mpegts $OUT", "MPEG-TS"},
      {"MPEG-TS with MP3", "ffmpeg -v error -y -i $IN -c:a libmp3lame -f mpegts $OUT", "MPEG-TS"},
      {"WMA", "ffmpeg -v error -y -i $IN -c:a wmav2 -f asf $OUT", "ASF"},
      {"AIFF", "sox $IN -t aiff $OUT", "AIFF"},
      {"AIFF-C", "sox $IN -t aifc $OUT", "AIFF"},
      {"WavPack", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT", "WavPack"},
      {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT", "Musepack SV8"},
      {"TTA", "ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT", "TTA"},
      {"MP2", "ffmpeg -v error -y -i $IN -c:a mp2 -f mp2 $OUT", "MPEG audio"},
      {"tracker module", "cp " ZVONLET_TEST_MODULES "/test.xm $OUT", "tracker module"},
  };
  TempDir dir;
  const std::string in = dir.path("in.wav"), out = dir.path("out.bin");
  // Half a second of 16-bit stereo, 22050 frames; -R keeps sox's dither the same from run to run.
  ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + in + " synth 0.5 sine 440"));
  for (const EncodedCase& c : cases) {
    // The semicolon matters: as a mere prefix to the command, the assignments would come after the
    // shell had expanded $IN and $OUT in it. A failed command ends the whole test, while a wrong
    // name below lets the other cases go on.
    ASSERT_TRUE(run("IN=" + in + " OUT=" + out + "; " + c.command)) << c.what;
    EXPECT_EQ(sniffBytes(readFile(out)), c.expected) << c.what;
  }
}

TEST(FormatSniffer, RefusesWhatItCannotDecode) {
  // A fixed seed, as random bytes could match a signature by chance; the standard fixes this
  // generator's sequence, so the noise is the same everywhere.
  std::mt19937 random(5);
  std::string noise(kSniffWindow, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  EXPECT_EQ(sniffBytes(noise), kRefused);
  EXPECT_EQ(sniffBytes(""), kRefused);
  EXPECT_EQ(sniffBytes("RIFF\x10\0\0\0AVI LIST"), kRefused);
  // An Ogg stream of another codec (Theora), and a page cut before its first packet.
  EXPECT_EQ(sniffBytes(std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x2A" "\x80theora"), kRefused);
  // The first 26 bytes are the fixed part of the page header, so 0xFF is the segment count: it
  // promises a table of 255 entries, and nothing follows.
  EXPECT_EQ(sniffBytes(std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\xFF"), kRefused);
  // One lone frame header is not enough evidence in a file.
  EXPECT_EQ(sniffBytes(std::string("\xFF\xFB\x90\x64", 4) + std::string(100, '\x55')), kRefused);
  // Nor is one ADTS header.
  EXPECT_EQ(sniffBytes(std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(100, '\x55')), kRefused);
}

// Magic alone names a format: the rest of its header is the decoder's to judge.
TEST(FormatSniffer, KnowsTheFormatsThatNameThemselves) {
  const std::string pad(64, '\0');
  // A literal with a NUL inside needs its length given, since conversion from a plain C string
  // stops at the first NUL.
  const struct {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + pad, "ASF"},
      {"MAC " + pad, "APE"},
      {"MP+\x07" + pad, "Musepack SV7"},
      {"MP+\x04" + pad, kRefused},  // SV4: too old for the decoder
      {"MPCK" + pad, "Musepack SV8"},
      {"TTA1" + pad, "TTA"},
      {std::string("DSD \x1C\0\0\0\0\0\0\0", 12) + std::string(16, '\0') + "fmt " + pad, "DSF"},
      {"FRM8" + std::string(8, '\0') + "DSD " + pad, "DFF"},
      {"FRM8" + std::string(8, '\0') + "XYZ " + pad, kRefused},
      {"FORM" + std::string(4, '\0') + "AIFC" + pad, "AIFF"},
      {"FORM" + std::string(4, '\0') + "ILBM" + pad, kRefused},
      {std::string("\0\0\0\x20", 4) + "ftypM4A " + pad, "MP4"},
      // A WAV file whose format chunk comes after another chunk still tells its codec.
      {std::string("RIFF\0\0\0\0WAVEJUNK\x04\0\0\0xxxxfmt \x10\0\0\0\x06\0", 30) + pad, "WAV in another codec"},
      {std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22) + pad, "WAV"},
      {"Vgm " + pad, "VGM"},
      {"\x1F\x8B\x08" + pad, "VGZ"},
      {"\x1F\x8B\x01" + pad, kRefused},  // no deflate stream: no gzip file at all
      {"NESM\x1A" + pad, "NSF"},
      {"NSFE" + pad, "NSFE"},
      {"SNES-SPC700 Sound File Data" + pad, "SPC"},
      {"GBS\x01" + pad, "GBS"},
      {"GYMX" + pad, "GYM"},
      {"HESM" + pad, "HES"},
      {"KSCC" + pad, "KSS"},
      {"KSSX" + pad, "KSS"},
      {"ZXAYEMUL" + pad, "AY"},
      {"SAP\r\n" + pad, "SAP"},
  };
  // The cases have no label, so a failure shows the first 16 bytes, magic included.
  for (const auto& c : cases) EXPECT_EQ(sniffBytes(c.bytes), c.expected) << c.bytes.substr(0, 16);
}

// A station sends no game music, and a file behind an ID3v2 tag is none.
TEST(FormatSniffer, GameMusicIsAFilesOwn) {
  // The same bytes give "NSF" in the table above, where there is neither a content type nor a tag.
  const std::string nsf = "NESM\x1A" + std::string(64, '\0');
  EXPECT_EQ(sniffBytes(nsf, "audio/x-nsf"), kRefused);
  // What follows an ID3v2 tag is taken for MPEG audio.
  EXPECT_EQ(sniffBytes(std::string("ID3\x03\0\0\0\0\0\0", 10) + nsf), "MPEG audio");
}

TEST(FormatSniffer, AStationsContentTypeDecidesOnlyWhenTheBytesDoNot) {
  const std::string garbage(64, 'x');
  EXPECT_EQ(sniffBytes(garbage, "audio/mpeg"), "MPEG audio");
  // Neither letter case nor parameters after the semicolon count in the match.
  EXPECT_EQ(sniffBytes(garbage, "Audio/MPEG; charset=x"), "MPEG audio");
  EXPECT_EQ(sniffBytes(garbage, "text/html"), kRefused);
  EXPECT_EQ(sniffBytes("fLaC" + garbage, "audio/mpeg"), "FLAC");
  for (const char* aac : {"audio/aac", "audio/aacp", "audio/x-aac"}) EXPECT_EQ(sniffBytes(garbage, aac), "ADTS") << aac;
}

TEST(FormatSniffer, Id3v2TagLengthHonoursFooterAndRejectsNonSynchsafeSizes) {
  // Each size byte carries 7 bits: 2 * 128 + 1 = 257, and the 10 bytes of the header come on top.
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10)), 10u + 257u);
  // Flag 0x10 announces a footer, which adds 10 more bytes that the size field leaves out: 25 in
  // all.
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x10\x00\x00\x00\x05", 10)), 10u + 5u + 10u);
  // A size byte with its top bit set is not synchsafe, so this counts as no tag, length 0.
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00\x00\x00\x80\x00", 10)), 0u);
  // Shorter than the 10-byte header, so there is no size to read.
  EXPECT_EQ(id3v2TagLength(std::string("ID3\x04\x00\x00", 6)), 0u);
  // ID3v2 followed by FLAC: FLAC, not MP3.
  EXPECT_EQ(sniffBytes(std::string("ID3\x03\x00\x00\x00\x00\x00\x04", 10) + std::string(4, '\0') + "fLaC"), "FLAC");
}

}  // namespace
}  // namespace audioengine::testing
