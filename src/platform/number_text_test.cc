// SPDX-License-Identifier: MIT
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace memkite {
namespace {

// Counts and lengths: decimal by default, hex only with its prefix, and the
// limit exact at both ends.
TEST(CountText, DecimalUnlessMarkedHex) {
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t want;
  } cases[] = {
      {"16", 1000, true, 16},
      {"0x10", 1000, true, 16},
      {"$10", 1000, true, 16},
      {"0X1f", 1000, true, 31},
      {"010", 1000, true, 10},  // a leading zero is not octal
      {"0", 1000, true, 0},
      {"1000", 1000, true, 1000},
      {"1001", 1000, false, 0},
      {"$3e8", 1000, true, 1000},
      {"$3e9", 1000, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"99999999999999999999", UINT64_MAX, false, 0},
      {"1f", 1000, false, 0},  // hex digits need the prefix
      {"", 1000, false, 0},
      {"$", 1000, false, 0},
      {"0x", 1000, false, 0},
      {"-1", 1000, false, 0},
      {"+1", 1000, false, 0},
      {" 1", 1000, false, 0},
      {"1 ", 1000, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t got = 12345;
    EXPECT_EQ(ParseCountText(c.text, c.max, &got), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(got, c.ok ? c.want : 12345) << "'" << c.text << "'";
    // Decimal alone: the same, but no hex with a prefix.
    const std::string_view t = c.text;
    const bool hex = t.starts_with("$") || t.starts_with("0x") || t.starts_with("0X");
    got = 12345;
    EXPECT_EQ(ParseDecimalText(c.text, c.max, &got), c.ok && !hex) << "'" << c.text << "'";
    EXPECT_EQ(got, c.ok && !hex ? c.want : 12345) << "'" << c.text << "'";
  }
}

// A printed length typed back as a length is the same number.
TEST(LengthText, TypedBackMeansTheSame) {
  struct Case {
    uint64_t len;
    const char* text;
  } cases[] = {
      {0, "0x0"}, {16, "0x10"}, {100, "0x64"}, {200000, "0x30d40"},
      {0x200000, "0x200000"}, {uint64_t{1} << 32, "0x100000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LengthText(c.len), c.text);
    uint64_t back = 12345;
    ASSERT_TRUE(ParseCountText(LengthText(c.len), UINT64_MAX, &back)) << c.text;
    EXPECT_EQ(back, c.len) << c.text;
  }
}

}  // namespace
}  // namespace memkite
