/*
 * Checks the small readers that turn playlist attribute text into values: decimal integers,
 * decimal floats, 128-bit hex numbers, byte ranges, and text with its outer blanks cut off. Each
 * number table pairs a text with the value it must give, or with an empty optional where the text
 * as a whole does not have the right form. The number readers refuse a blank before or after the
 * digits, so trimming is a separate step for the caller. The tests share no state and can run in
 * any order.
 */
#include "net/hls_values.h"

#include <gtest/gtest.h>

namespace audioengine::net {
namespace {

// 18446744073709551615 is the largest 64-bit value; one more must give nullopt, not wrap round to
// 0.
TEST(HlsValues, ReadDecimalIntegersUpTo64Bits) {
  const struct {
    const char* text;
    std::optional<uint64_t> number;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"128000", 128000},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hlsDecimalInteger(c.text), c.number);
  }
}

// "1e5", "nan" and "inf" are texts strtod would accept, so a reader built on it has to check the
// characters first. A dot needs a digit on at least one side.
TEST(HlsValues, ReadDecimalFloatsAsDigitsAndOneDot) {
  const struct {
    const char* text;
    std::optional<double> number;
  } cases[] = {
      {"10", 10.0},     {"9.97", 9.97},          {"10.", 10.0},          {".5", 0.5},
      {"0006.000", 6},  {"1e5", std::nullopt},   {"-1", std::nullopt},   {"nan", std::nullopt},
      {"inf", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
      {" 1", std::nullopt},  {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hlsDecimalFloat(c.text), c.number);
  }
}

// Digits fill from the right: the three of "0xAbC" end up as 0x0a, 0xbc in the last two bytes. Too
// many digits fail even when the extra ones are leading zeros.
TEST(HlsValues, ReadHexAs128BitsPaddedOnTheLeft) {
  using Bytes = std::array<uint8_t, 16>;
  const struct {
    const char* text;
    std::optional<Bytes> number;
  } cases[] = {
      {"0x000102030405060708090a0b0c0d0e0f", Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"0XFFEEDDCCBBAA99887766554433221100",
       Bytes{0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}},
      {"0x1", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"0xAbC", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xbc}},
      {"0x0000000000000000000000000000000001", std::nullopt},
      {"0x", std::nullopt},
      {"0xg1", std::nullopt},
      {"0x1 ", std::nullopt},
      {"1234", std::nullopt},
      {"x12", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hlsHex128(c.text), c.number);
  }
}

TEST(HlsValues, ReadByteRangesWithAndWithoutOffset) {
  const struct {
    const char* text;
    bool readable;
    uint64_t length;
    // Empty when the text has no "@", which differs from the written offset 0 of "100@0".
    std::optional<uint64_t> offset;
  } cases[] = {
      {"100", true, 100, std::nullopt},
      {"100@0", true, 100, 0},
      {"75232@752321", true, 75232, 752321},
      {"18446744073709551615@18446744073709551615", true, UINT64_MAX, UINT64_MAX},
      {"100@", false, 0, std::nullopt},
      {"@5", false, 0, std::nullopt},
      {"1@2@3", false, 0, std::nullopt},
      {"a@1", false, 0, std::nullopt},
      {"", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<HlsWrittenByteRange> range = hlsByteRange(c.text);
    ASSERT_EQ(range.has_value(), c.readable);
    if (!c.readable) continue;
    EXPECT_EQ(range->length, c.length);
    EXPECT_EQ(range->offset, c.offset);
  }
}

TEST(HlsValues, TrimOnlySpacesAndTabs) {
  EXPECT_EQ(hlsTrimmedBlanks(" \t a b\t "), "a b");
  // Line ends are not blanks here, so they survive at both ends.
  EXPECT_EQ(hlsTrimmedBlanks("\ra\n"), "\ra\n");
  EXPECT_EQ(hlsTrimmedBlanks("  "), "");
}

}  // namespace
}  // namespace audioengine::net
