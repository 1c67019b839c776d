// Tags of each container and text encoding, arriving as 1251 text in the player's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "decoder_test_support.h"
#include "decoders/id3_genres.h"
#include "wav_builder.h"

namespace audioengine::testing {
namespace {

using Frames = std::vector<std::pair<std::string, std::string>>;

// Writes the lowest bytes of value, most significant first. With synchsafe each byte carries 7
// bits and its top bit stays clear, as ID3v2 wants for its sizes. In 4 bytes 257 becomes 00 00 01
// 01 plainly and 00 00 02 01 synchsafe. Bits that do not fit in the given number of bytes are
// dropped.
std::string bigEndian(uint32_t value, int bytes, bool synchsafe) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) {
    const int shift = i * (synchsafe ? 7 : 8);
    out += static_cast<char>((value >> shift) & (synchsafe ? 0x7F : 0xFF));
  }
  return out;
}

// An ID3v2 tag of version 2, 3 or 4 holding frames (id, body) as given.
std::string id3v2(int version, const Frames& frames) {
  std::string body;
  for (const auto& [id, content] : frames) {
    const auto size = static_cast<uint32_t>(content.size());
    // A version 2 frame has a three-letter id and a 3-byte size, with no flags. The body of "Old
    // Title" is 10 bytes with its encoding byte, so its size is written 00 00 0A.
    if (version == 2) {
      body += id + bigEndian(size, 3, false);
    } else {
      // Versions 3 and 4 differ here in the size alone: plain in 3, synchsafe in 4. The two
      // spellings agree below 128 and part from there on, 128 being 00 00 00 80 against 00 00 01
      // 00. The two zero bytes are the frame's flags.
      body += id + bigEndian(size, 4, version == 4) + std::string(2, '\0');
    }
    body += content;
  }
  // The braces build a string of three chars, zeros included: version, revision and flags. The
  // size is synchsafe in each version and leaves out this 10-byte header, so a reader finds the
  // audio at 10 plus the size.
  return "ID3" + std::string{static_cast<char>(version), 0, 0} + bigEndian(static_cast<uint32_t>(body.size()), 4, true) +
         body;
}

// 128 bytes at the end of the file; track set makes it ID3v1.1.
std::string id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre) {
  // Pads with NULs and then cuts to width, so a short text is filled up, a long one truncated, and
  // one of exactly width bytes has no terminator.
  const auto field = [](const std::string& text, std::size_t width) { return (text + std::string(width, '\0')).substr(0, width); };
  // 3 + 30 + 30 + 30 + 4 + 28 + 3 single bytes make 128. The zero in front of the track is what
  // tells ID3v1.1 from a longer comment, which is why the comment gets 28 bytes and not 30. The
  // tests pass track 0 for none.
  return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 28) +
         '\0' + static_cast<char>(track) + static_cast<char>(genre);
}

// One item of an APEv2 tag. The value may hold several texts with a NUL between them; the key may
// not contain a NUL, since apev2 ends it with one.
struct ApeItem {
  std::string key;
  std::string value;
  uint32_t flags = 0;  // 0 text, 2 binary
};

// An APEv2 tag, with its header as taggers write it, or its footer alone; itemsClaimed, when set,
// stands for the footer's count of items.
std::string apev2(const std::vector<ApeItem>& items, bool withHeader, std::optional<uint32_t> itemsClaimed = std::nullopt) {
  std::string body;
  for (const ApeItem& item : items) {
    // The size counts the value alone. The key has no length of its own and is ended by the NUL,
    // after which the value starts at once, without a terminator.
    body += le32(static_cast<uint32_t>(item.value.size())) + le32(item.flags) + item.key + '\0' + item.value;
  }
  // Builds the 32-byte block that serves as header and as footer: 8 bytes of signature, four
  // 32-bit numbers, 8 reserved bytes. The size in it covers the items and the footer but not the
  // header, so a 20-byte body gives 52 with or without a header.
  const auto part = [&](uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(static_cast<uint32_t>(body.size() + 32)) +
           le32(itemsClaimed.value_or(static_cast<uint32_t>(items.size()))) + le32(flags) + std::string(8, '\0');
  };
  // Bit 31 says that the tag has a header and is set in both blocks; bit 29 marks the block that
  // is the header itself. A tag with its footer alone has neither, so a reader must not look for
  // 32 more bytes in front of the items.
  constexpr uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
  return withHeader ? part(kHasHeader | kIsHeader) + body + part(kHasHeader) : body + part(0);
}

