// SPDX-License-Identifier: MIT
#include "watch/watch_list.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

using T = WatchType;

TEST(WatchValue, ParsesTypedValuesAtTheEdgesOfEachType) {
  struct Case {
    const char* text;
    WatchType type;
    bool ok;
    // Compared only when ok is true; the 0 in a refused row is a filler that no check reads.
    uint32_t bits;
  } cases[] = {
      {"0", T::kU8, true, 0},           {"255", T::kU8, true, 255},
      {"256", T::kU8, false, 0},        {"-1", T::kU8, false, 0},
      {"-128", T::kS8, true, 0x80},     {"127", T::kS8, true, 0x7F},
      {"128", T::kS8, false, 0},        {"-129", T::kS8, false, 0},
      {"$ff", T::kS8, true, 0xFF},      {"0x100", T::kS8, false, 0},
      {"65535", T::kU16, true, 0xFFFF}, {"65536", T::kU16, false, 0},
      {"-32768", T::kS16, true, 0x8000},{"32768", T::kS16, false, 0},
      {"4294967295", T::kU32, true, 0xFFFFFFFF}, {"4294967296", T::kU32, false, 0},
      {"-2147483648", T::kS32, true, 0x80000000}, {"2147483648", T::kS32, false, 0},
      {"$FFFFFFFF", T::kS32, true, 0xFFFFFFFF},   {"0x123456789", T::kU32, false, 0},
      {"+5", T::kU8, true, 5},          {"", T::kU8, false, 0},
      {"12a", T::kU16, false, 0},       {"$", T::kU16, false, 0},
      {"-", T::kS16, false, 0},         {"0xg", T::kU16, false, 0},
  };
  for (const Case& c : cases) {
    // A start pattern that no row expects, so a parse that reports success without storing its
    // bits fails the comparison, and a refused parse that writes anything shows up too.
    uint32_t bits = 0xAAAA5555;
    std::string error;
    EXPECT_EQ(ParseValue(c.text, c.type, &bits, &error), c.ok)
        << "'" << c.text << "' as " << TypeName(c.type);
    if (c.ok) {
      EXPECT_EQ(bits, c.bits) << c.text;
    } else {
      EXPECT_EQ(bits, 0xAAAA5555u) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(WatchValue, FormatsAndCodesLittleEndian) {
  EXPECT_EQ(FormatDecimal(0xFF, T::kS8), "-1");
  EXPECT_EQ(FormatDecimal(0xFF, T::kU8), "255");
  EXPECT_EQ(FormatDecimal(0x80000000, T::kS32), "-2147483648");
  // 0x12C needs three digits, but the width comes from the type: two bytes give four digits, hence
  // the leading zero.
  EXPECT_EQ(FormatHex(0x12C, T::kU16), "$012c");
  EXPECT_EQ(FormatHex(0xFFFFFFFF, T::kS32), "$ffffffff");
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(DecodeValue(bytes, T::kU32), 0x12345678u);
  EXPECT_EQ(DecodeValue(bytes, T::kU16), 0x5678u);
  // Zeroed first so that a byte written past the two of a kU16 would show: 0x12345678 must leave
  // 78 56 and then 00, not 34.
  uint8_t out[4] = {};
  EncodeValue(0x12345678, T::kU16, out);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0x56);
  EXPECT_EQ(out[2], 0x00) << "only the type's bytes";
  WatchType t;
  EXPECT_TRUE(ParseType("S16", &t));
  EXPECT_EQ(t, T::kS16);
  EXPECT_FALSE(ParseType("u64", &t));
  // The last type wraps round to the first.
  EXPECT_EQ(NextType(T::kS32), T::kU8);
}

TEST(WatchList, LockAddsOrLocksAndUnlockFindsEveryEntryAtTheAddress) {
  WatchList list;
  list.Add({0x80100028, T::kU16, "timer", false, 0});
  EXPECT_EQ(list.Lock(0x80100028, T::kU16, 300), 0u);
  // Same address but another type, so the kU16 entry does not match and a second entry is appended
  // at index 1.
  EXPECT_EQ(list.Lock(0x80100028, T::kU8, 1, "low byte"), 1u);
  EXPECT_EQ(list.LockedCount(), 2);
  EXPECT_EQ(list[0].name, "timer");
  EXPECT_EQ(list.Unlock(0x80100028), 2);
  // Both entries are still at the address, but the count covers those that were locked, and the
  // call before released them.
  EXPECT_EQ(list.Unlock(0x80100028), 0);
  EXPECT_EQ(list[0].value, 300u) << "the value is kept for the next lock";
}

// A whole import at once ends as the locks one by one would leave the list:
// the first entry of an address and type locked, a later code of the same
// address and type winning, a name given only to an unnamed entry.
TEST(WatchList, LockAllEndsAsLockOneByOne) {
  // Indices 0 and 1 share address and type, so a lock must take the first and leave the second at
  // 5, unlocked. No code names index 3, which must come through unchanged.
  const std::vector<WatchEntry> start = {
      {0x80100028, T::kU16, "timer", false, 0},
      {0x80100028, T::kU16, "second of the address", false, 5},
      {0x80100030, T::kU8, "", false, 0},
      {0x80100040, T::kU32, "score", true, 7},
  };
  // Traced in order: index 0 locks at 300, the kU8 code is appended as index 4, index 2 locks at 9
  // and takes its name, index 5 is appended at 2 and then moves to 3, and index 0 ends at 301.
  const std::vector<WatchEntry> codes = {
      {0x80100028, T::kU16, "Health", false, 300},
      {0x80100028, T::kU8, "Health", false, 1},
      {0x80100030, T::kU8, "Lives", false, 9},
      {0x80100050, T::kU16, "New", false, 2},
      {0x80100050, T::kU16, "New again", false, 3},
      {0x80100028, T::kU16, "", false, 301},
  };
  WatchList one_by_one, at_once;
  one_by_one.Replace(start);
  at_once.Replace(start);
  for (const WatchEntry& e : codes) one_by_one.Lock(e.address, e.type, e.value, e.name);
  EXPECT_EQ(at_once.LockAll(codes), 2u);
  // Compares whole entries in order, lock flags, names and chains included. The checks after it
  // pin values outright, since two lists wrong in the same way would still be equal.
  EXPECT_EQ(at_once.entries(), one_by_one.entries());
  EXPECT_EQ(at_once[0].value, 301u);
  EXPECT_EQ(at_once[2].name, "Lives");
  EXPECT_EQ(at_once[5].value, 3u);
}

}  // namespace
}  // namespace memkite
