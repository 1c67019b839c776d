#include "base/text_1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <utility>

namespace audioengine {
namespace {

// glibc's CP1251 table is the reference for every character of the Basic Multilingual Plane.
std::string referenceByte(char32_t codePoint) {
  iconv_t cd = iconv_open("CP1251", "UTF-32LE");
  char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                static_cast<char>((codePoint >> 16) & 0xFF), 0};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 4, outLeft = sizeof out;
  const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1) || outPtr - out != 1) return "?";
  return std::string(out, 1);
}

std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6), s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18), s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Text1251, EveryCharacterOfTheBasicPlaneMatchesTheReferenceTable) {
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string expected = c == 0xFEFF ? "" : referenceByte(c);
    ASSERT_EQ(utf8To1251(utf8Of(c)), expected) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

struct Utf8Case {
  const char* what;
  std::string input;
  std::string expected;
  bool valid;
};

TEST(Text1251, MalformedUtf8BecomesQuestionMarksWithoutSwallowingNeighbours) {
  const Utf8Case cases[] = {
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2", true},
      {"lone continuation byte", "a\x80" "b", "a?b", false},
      {"truncated sequence at the end", "ab\xD0", "ab?", false},
      {"lead byte followed by ASCII", "\xE2\x82" "A", "??A", false},
      {"overlong slash", "\xC0\xAF", "??", false},
      {"overlong NUL in three bytes", "\xE0\x80\x80", "???", false},
      {"encoded surrogate", "\xED\xA0\x80", "???", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", false},
      {"invalid lead bytes", "\xF8\xFF\xFE", "???", false},
      {"emoji outside the plane", "x\xF0\x9F\x8E\xB5y", "x?y", true},
      {"byte order mark dropped", "\xEF\xBB\xBFok", "ok", true},
      {"euro and numero sign", "\xE2\x82\xAC\xE2\x84\x96", "\x88\xB9", true},
      {"embedded NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), true},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(utf8To1251(c.input), c.expected) << c.what;
    EXPECT_EQ(isValidUtf8(c.input), c.valid) << c.what;
  }
}

TEST(Text1251, BytesThatAreNotUtf8AreTakenAs1251Already) {
  // "Кино" in UTF-8 is converted; the same word in 1251 passes through unchanged.
  EXPECT_EQ(utf8Or1251To1251("\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"), "\xCA\xE8\xED\xEE");
  EXPECT_EQ(utf8Or1251To1251("\xCA\xE8\xED\xEE"), "\xCA\xE8\xED\xEE");
  // One stray byte makes the whole text 1251: a mix is not split up.
  EXPECT_EQ(utf8Or1251To1251("\xD0\x9A \xE8"), "\xD0\x9A \xE8");
  EXPECT_EQ(utf8Or1251To1251("plain ASCII"), "plain ASCII");
}

TEST(Text1251, Latin1KeepsWhat1251Has) {
  // The copyright and degree signs and guillemets are in both; e-acute is not.
  EXPECT_EQ(latin1To1251("\xA9 1990 \xB0\xAB\xBB caf\xE9"), "\xA9 1990 \xB0\xAB\xBB caf?");
}

TEST(Text1251, Utf16InEitherOrderUpToItsNul) {
  // "Кино" and a character beyond the first plane (a surrogate pair), then a lone half, a NUL
  // and what follows it.
  const std::string littleEndian("\x1A\x04\x38\x04\x3D\x04\x3E\x04\x3D\xD8\x00\xDE\x00\xDC!\x00\x00\x00x\x00", 20);
  EXPECT_EQ(utf16To1251(littleEndian, false), "\xCA\xE8\xED\xEE?\?!");
  std::string bigEndian = littleEndian;
  for (std::size_t i = 0; i < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
  EXPECT_EQ(utf16To1251(bigEndian, true), "\xCA\xE8\xED\xEE?\?!");
  // A byte order mark is dropped; an odd last byte too.
  EXPECT_EQ(utf16To1251(std::string("\xFF\xFEO\x00K\x00!", 7), false), "OK");
}

}  // namespace
}  // namespace audioengine