const std::string kUtf16LeBom("\xFF\xFE", 2), kUtf16BeBom("\xFE\xFF", 2);
// Gives the text's code units low byte first, without a byte order mark or terminator; callers add
// those where the frame's encoding asks for them.
std::string utf16le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}
// As utf16le, but high byte first. ID3v2.4's encoding 2 takes this form without a mark, while
// encoding 1 needs kUtf16BeBom in front.
std::string utf16be(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}
// A string holding one NUL byte. A literal "\0" would add nothing when appended, as it ends at its
// first character. UTF-16 fields need two of these as their terminator.
const std::string kNul(1, '\0');

// 1251 spellings of the Cyrillic texts used below.
const std::string kGruppaKrovi1251 = "\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8";  // Группа крови
const std::string kKino1251 = "\xCA\xE8\xED\xEE";                                        // Кино
const std::string kZvezda1251 = "\xC7\xE2\xE5\xE7\xE4\xE0";                              // Звезда
const std::string kZvezdaUtf8 = "\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0";
const std::string kKinoUtf8 = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE";

// Fixture whose source sound and plain MP3 are made once for the whole suite and then only read by
// the tests. encodeWith writes each result over the last one in the same file, but hands it back
// as a string, so earlier results stay valid.
class Tags : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Half a second in stereo: 0.5 * 44100 * 2 = 44100 samples. The length matters beyond the
    // audio, since lame records it in a tag that a test expects.
    ASSERT_TRUE(run("sox -R -n -r 44100 -c 2 -b 16 " + dir_->path("in.wav") + " synth 0.5 sine 440"));
    ASSERT_TRUE(run("lame --quiet " + dir_->path("in.wav") + " " + dir_->path("plain.mp3")));
    plainMp3_ = new std::string(readFile(dir_->path("plain.mp3")));
  }
  static void TearDownTestSuite() {
    // If the set-up stopped before the MP3 was read, this pointer is still null, and deleting null
    // does nothing.
    delete plainMp3_;
    delete dir_;
  }
  // Opens bytes under the name "fallback", which comes back as the title where a file has none.
  // EXPECT is used because ASSERT cannot return from a function with a result; a file that does
  // not open yields an empty list, so the caller's comparison fails too and nothing null is
  // dereferenced.
  static std::vector<TagRecord> tagsOfBytes(const std::string& bytes, Delivery delivery) {
    Opened opened = openBytes(bytes, delivery, "fallback");
    EXPECT_NE(opened.source, nullptr);
    return opened.source ? tagsOf(*opened.tags) : std::vector<TagRecord>{};
  }
  // Runs an encoder with a UTF-8 locale, so that it takes its arguments as UTF-8.
  static std::string encodeWith(const std::string& command) {
    const std::string out = dir_->path("tagged");
    // The commands name their files as $IN and $OUT, which the shell fills in from this export.
    // The semicolon makes the status that of the command and not of the export.
    EXPECT_TRUE(run("export LC_ALL=C.UTF-8 IN=" + dir_->path("in.wav") + " OUT=" + out + "; " + command)) << command;
    return readFile(out);
  }

  static TempDir* dir_;
  static std::string* plainMp3_;
};
TempDir* Tags::dir_ = nullptr;
std::string* Tags::plainMp3_ = nullptr;

// A tag to put in front of the plain MP3, and the records it should give. The comparison is of
// whole lists, so order, type and absence of further records count as well.
struct Id3v2Case {
  const char* what;
  std::string tag;
  std::vector<TagRecord> expected;
};

