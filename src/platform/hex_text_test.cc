// SPDX-License-Identifier: MIT
#include "platform/hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace memkite {
namespace {

// Checks the hex helpers against tables of inputs and expected results, and AsciiUpper against all
// 256 byte values. The digit table includes the characters next to each range, such as '/' and ':'
// around the decimal digits, where a comparison off by one would show. Each of its rows goes
// through both digit functions, whose answers differ only for 'A' to 'F'.
TEST(HexTextTest, DigitValuesAndTheCharactersAroundTheirRanges) {
  const struct {
    char c;
    int either_case;
    int lower_only;
  } cases[] = {
      {'0', 0, 0},   {'9', 9, 9},     {'a', 10, 10},  {'f', 15, 15},  {'A', 10, -1},
      {'F', 15, -1}, {'/', -1, -1},   {':', -1, -1},  {'`', -1, -1},  {'g', -1, -1},
      {'@', -1, -1}, {'G', -1, -1},   {'?', -1, -1},  {' ', -1, -1},  {'\0', -1, -1},
      {static_cast<char>(0xE1), -1, -1},  // a byte past ASCII, whatever char's sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexDigitValue(c.c), c.either_case) << "'" << c.c << "'";
    EXPECT_EQ(LowerHexDigitValue(c.c), c.lower_only) << "'" << c.c << "'";
  }
}

TEST(HexTextTest, AsciiUpperChangesOnlyTheLettersAToZ) {
  // An int counter, because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    // 'a' is 97 and 'A' is 65, hence the 32; the neighbours 96 and 123 must come back unchanged.
    const unsigned char want = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : u;
    EXPECT_EQ(AsciiUpper(u), want) << c;
  }
}

TEST(HexTextTest, HexDigitRunCountsTheLeadingDigits) {
  EXPECT_EQ(HexDigitRun(""), 0u);
  EXPECT_EQ(HexDigitRun(",1"), 0u);
  EXPECT_EQ(HexDigitRun("80aF,4"), 4u);
  EXPECT_EQ(HexDigitRun("0123456789abcdefABCDEF"), 22u);
  EXPECT_EQ(HexDigitRun("12g3"), 2u);
}

TEST(HexTextTest, ParseHexDigits) {
  const struct {
    const char* text;
    size_t max_digits;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", 8, 0xFFFFFFFF, true, 0},
      {"80100000", 8, 0xFFFFFFFF, true, 0x80100000},
      {"aBcD", 4, 0xFFFF, true, 0xABCD},
      {"ffffffffffffffff", 16, ~uint64_t{0}, true, ~uint64_t{0}},
      {"", 8, 0xFFFFFFFF, false, 0},           // no digit
      {"123456789", 8, ~uint64_t{0}, false, 0},  // one digit too many
      {"00000310", 8, 0xFFFF, true, 0x310},    // leading zeros count as digits only
      {"10000", 5, 0xFFFF, false, 0},          // worth more than max
      {"1g", 8, 0xFFFFFFFF, false, 0},
      {"0x10", 8, 0xFFFFFFFF, false, 0},       // a prefix is the caller's to strip
      {" 1", 8, 0xFFFFFFFF, false, 0},
      {"2a", 2, 0x2A, true, 0x2A},             // exactly max
      {"2b", 2, 0x2A, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a failed parse that still wrote its output would be noticed below.
    uint64_t v = 12345;
    EXPECT_EQ(ParseHexDigits(c.text, c.max_digits, c.max, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.text << ": left as it was on failure";
  }
}

}  // namespace
}  // namespace memkite
