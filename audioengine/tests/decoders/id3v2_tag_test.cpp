// The title in a station's timed metadata: an ID3v2.3 or v2.4 tag's TIT2 and TPE1 in each text
// encoding, into 1251, and tags that lie about their sizes read no further than they hold.
#include "base/id3v2_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace audioengine {
namespace {

// Seven bits to a byte, the top bit clear: 200 becomes 00 00 01 48, since 1 * 128 + 72 is 200.
std::string syncsafe(std::size_t n) {
  return {static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F), static_cast<char>(n >> 7 & 0x7F),
          static_cast<char>(n & 0x7F)};
}

// An ordinary big-endian number: 200 becomes 00 00 00 C8.
std::string plain(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 8 & 0xFF),
          static_cast<char>(n & 0xFF)};
}

// The size is syncsafe in v2.4 and plain in v2.3, and leaves out the ten header bytes; the two
// zero bytes are the flags. Below 128 both forms are the same bytes.
std::string frame(int version, const std::string& id, const std::string& body) {
  return id + (version == 4 ? syncsafe(body.size()) : plain(body.size())) + std::string(2, '\0') + body;
}

// The tag's own size is syncsafe in both versions and covers the frames without the ten-byte
// header.
std::string tag(int version, const std::string& frames) {
  return "ID3" + std::string{static_cast<char>(version), '\0', '\0'} + syncsafe(frames.size()) + frames;
}

TEST(Id3Title, ReadsTheTitleAndArtistInEachEncoding) {
  // The first byte names the encoding: 1 is UTF-16 with an order mark, here FF FE for
  // little-endian, and 2 is big-endian without one. Both hold the same five Cyrillic letters,
  // expected back as CF E5 F1 ED FF in 1251.
  const std::string utf16le = std::string("\x01\xFF\xFE", 3) + std::string("\x1F\x04\x35\x04\x41\x04\x3D\x04\x4F\x04", 10);
  const std::string utf16be = std::string("\x02", 1) + std::string("\x04\x1F\x04\x35\x04\x41\x04\x3D\x04\x4F", 10);
  const struct {
    const char* name;
    std::string bytes;
    std::string title;
    std::string artist;
  } cases[] = {
      {"v2.3 ISO-8859-1", tag(3, frame(3, "TIT2", std::string("\0Song", 5)) + frame(3, "TPE1", std::string("\0Band", 5))),
       "Song", "Band"},
      {"v2.4 UTF-8", tag(4, frame(4, "TPE1", "\x03\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F") + frame(4, "TIT2", "\x03Live")),
       "Live", "\xCF\xE5\xF1\xED\xFF"},
      {"v2.4 UTF-16 with its order mark", tag(4, frame(4, "TIT2", utf16le)), "\xCF\xE5\xF1\xED\xFF", ""},
      {"v2.4 UTF-16BE", tag(4, frame(4, "TPE1", utf16be)), "", "\xCF\xE5\xF1\xED\xFF"},
      {"beside a timestamp", tag(4, frame(4, "PRIV", std::string("owner\0\0\0\0\0\0\0\0\0", 14)) +
                                        frame(4, "TIT2", std::string("\0News\0", 6))),
       "News", ""},
  };
  // The timestamp case puts a PRIV frame ahead of TIT2 and a zero after the text, so the reader
  // must step over a frame by its size and drop the terminator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Id3Title> read = readId3Title(c.bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, c.title);
    EXPECT_EQ(read->artist, c.artist);
  }
  // The artist goes first, and the separator appears only when both parts are there.
  EXPECT_EQ(streamTitleOf({"Song", "Band"}), "Band - Song");
  EXPECT_EQ(streamTitleOf({"Song", ""}), "Song");
  EXPECT_EQ(streamTitleOf({"", "Band"}), "Band");
}

TEST(Id3Title, RefusesWhatHoldsNoTitleAndReadsNoFurtherThanTheBytes) {
  const std::string title = tag(4, frame(4, "TIT2", "\x03Song"));
  std::string frameTooLong = title;
  // Offset 14 is the top byte of the frame's size: ten bytes of tag header, then four of frame id.
  frameTooLong[14] = 0x7F;  // the frame claims far more than the tag holds
  std::string tagTooLong = title;
  // Offset 6 is the top byte of the tag's size, after "ID3", two version bytes and the flags.
  tagTooLong[6] = 0x7F;  // the tag claims 256 MiB
  EXPECT_FALSE(readId3Title("").has_value());
  EXPECT_FALSE(readId3Title("ID3").has_value());
  EXPECT_FALSE(readId3Title("not a tag at all").has_value());
  EXPECT_FALSE(readId3Title(tag(4, frame(4, "PRIV", "owner"))).has_value());
  EXPECT_FALSE(readId3Title(tag(2, frame(4, "TIT2", "\x03Song"))).has_value()) << "v2.2 names frames otherwise";
  // Both sizes still promise the whole text, but its last two bytes are gone, so "So" is what
  // remains.
  const std::optional<Id3Title> truncated = readId3Title(title.substr(0, title.size() - 2));
  ASSERT_TRUE(truncated.has_value());
  EXPECT_EQ(truncated->title, "So");
  // Only the sizes lie; the text is complete and ends with the bytes, so stopping there gives the
  // full title.
  for (const std::string& lying : {frameTooLong, tagTooLong}) {
    const std::optional<Id3Title> read = readId3Title(lying);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, "Song");
  }
}

}  // namespace
}  // namespace audioengine