TEST_F(Tags, Id3v2InEachVersionAndEncoding) {
  constexpr TagType v2 = TagType::Id3v2;
  // Each body starts with its encoding: 0 Latin-1, 1 UTF-16 with a mark, 2 UTF-16BE, 3 UTF-8. A
  // body starting with 0 needs its length spelled out, 5 for the zero and "1988", or the string
  // would end at once. Literals are split after an escape so that following letters such as the C
  // of "Caf" are not read as hex digits. The é has no place in 1251 and arrives as a question
  // mark.
  const Id3v2Case cases[] = {
      {"ID3v2.3 in UTF-16 with either byte order mark",
       id3v2(3, {{"TPE2", "\x01" + kUtf16LeBom + utf16le(u"Band")},
                 {"TIT2", "\x01" + kUtf16LeBom + utf16le(u"Группа крови")},
                 {"TPE1", "\x01" + kUtf16BeBom + utf16be(u"Кино")},
                 {"TALB", std::string("\x00" "Caf\xE9", 5)},
                 {"TYER", std::string("\x00" "1988", 5)},
                 {"TCON", std::string("\x00" "(17)", 5)},
                 {"TRCK", std::string("\x00" "3/10", 5)},
                 {"COMM", "\x01" "rus" + kUtf16LeBom + kNul + kNul + kUtf16LeBom + utf16le(u"№ 1")},
                 {"TXXX", "\x01" + kUtf16LeBom + utf16le(u"MOOD") + kNul + kNul + kUtf16LeBom + utf16le(u"тихо")}}),
       {{v2, "TITLE", kGruppaKrovi1251}, {v2, "ARTIST", kKino1251}, {v2, "ALBUM", "Caf?"}, {v2, "YEAR", "1988"},
        {v2, "COMMENT", "\xB9 1"}, {v2, "TRACK", "3/10"}, {v2, "GENRE", "Rock"}, {v2, "TPE2", "Band"},
        {v2, "MOOD", "\xF2\xE8\xF5\xEE"}}},
      {"ID3v2.4 in UTF-8 and UTF-16BE",
       id3v2(4, {{"TIT2", "\x03" + kZvezdaUtf8},
                 {"TPE1", "\x02" + utf16be(u"Кино")},
                 {"TDRC", "\x03" "1989"},
                 {"TCON", "\x03" "Post-Punk"}}),
       {{v2, "TITLE", kZvezda1251}, {v2, "ARTIST", kKino1251}, {v2, "YEAR", "1989"}, {v2, "GENRE", "Post-Punk"}}},
      {"ID3v2.2 with three-letter frames",
       id3v2(2, {{"TT2", std::string("\x00" "Old Title", 10)}, {"TP1", std::string("\x00" "Old Artist", 11)},
                 {"TCO", std::string("\x00" "(8)", 4)}}),
       {{v2, "TITLE", "Old Title"}, {v2, "ARTIST", "Old Artist"}, {v2, "GENRE", "Jazz"}}},
      {"ID3v2.3 without an artist: the artist stays in its place, empty",
       id3v2(3, {{"TALB", std::string("\x00" "Album", 6)}, {"TIT2", std::string("\x00" "Song", 5)}}),
       {{v2, "TITLE", "Song"}, {TagType::Unknown, "ARTIST", ""}, {v2, "ALBUM", "Album"}}},
  };
  // The tag is at the front, where a stream carries it too, so both deliveries must give the same
  // records.
  for (const Id3v2Case& c : cases) {
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      EXPECT_EQ(tagsOfBytes(c.tag + *plainMp3_, delivery), c.expected) << c.what;
    }
  }
}

TEST_F(Tags, OnlyTheFirstOfTwoId3v2TagsCounts) {
  // As some taggers leave a file: their own tag written in front of the one already there.
  constexpr TagType v2 = TagType::Id3v2;
  const std::string first = id3v2(3, {{"TIT2", std::string("\x00" "First Title", 12)},
                                      {"TPE1", std::string("\x00" "First Artist", 13)}});
  // The album is in this tag alone. Its absence from the expected list shows that the second tag
  // does not even fill in what the first one lacks.
  const std::string second = id3v2(4, {{"TIT2", "\x03" "Second Title"},
                                       {"TPE1", "\x03" "Second Artist"},
                                       {"TALB", "\x03" "Second Album"}});
  for (Delivery delivery : {Delivery::File, Delivery::Network}) {
    Opened opened = openBytes(first + second + *plainMp3_, delivery);
    ASSERT_NE(opened.source, nullptr);
    EXPECT_EQ(tagsOf(*opened.tags),
              (std::vector<TagRecord>{{v2, "TITLE", "First Title"}, {v2, "ARTIST", "First Artist"}}));
    // The second tag is skipped, not played: all of the audio is there.
    EXPECT_EQ(countSamples(*opened.source), countSamples(*openBytes(*plainMp3_, delivery).source));
  }
}

