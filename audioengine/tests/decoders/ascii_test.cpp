#include "base/ascii.h"

#include <gtest/gtest.h>

namespace audioengine {
namespace {

// 1251 has its own capital and small letters (0xC0 'А', 0xE0 'а'); folding them as ASCII would
// make tag names and header words that differ in them equal.
TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(asciiLower("Content-TYPE: Audio/MPEG"), "content-type: audio/mpeg");
  EXPECT_EQ(asciiUpper("tracknumber=7"), "TRACKNUMBER=7");
  EXPECT_EQ(asciiLower("\xC0\xDF\xA8"), "\xC0\xDF\xA8");
  EXPECT_EQ(asciiUpper("\xE0\xFF\xB8"), "\xE0\xFF\xB8");
  EXPECT_FALSE(equalsIgnoreCase("\xC0", "\xE0"));
  // Neighbours of the letters that differ from them in the case bit only.
  EXPECT_FALSE(equalsIgnoreCase("@[\\]^", "`{|}~"));
  EXPECT_TRUE(equalsIgnoreCase("Icy-MetaInt", "icy-metaint"));
}

TEST(Ascii, StartsWithComparesThePrefixOnly) {
  EXPECT_TRUE(startsWithIgnoreCase("HTTPS://host/", "https://"));
  EXPECT_TRUE(startsWithIgnoreCase("file", ""));
  EXPECT_FALSE(startsWithIgnoreCase("http", "http://"));
  EXPECT_FALSE(startsWithIgnoreCase("ftp://host/", "http://"));
}

}  // namespace
}  // namespace audioengine
