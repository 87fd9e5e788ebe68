// SPDX-License-Identifier: MIT
#include "memory/pointer_chain.h"

#include <gtest/gtest.h>

#include <map>

namespace memkite {
namespace {

// Pins down the text form of pointer chains and the rules for following them. A table of good and
// bad texts goes through the parser, and a small map of words plays console memory when chains are
// resolved. Before calls meant to fail, the output holds a value that no success here would give,
// so a failure that wrote to it would show.
TEST(PointerChain, FormatsAndParsesBothForms) {
  const PointerChain two{0x800A1234, {0x10, 0x4}};
  EXPECT_EQ(FormatChain(two), "[$800a1234]+$10 -> [..]+$4");
  EXPECT_EQ(FormatChain(two, true), "[800a1234]+10->[..]+4");
  EXPECT_EQ(FormatChain(PointerChain{0x80000000, {0}}), "[$80000000]+$0");
  struct Case {
    const char* text;
    bool ok;
    PointerChain want;
  } cases[] = {
      {"[$800a1234]+$10 -> [..]+$4", true, two},
      {"[800A1234]+10->[..]+4", true, two},
      {"  [ 800a1234 ] + 10  ->  [..] + $4 ", true, two},
      {"[80000000]+ffffffff", true, {0x80000000, {0xFFFFFFFF}}},
      {"[80000000]", false, {}},
      {"[80000000]+", false, {}},
      {"[80000000]+100000000", false, {}},  // nine digits
      {"[80000000]+4 -> +4", false, {}},
      {"[80000000]+4 ->", false, {}},
      {"80000000+4", false, {}},
      {"[zz]+4", false, {}},
      {"[80000000]+4 junk", false, {}},
      {"[80000000]+1->[..]+1->[..]+1->[..]+1->[..]+1->[..]+1->[..]+1->[..]+1->[..]+1", false, {}},
  };
  for (const Case& c : cases) {
    PointerChain got{1, {2}};
    std::string error;
    EXPECT_EQ(ParseChain(c.text, &got, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    } else {
      EXPECT_EQ(got, (PointerChain{1, {2}})) << c.text << ": left as it was";
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(PointerChain, ResolvesThroughRamAndIsLostOutsideIt) {
  std::map<uint32_t, uint32_t> words = {
      {0x80010000, 0x80100000},  // -> the level's data
      {0x80100010, 0x80150000},  // -> the player
      {0x80010004, 0x1F800000},  // the scratchpad: not RAM
      {0x80010008, 0x801FFFF0},  // + $20 runs past the end of RAM
  };
  // An address missing from the map reads as 0 and still counts as a successful read, so such a
  // chain has to fail on the word's value.
  auto read = [&words](uint32_t adr, uint32_t* word) {
    *word = words.count(adr) != 0 ? words[adr] : 0;
    return true;
  };
  uint32_t at = 0;
  // 80010000 holds 80100000, + 10 gives 80100010, which holds 80150000, + 4 gives 80150004.
  EXPECT_TRUE(ResolveChain({0x80010000, {0x10, 0x4}}, read, &at));
  EXPECT_EQ(at, 0x80150004u);
  EXPECT_TRUE(ResolveChain({0x80010000, {0x8}}, read, &at));
  EXPECT_EQ(at, 0x80100008u);
  at = 7;
  EXPECT_FALSE(ResolveChain({0x80010004, {0x0}}, read, &at));
  EXPECT_FALSE(ResolveChain({0x80010008, {0x20}}, read, &at));
  // 80100000 + 14 is not in the map, so the second word read is 0.
  EXPECT_FALSE(ResolveChain({0x80010000, {0x14, 0x0}}, read, &at)) << "a null word on the way";
  EXPECT_FALSE(ResolveChain({0x00010000, {0x0}}, read, &at)) << "a base outside RAM is not read";
  // The base is in RAM here; the reader's own refusal is what ends the chain.
  EXPECT_FALSE(ResolveChain({0x80010000, {0x0}}, [](uint32_t, uint32_t*) { return false; }, &at));
  EXPECT_EQ(at, 7u);
}

}  // namespace
}  // namespace memkite