TEST_F(Tags, Id3v1TextIs1251OrUtf8AndFillsInWhatId3v2Lacks) {
  constexpr TagType v1 = TagType::Id3v1, v2 = TagType::Id3v2;
  // The title is in 1251 and the artist in UTF-8 within one tag, so the encoding has to be settled
  // field by field. Genre 17 comes out by its name, Rock.
  const std::string tag1 = id3v1(kGruppaKrovi1251, kKinoUtf8, "Album", "1988", "comment", 5, 17);
  EXPECT_EQ(tagsOfBytes(*plainMp3_ + tag1, Delivery::File),
            (std::vector<TagRecord>{{v1, "TITLE", kGruppaKrovi1251}, {v1, "ARTIST", kKino1251}, {v1, "ALBUM", "Album"},
                                    {v1, "YEAR", "1988"}, {v1, "COMMENT", "comment"}, {v1, "TRACK", "5"},
                                    {v1, "GENRE", "Rock"}}));
  // Both tags: ID3v2's fields win, ID3v1 adds the rest; genre 255 means none.
  const std::string tag2 = id3v2(3, {{"TIT2", std::string("\x00" "Long Title", 11)}});
  EXPECT_EQ(tagsOfBytes(tag2 + *plainMp3_ + id3v1("Short", "Band", "", "", "", 0, 255), Delivery::File),
            (std::vector<TagRecord>{{v2, "TITLE", "Long Title"}, {v1, "ARTIST", "Band"}}));
}

TEST_F(Tags, WhatTheEncodersWriteArrivesIn1251) {
  // "Группа крови" by "Кино", as each tool writes it.
  constexpr TagType v2 = TagType::Id3v2, vc = TagType::VorbisComment;
  // The names differ from those expected below: DATE arrives as YEAR, TRACKNUMBER as TRACK,
  // DESCRIPTION as COMMENT, while MOOD keeps its own. DESCRIPTION is written after GENRE but
  // expected before TRACK, so the order is checked as well.
  const char* comments[] = {"TITLE=Группа крови", "ARTIST=Кино",       "ALBUM=Звезда", "DATE=1988",
                            "TRACKNUMBER=1",     "GENRE=Rock",        "DESCRIPTION=№ 1", "MOOD=тихо"};
  // Repeats the encoder's flag before each comment, as in " -c 'TITLE=Группа крови' -c
  // 'ARTIST=Кино'". The single quotes keep a text with a space in one argument.
  const auto options = [&](const std::string& flag) {
    std::string out;
    for (const char* comment : comments) out += " " + flag + " '" + comment + "'";
    return out;
  };
  const std::vector<TagRecord> vorbis = {
      {vc, "TITLE", kGruppaKrovi1251}, {vc, "ARTIST", kKino1251}, {vc, "ALBUM", kZvezda1251}, {vc, "YEAR", "1988"},
      {vc, "COMMENT", "\xB9 1"},       {vc, "TRACK", "1"},        {vc, "GENRE", "Rock"},      {vc, "MOOD", "\xF2\xE8\xF5\xEE"}};
  struct Case {
    const char* what;
    std::string command;
    std::vector<TagRecord> expected;
  };
  // The TLEN of 500 is lame's own addition, the half second of in.wav in milliseconds. speexenc
  // gets a copy resampled to 16000 Hz, written beside the output.
  const Case cases[] = {
      {"lame, ID3v2 in UTF-16",
       "lame --quiet --id3v2-only --id3v2-utf16 --tt 'Группа крови' --ta 'Кино' --tl 'Звезда' --ty 1988 --tn 1 "
       "--tg Rock $IN $OUT",
       {{v2, "TITLE", kGruppaKrovi1251}, {v2, "ARTIST", kKino1251}, {v2, "ALBUM", kZvezda1251}, {v2, "YEAR", "1988"},
        {v2, "TRACK", "1"}, {v2, "GENRE", "Rock"}, {v2, "TLEN", "500"}}},
      {"oggenc", "oggenc -Q" + options("-c") + " $IN -o $OUT", vorbis},
      {"flac", "flac -s -f" + options("-T") + " $IN -o $OUT", vorbis},
      {"flac in Ogg", "flac -s -f --ogg" + options("-T") + " $IN -o $OUT", vorbis},
      {"opusenc", "opusenc --quiet" + options("--comment") + " $IN $OUT", vorbis},
      {"speexenc", "sox $IN -r 16000 $OUT.wav && speexenc --quiet" + options("--comment") + " $OUT.wav $OUT", vorbis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withoutEncoderTags(tagsOfBytes(encodeWith(c.command), Delivery::File)), c.expected) << c.what;
  }
}

