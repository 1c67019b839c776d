/*
 * Checks how an HLS attribute list is parsed from text and then asked for values. Parsing gives
 * either a whole list or nothing, and values are read through getters for one written form, so
 * asking in the wrong form gives nullopt and not converted text. The cases go from well-formed
 * lists through lenient ones to refused ones and the limit on the number of attributes.
 */
#include "net/hls_attributes.h"

#include <gtest/gtest.h>

#include <string>

namespace audioengine::net {
namespace {

TEST(HlsAttributeList, ReadsQuotedStringsWithCommasBesideEveryUnquotedForm) {
  const std::optional<HlsAttributeList> list = HlsAttributeList::parse(
      R"(BANDWIDTH=128000,CODECS="mp4a.40.2,avc1.4d401e",RESOLUTION=1280x720,IV=0x1A2b,FRAME-RATE=29.97,)"
      R"(DEFAULT=YES,AUTOSELECT=NO,NAME="Radio, live = on",EMPTY="")");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->decimalInteger("BANDWIDTH"), 128000u);
  EXPECT_EQ(list->quotedString("CODECS"), "mp4a.40.2,avc1.4d401e");
  EXPECT_EQ(list->enumeratedString("RESOLUTION"), "1280x720");
  EXPECT_EQ(list->enumeratedString("IV"), "0x1A2b");
  EXPECT_EQ(list->enumeratedString("FRAME-RATE"), "29.97");
  EXPECT_EQ(list->quotedString("NAME"), "Radio, live = on");
  EXPECT_EQ(list->quotedString("EMPTY"), "");
  EXPECT_TRUE(list->yes("DEFAULT"));
  EXPECT_FALSE(list->yes("AUTOSELECT"));
  EXPECT_FALSE(list->yes("NAME"));

  // Asked in another form than written, or not written at all.
  EXPECT_EQ(list->quotedString("BANDWIDTH"), std::nullopt);
  EXPECT_EQ(list->enumeratedString("CODECS"), std::nullopt);
  EXPECT_EQ(list->decimalInteger("RESOLUTION"), std::nullopt);
  EXPECT_EQ(list->decimalInteger("FRAME-RATE"), std::nullopt);
  EXPECT_EQ(list->quotedString("bandwidth"), std::nullopt);
  EXPECT_FALSE(list->has("URI"));
  EXPECT_TRUE(list->has("IV"));

  // A missing attribute gives an empty string here, while one written unquoted gives nullopt, so a
  // caller can tell absent from malformed.
  EXPECT_EQ(list->optionalQuotedString("URI"), "");
  EXPECT_EQ(list->optionalQuotedString("NAME"), "Radio, live = on");
  EXPECT_EQ(list->optionalQuotedString("BANDWIDTH"), std::nullopt);
}

TEST(HlsAttributeList, TakesTheFirstOfANameAndBlanksAroundAttributes) {
  // The second A, with 2, is passed over, C= holds an empty value and the final comma adds
  // nothing.
  const std::optional<HlsAttributeList> list = HlsAttributeList::parse(R"( A=1 , B=" x " ,A=2,C=,)");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->decimalInteger("A"), 1u);
  EXPECT_EQ(list->quotedString("B"), " x ");
  EXPECT_EQ(list->enumeratedString("C"), "");
  EXPECT_TRUE(HlsAttributeList::parse(""));
}

// Gives A0=1,A1=1, and so on; the parser accepts the comma at the end, so it adds no attribute to
// the count.
std::string attributes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "A" + std::to_string(i) + "=1,";
  return text;
}

TEST(HlsAttributeList, RefusesTextThatIsNotOne) {
  const std::string cases[] = {
      "A",         "=1",          "A=1,,B=2", "A =1", "A= 1,B", "A=\"unclosed", "A=\"x\"y", "A=\"x\" y=1",
      "A=x\"y\"",  "A=1 B=2",     "A_B=1",
      attributes(HlsAttributeList::kMaxAttributes + 1),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HlsAttributeList::parse(text));
  }
  const std::optional<HlsAttributeList> most = HlsAttributeList::parse(attributes(HlsAttributeList::kMaxAttributes));
  ASSERT_TRUE(most);
  // Names count from A0, so finding A63 needs a limit of at least 64.
  EXPECT_EQ(most->decimalInteger("A63"), 1u);
}

}  // namespace
}  // namespace audioengine::net
