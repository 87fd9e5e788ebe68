// SPDX-License-Identifier: MIT
#include "hunt/scan_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

// Checks that scan types, their values and the candidate's bytes go from text to raw form and back
// as the header promises. Most of it is tables of cases run through one loop, with the exact error
// text for inputs that must be refused, so rewording a message means changing the table as well. A
// sweep over whole 16-bit types covers the rounding shared by ParseNumber and FormatNumber. This
// helper builds the fixed point types for those tests through ParseNumberType, so a fault in that
// parser shows up in them too.
NumberType Fx(const char* name) {
  NumberType t;
  EXPECT_TRUE(ParseNumberType(name, &t)) << name;
  return t;
}

// The refused names each break one rule: no fraction bits, a sum of 15, no point, no integer
// digits, a stray character after the digits, and three digits where two are the limit.
TEST(ScanType, FixedPointNamesAndTheirStorage) {
  struct Case {
    const char* name;
    bool ok;
    NumberType want;
  } cases[] = {
      {"fxs4.12", true, {ValueType::kS16, 12}},  {"fx16.16", true, {ValueType::kU32, 16}},
      {"fxs20.12", true, {ValueType::kS32, 12}}, {"fx0.16", true, {ValueType::kU16, 16}},
      {"fxs31.1", true, {ValueType::kS32, 1}},   {"S16", true, {ValueType::kS16, 0}},
      {"fx16.0", false, {}},                     {"fxs4.11", false, {}},
      {"fxs4", false, {}},                       {"fx.16", false, {}},
      {"fxs4.12x", false, {}},                   {"fxs004.12", false, {}},
  };
  for (const Case& c : cases) {
    // Starts from a value that no case wants, so a parser that returned true without writing would
    // fail the comparison.
    NumberType got{ValueType::kU8, 3};
    EXPECT_EQ(ParseNumberType(c.name, &got), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(got, c.want) << c.name;
    NumberType back;
    // The name is parsed again rather than compared with the input, because S16 is accepted in
    // upper case and need not come back so.
    ASSERT_TRUE(ParseNumberType(NumberTypeName(got), &back)) << NumberTypeName(got);
    EXPECT_EQ(back, got);
  }
  EXPECT_EQ(NumberTypeName({ValueType::kS16, 12}), "fxs4.12");
  EXPECT_EQ(NumberTypeName({ValueType::kU32, 16}), "fx16.16");
}

// Decimals in and out at the edges: negative values, a fraction that falls
// between two steps (rounded to the nearer, halves away from zero), the
// largest and smallest values, and distances for increased-by.
TEST(ScanType, FixedPointValuesRoundToTheNearestStep) {
  // The raw column counts steps of the type: 1.5 in fxs4.12 is 1.5 * 4096 = 6144, or 0x1800. For a
  // refused case it is not used.
  struct Case {
    const char* type;
    const char* text;
    bool difference;
    bool ok;
    int64_t raw;
    const char* error;
  } cases[] = {
      {"fxs4.12", "1.5", false, true, 0x1800, ""},
      {"fxs4.12", "-1.5", false, true, -0x1800, ""},
      {"fxs4.12", ".5", false, true, 0x800, ""},
      {"fxs4.12", "3.", false, true, 0x3000, ""},
      {"fxs4.12", "0.0001220703125", false, true, 1, ""},  // half a step: away from zero
      {"fxs4.12", "-0.0001220703125", false, true, -1, ""},
      {"fxs4.12", "0.0001220703124", false, true, 0, ""},
      {"fxs4.12", "1.3", false, true, 5325, ""},  // 5324.8 steps
      {"fxs4.12", "7.999755859375", false, true, 32767, ""},
      {"fxs4.12", "7.99985", false, true, 32767, ""},  // 32767.4 steps
      {"fxs4.12", "7.9999", false, false, 0, "'7.9999' is out of range for fxs4.12 (-8 to 7.9998)"},
      {"fxs4.12", "-8", false, true, -32768, ""},
      {"fxs4.12", "-8.0001", false, true, -32768, ""},  // -32768.4 steps
      {"fxs4.12", "-8.0002", false, false, 0, "'-8.0002' is out of range for fxs4.12 (-8 to 7.9998)"},
      {"fxs4.12", "99999999999999", false, false, 0, "'99999999999999' is out of range for fxs4.12 (-8 to 7.9998)"},
      {"fx16.16", "65535.9999847412109375", false, true, 0xFFFFFFFF, ""},
      {"fx16.16", "-1", false, false, 0, "'-1' is out of range for fx16.16 (0 to 65535.99998)"},
      {"fxs20.12", "-524288", false, true, -2147483648LL, ""},
      {"fxs20.12", "524287.999755859375", false, true, 2147483647, ""},
      {"fxs4.12", "0.5", true, true, 0x800, ""},
      {"fxs4.12", "15.999755859375", true, true, 0xFFFF, ""},
      {"fxs4.12", "16", true, false, 0, "'16' is out of range for a step of fxs4.12"},
      {"fxs4.12", "-0.5", true, false, 0, "'-0.5' is out of range for a step of fxs4.12"},
      {"fxs4.12", "0.1234567890123456789", false, false, 0,
       "'0.1234567890123456789' has more than 18 digits after the point"},
      {"fxs4.12", "", false, false, 0, "'' is not a decimal number (fxs4.12 takes values like -1.25)"},
      {"fxs4.12", "-", false, false, 0, "'-' is not a decimal number (fxs4.12 takes values like -1.25)"},
      {"fxs4.12", "1.2.3", false, false, 0, "'1.2.3' is not a decimal number (fxs4.12 takes values like -1.25)"},
      {"fxs4.12", "$10", false, false, 0, "'$10' is not a decimal number (fxs4.12 takes values like -1.25)"},
      {"s16", "-32768", false, true, -32768, ""},
  };
  for (const Case& c : cases) {
    // 77 is no case's result, so finding it afterwards shows that a refusal left the output alone.
    int64_t raw = 77;
    std::string error;
    const bool ok = ParseNumber(c.text, Fx(c.type), c.difference, &raw, &error);
    EXPECT_EQ(ok, c.ok) << c.type << " " << c.text << ": " << error;
    EXPECT_EQ(raw, c.ok ? c.raw : 77) << c.type << " " << c.text;
    if (!c.ok) {
      EXPECT_EQ(error, c.error) << c.type << " " << c.text;
    }
  }
  EXPECT_EQ(FormatNumber(Fx("fxs4.12"), 0x1800), "1.5");
  // One step is 0.000244140625, but four digits are enough to round back to it, so the shorter
  // form is expected.
  EXPECT_EQ(FormatNumber(Fx("fxs4.12"), -1), "-0.0002");
  EXPECT_EQ(FormatNumber(Fx("fxs4.12"), 0), "0");
  EXPECT_EQ(FormatNumber(Fx("fxs4.12"), -32768), "-8");
  EXPECT_EQ(FormatNumber(Fx("fx16.16"), 0xFFFFFFFF), "65535.99998");
  EXPECT_EQ(FormatNumber(Fx("fxs20.12"), -2147483648LL), "-524288");
}

// Every value of the 16-bit fixed point types reads back from its decimal.
TEST(ScanType, EveryFixedPointValueReadsBackFromHowItIsShown) {
  // The four types put the point in different places, including no integer bits at all: fxs0.16
  // runs from -0.5 to just under 0.5.
  for (const char* name : {"fxs4.12", "fx8.8", "fxs0.16", "fx15.1"}) {
    const NumberType t = Fx(name);
    // The counter is wider than the storage, so it can pass TypeMax and end the loop instead of
    // wrapping.
    for (int64_t raw = TypeMin(t.storage); raw <= TypeMax(t.storage); ++raw) {
      int64_t back = 0;
      std::string error;
      const std::string text = FormatNumber(t, raw);
      // Asserts rather than expects, so a broken rounding rule stops at its first value and does
      // not print thousands of failures.
      ASSERT_TRUE(ParseNumber(text, t, false, &back, &error)) << name << " " << raw << ": " << error;
      ASSERT_EQ(back, raw) << name << " " << text;
    }
  }
}

// Splits a line at single blanks to make the word list ParseScanType takes. Two blanks in a row
// give an empty word between them, while one at the end adds nothing.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    const size_t j = line.find(' ', i);
    // For the last word j is npos, and substr cuts the oversized count to the end of the line.
    out.push_back(line.substr(i, j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

// Sizes come from the furthest member's end and alignments from the first member: fxs4.12 at 0
// with s8 at 2 gives 3 and 2. The pairs +fe and +ff with a u16 stand on either side of the
// 256-byte limit, at 256 and 257, and +100 is already too large as an offset.
TEST(ScanType, TypesFromTheirWordsAndBack) {
  struct Case {
    const char* words;
    const char* error;  // "" for a good one
    int size, align;
  } cases[] = {
      {"u16", "", 2, 2},
      {"fxs20.12", "", 4, 4},
      {"bytes 12??34", "", 3, 1},
      {"text H?P", "", 3, 1},
      {"group u16:3 +4 u16:100 +8 u8:*", "", 9, 2},
      {"group fxs4.12:-1.5 +2 s8:-1", "", 3, 2},
      {"group u8:* +fe u16:1", "", 256, 1},
      {"u16 x", "'x' after the type u16", 0, 0},
      {"f32", "'f32' is not a type (u8 s8 u16 s16 u32 s32, fx[s]I.F as fxs4.12, bytes, text, group)", 0, 0},
      {"bytes", "bytes takes one word: bytes 12??34", 0, 0},
      {"bytes 123", "'123' is not a pattern: hex digits go in pairs", 0, 0},
      {"group", "group needs its members: group u16:3 +4 u16:100 +8 u8:*", 0, 0},
      {"group u16:3 +4", "no member after +4", 0, 0},
      {"group u16:3 4 u8:1", "'4' is not a member's offset (+4, in hex, below +100)", 0, 0},
      {"group u16:3 +100 u8:1", "'+100' is not a member's offset (+4, in hex, below +100)", 0, 0},
      {"group u8:1 +ff u16:1", "a group spans at most 256 bytes", 0, 0},
      {"group u16", "'u16' is not a member (TYPE:VALUE or TYPE:*, as u16:100)", 0, 0},
      {"group u16:70000", "u16:70000: '70000' is out of range for u16 (0 to 65535)", 0, 0},
  };
  for (const Case& c : cases) {
    ScanType t;
    std::string error;
    const bool ok = ParseScanType(Words(c.words), &t, &error);
    // An empty error marks a case that must parse, so success and the error column are checked
    // against each other.
    EXPECT_EQ(ok, *c.error == '\0') << c.words << ": " << error;
    if (!ok) {
      EXPECT_EQ(error, c.error) << c.words;
      continue;
    }
    EXPECT_EQ(t.Size(), c.size) << c.words;
    EXPECT_EQ(t.NaturalAlign(), c.align) << c.words;
    if (std::string(c.words) != "text H?P") {
      EXPECT_EQ(ScanTypeName(t), c.words);
    }
  }
  ScanType text;
  std::string error;
  ASSERT_TRUE(ParseScanType({"text", "h?p"}, &text, &error));
  EXPECT_EQ(ScanTypeName(text), "text H?P") << "matched in either case, named upper case";
  // The X falls on the wildcard and the small h on a letter matched in either case. The next line
  // changes only the last letter, which must then fail.
  EXPECT_TRUE(ScanMatches(text, reinterpret_cast<const uint8_t*>("hXP")));
  EXPECT_FALSE(ScanMatches(text, reinterpret_cast<const uint8_t*>("hXQ")));

  ScanType g;
  ASSERT_TRUE(ParseScanType(Words("group u16:3 +4 fxs4.12:1.5 +8 u8:*"), &g, &error));
  // The 9s fill gaps that no member covers. Bytes 00 18 at offset 4 are 0x1800 with the low byte
  // first, which is 1.5 in fxs4.12, and the last member takes any value, here 42.
  const uint8_t rec[9] = {3, 0, 9, 9, 0x00, 0x18, 9, 9, 42};
  EXPECT_TRUE(ScanMatches(g, rec));
  EXPECT_EQ(FormatScanValue(g, rec), "3 1.5 42");
  // Only the low byte at offset 4 differs, making the raw value 0x1801. One step away from 1.5
  // must already be a mismatch.
  const uint8_t off[9] = {3, 0, 9, 9, 0x01, 0x18, 9, 9, 42};
  EXPECT_FALSE(ScanMatches(g, off));
  // Byte 01 is not printable and becomes a dot. The text does not match H?P, which shows that
  // formatting takes only the length and kind from the pattern.
  EXPECT_EQ(FormatScanValue(text, reinterpret_cast<const uint8_t*>("a\x01z")), "\"a.z\"");
  ScanType bytes;
  // The dash is a wildcard for one byte, so the pattern covers three. The output is the first
  // three bytes of rec, with the real value 00 shown in the wildcard's place.
  ASSERT_TRUE(ParseScanType({"bytes", "12-34"}, &bytes, &error));
  EXPECT_EQ(FormatScanValue(bytes, rec), "030009");
}

}  // namespace
}  // namespace memkite