TEST_F(Tags, ContainersReadThroughFfmpegArriveIn1251) {
  constexpr TagType un = TagType::Unknown;
  const std::string ffmpegTags =
      " -metadata 'title=Группа крови' -metadata artist=Кино -metadata album=Звезда -metadata date=1988"
      " -metadata track=1 -metadata genre=Rock -metadata 'comment=№ 1'";
  const std::vector<TagRecord> all = {
      {un, "TITLE", kGruppaKrovi1251}, {un, "ARTIST", kKino1251}, {un, "ALBUM", kZvezda1251}, {un, "YEAR", "1988"},
      {un, "COMMENT", "\xB9 1"},       {un, "TRACK", "1"},        {un, "GENRE", "Rock"}};
  const std::string apeTags = " -w 'Title=Группа крови' -w Artist=Кино -w Album=Звезда -w Year=1988 -w Track=1"
                              " -w Genre=Rock -w 'Comment=№ 1'";
  struct Case {
    const char* what;
    std::string command;
    std::vector<TagRecord> expected;
  };
  // The output file has no extension, so ffmpeg is told the container with -f. wavpack and mpcenc
  // write to a name with their extension, and mv brings the result to where encodeWith reads it;
  // && lets a failed encoder fail the whole command.
  const Case cases[] = {
      {"MP4 atoms", "ffmpeg -v error -y -i $IN -c:a aac -f mp4" + ffmpegTags + " $OUT", all},
      {"ASF attributes", "ffmpeg -v error -y -i $IN -c:a wmav2 -f asf" + ffmpegTags + " $OUT", all},
      {"AIFF's ID3 chunk", "ffmpeg -v error -y -i $IN -f aiff -write_id3v2 1" + ffmpegTags + " $OUT", all},
      // The name and author chunks, without an ID3 chunk.
      {"AIFF's name and author chunks", "ffmpeg -v error -y -i $IN -f aiff -metadata 'title=Группа крови' -metadata author=Кино $OUT",
       {{un, "TITLE", kGruppaKrovi1251}, {un, "ARTIST", kKino1251}}},
      {"APEv2 in WavPack", "wavpack -q -y" + apeTags + " $IN -o $OUT.wv && mv $OUT.wv $OUT", all},
      {"APEv2 in Musepack", "mpcenc --silent --overwrite --tag 'Title=Группа крови' --tag Artist=Кино --tag Album=Звезда"
       " --tag Year=1988 --tag Track=1 --tag Genre=Rock --tag 'Comment=№ 1' $IN $OUT.mpc && mv $OUT.mpc $OUT", all},
      {"APEv2 in TTA", "ffmpeg -v error -y -i $IN -c:a tta -f tta" + ffmpegTags + " $OUT", all},
      // No title: the file name stands in, and the artist is there, empty, for the title line.
      {"M4A without tags", "ffmpeg -v error -y -i $IN -c:a aac -f mp4 -map_metadata -1 -fflags +bitexact $OUT",
       {{un, "TITLE", "fallback"}, {un, "ARTIST", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withoutEncoderTags(tagsOfBytes(encodeWith(c.command), Delivery::File)), c.expected) << c.what;
  }
}

// Taggers append APEv2, ID3v1 or both to files of any format; they are read where the format's
// own reader found no tags.
TEST_F(Tags, ApeAndId3v1TagsAtTheEndOfAnyFileAreReadWhenItHasNoOthers) {
  constexpr TagType un = TagType::Unknown, v1 = TagType::Id3v1;
  // Besides the title it holds a binary cover, 13 bytes with a NUL inside, that must not show up
  // as a tag, and an artist of two values, of which the first is expected.
  const std::string ape = apev2({{"Title", "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 \xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8"},
                                 {"Cover Art (Front)", std::string("front.jpg\0\xFF\xD8\xFF", 13), 2},
                                 {"Artist", kKinoUtf8 + kNul + "second artist"}},
                                true);
  // Title and artist clash with those of the APEv2 tag and must lose to them; album, year and
  // genre are here alone and must be added. The empty comment and track 0 give no records.
  const std::string tag1 = id3v1("Short", "Band", kZvezda1251, "1988", "", 0, 17);
  const std::vector<TagRecord> both = {{un, "TITLE", kGruppaKrovi1251}, {un, "ARTIST", kKino1251},
                                       {v1, "ALBUM", kZvezda1251},      {v1, "YEAR", "1988"},
                                       {v1, "GENRE", "Rock"}};
  const std::vector<TagRecord> id3v1Alone = {{v1, "TITLE", "Short"}, {v1, "ARTIST", "Band"}, {v1, "ALBUM", kZvezda1251},
                                             {v1, "YEAR", "1988"},   {v1, "GENRE", "Rock"}};
  // The loop below compares a case's command with this string to leave out the stream check, so
  // Musepack cases must use this variable.
  const std::string mpc = "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT";
  const std::string wavPack = "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT";
  struct Case {
    const char* what;
    std::string command;
    std::string appended;
    std::vector<TagRecord> expected;
  };
  // ID3v1 is by definition the last 128 bytes, so an APEv2 tag before it ends 128 bytes from the
  // end of the file. Keys count in any case, "TITLE" and "year" included. A count of items that is
  // too high still gives the one item present, while a size beyond the file discards the APEv2 tag
  // and leaves ID3v1 to be read.
  const Case cases[] = {
      // FFmpeg looks for APEv2 only at the very end of a Musepack file.
      {"Musepack SV8, APEv2 then ID3v1", mpc, ape + tag1, both},
      {"Musepack SV8, APEv2 footer alone", mpc, apev2({{"TITLE", "Song"}, {"year", "2001"}}, false),
       {{un, "TITLE", "Song"}, {un, "ARTIST", ""}, {un, "YEAR", "2001"}}},
      {"WAV, ID3v1 alone", "cp $IN $OUT", tag1, id3v1Alone},
      {"WAV in A-law, APEv2 then ID3v1", "sox $IN -t wav -e a-law $OUT", ape + tag1, both},
      {"FLAC, APEv2 then ID3v1", "flac -s -f $IN -o $OUT", ape + tag1, both},
      // FFmpeg's WavPack reader would find this tag itself; the engine reads it as for the rest.
      {"WavPack, APEv2 alone", wavPack, ape, {{un, "TITLE", kGruppaKrovi1251}, {un, "ARTIST", kKino1251}}},
      // A footer that claims more items than there are, or a tag larger than the file.
      {"Musepack SV8, APEv2 claiming too many items", mpc, apev2({{"Title", "Song"}}, false, 0xFFFFFFFF) + tag1,
       {{un, "TITLE", "Song"}, {v1, "ARTIST", "Band"}, {v1, "ALBUM", kZvezda1251}, {v1, "YEAR", "1988"}, {v1, "GENRE", "Rock"}}},
      {"WAV, APEv2 larger than the file", "cp $IN $OUT",
       "APETAGEX" + le32(2000) + le32(0x7FFFFFFF) + le32(1) + le32(0) + std::string(8, '\0') + tag1, id3v1Alone},
  };
  for (const Case& c : cases) {
    const std::string file = encodeWith(c.command) + c.appended;
    SCOPED_TRACE(c.what);
    EXPECT_EQ(withoutEncoderTags(tagsOfBytes(file, Delivery::File)), c.expected);
    // A station's stream cannot be read from its end: it has only what it sends first. (FFmpeg's
    // Musepack reader needs to seek, so only the rest open as streams.)
    if (c.command == mpc) continue;
    Opened streamed = openBytes(file, Delivery::Network);
    ASSERT_NE(streamed.source, nullptr);
    const std::vector<TagRecord> streamedTags = tagsOf(*streamed.tags);
    EXPECT_TRUE(std::none_of(streamedTags.begin(), streamedTags.end(), [](const TagRecord& tag) { return tag.type == TagType::Id3v1; }));
  }
}

// FFmpeg's readers of these formats read a trailing ID3v1 tag themselves, as Latin-1; its title is
// shown in 1251 as for MPEG audio, with an APEv2 tag before it and an ID3v2 tag at the start as
// for any format.
TEST_F(Tags, EndOfFileTagsOfFormatsWhoseFfmpegReadersReadThemArrive1251) {
  constexpr TagType un = TagType::Unknown, v1 = TagType::Id3v1;
  const std::string tag1 = id3v1(kGruppaKrovi1251, kKino1251, kZvezda1251, "1988", "", 0, 17);
  const std::vector<TagRecord> id3v1Alone = {{v1, "TITLE", kGruppaKrovi1251}, {v1, "ARTIST", kKino1251},
                                             {v1, "ALBUM", kZvezda1251},      {v1, "YEAR", "1988"},
                                             {v1, "GENRE", "Rock"}};
  const std::string ape = apev2({{"Title", "Song"}}, true);
  const std::vector<TagRecord> apeThenId3v1 = {{un, "TITLE", "Song"},          {v1, "ARTIST", kKino1251},
                                               {v1, "ALBUM", kZvezda1251},     {v1, "YEAR", "1988"},
                                               {v1, "GENRE", "Rock"}};
  const std::string adts = "ffmpeg -v error -y -i $IN -c:a aac -b:a 64k -f adts $OUT";
  // Each case is put together as prepended, encoded audio, appended. The plain file it is measured
  // against keeps the prepended part, so a difference in length can come only from the tags at the
  // end.
  const struct {
    const char* what;
    std::string command;
    std::string prepended, appended;
    std::vector<TagRecord> expected;
  } cases[] = {
      {"ADTS", adts, "", tag1, id3v1Alone},
      {"WavPack", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT", "", tag1, id3v1Alone},
      {"WavPack lossy", "wavpack -q -y -b256 $IN -o $OUT.wv && mv $OUT.wv $OUT", "", tag1, id3v1Alone},
      {"TTA", "ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT", "", tag1, id3v1Alone},
      {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT", "", tag1, id3v1Alone},
      {"ADTS, APEv2 then ID3v1", adts, "", ape + tag1, apeThenId3v1},
      {"TTA, APEv2 then ID3v1", "ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT", "", ape + tag1, apeThenId3v1},
      {"WavPack, APEv2 then ID3v1", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT", "", ape + tag1, apeThenId3v1},
      {"ADTS, ID3v2 at the start and ID3v1 at the end", adts, id3v2(3, {{"TIT2", std::string("\x00" "Song", 5)}}),
       tag1,
       {{un, "TITLE", "Song"}, {v1, "ARTIST", kKino1251}, {v1, "ALBUM", kZvezda1251}, {v1, "YEAR", "1988"},
        {v1, "GENRE", "Rock"}}},
  };
  for (const auto& c : cases) {
    const std::string audio = encodeWith(c.command);
    const std::string file = c.prepended + audio + c.appended;
    SCOPED_TRACE(c.what);
    Opened tagged = openBytes(file, Delivery::File);
    ASSERT_NE(tagged.source, nullptr);
    EXPECT_EQ(withoutEncoderTags(tagsOf(*tagged.tags)), c.expected);
    // The tags are not taken for audio: the file plays as it does without them.
    Opened plain = openBytes(c.prepended + audio, Delivery::File);
    ASSERT_NE(plain.source, nullptr);
    EXPECT_EQ(countSamples(*tagged.source), countSamples(*plain.source));
  }
  // A footer whose tag, header included, would start before the file cuts nothing off the audio.
  const std::string audio = encodeWith("ffmpeg -v error -y -i $IN -c:a tta -f tta $OUT");
  // With N bytes of audio the footer ends at N + 32 and claims N + 22, so items and footer would
  // start at byte 10. The header flag set below asks for 32 bytes more, which puts the start at
  // -22. Without that flag the tag would still lie within the file.
  const uint32_t claimed = static_cast<uint32_t>(audio.size() + 32 - 10);
  const std::string footer = "APETAGEX" + le32(2000) + le32(claimed) + le32(0) + le32(0x80000000) + std::string(8, '\0');
  Opened tagged = openBytes(audio + footer + tag1, Delivery::File);
  ASSERT_NE(tagged.source, nullptr);
  // The bad footer must not hide the ID3v1 tag behind it, which is read as if it stood alone.
  EXPECT_EQ(withoutEncoderTags(tagsOf(*tagged.tags)), id3v1Alone);
  Opened plain = openBytes(audio, Delivery::File);
  ASSERT_NE(plain.source, nullptr);
  EXPECT_EQ(countSamples(*tagged.source), countSamples(*plain.source));
}

// FFmpeg hands RIFF INFO on as the file's bytes: 1251 as Russian writers left it, or UTF-8.
TEST_F(Tags, InfoOfAWavInACodecReadThroughFfmpegArrivesIn1251) {
  const std::string samples(8000, '\xD5');  // A-law silence
  for (const std::string& artist : {kKino1251, kKinoUtf8}) {
    // The title is in 1251 in both rounds and the artist in either encoding, with the same result
    // expected, so one field's encoding must not decide the other's. Format 6 is A-law; 8000 bytes
    // at 8000 Hz are one second. The INFO list comes before the data.
    const std::string file = riff(chunk("fmt ", fmtBody(6, 1, 8000, 8)) +
                                  infoList(chunk("INAM", kGruppaKrovi1251 + '\0') + chunk("IART", artist + '\0')) +
                                  chunk("data", samples));
    EXPECT_EQ(tagsOfBytes(file, Delivery::File),
              (std::vector<TagRecord>{{TagType::Unknown, "TITLE", kGruppaKrovi1251}, {TagType::Unknown, "ARTIST", kKino1251}}));
  }
}

TEST(Id3Genres, NumbersMatchLamesList) {
  // lame prints "NUMBER NAME" for each genre it knows, in alphabetical order.
  TempDir dir;
  ASSERT_TRUE(run("lame --genre-list > " + dir.path("genres") + " 2>&1"));
  std::istringstream lines(readFile(dir.path("genres")));
  // Counts the genres compared, as the loop skips lines without a leading number and would pass
  // without a single check if lame printed its list in another form.
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int number;
    std::string name;
    if (!(fields >> number)) continue;
    // Reads the rest of the line, since a genre's name can contain spaces; std::ws first drops the
    // blanks between number and name.
    std::getline(fields >> std::ws, name);
    EXPECT_EQ(id3GenreName(number), name) << number;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(id3GenreName(255), "");
  // A number stands for its genre in brackets or bare, but text after the brackets wins over it.
  // An unknown number stays as written, and so does a text that merely begins with digits.
  EXPECT_EQ(resolveId3v2Genre("(17)"), "Rock");
  EXPECT_EQ(resolveId3v2Genre("17"), "Rock");
  EXPECT_EQ(resolveId3v2Genre("(17)Rock & Roll"), "Rock & Roll");
  EXPECT_EQ(resolveId3v2Genre("(999)"), "(999)");
  EXPECT_EQ(resolveId3v2Genre("1984 Tribute"), "1984 Tribute");
}

}  // namespace
}  // namespace audioengine::testing
