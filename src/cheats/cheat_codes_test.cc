// SPDX-License-Identifier: MIT
#include "cheats/cheat_codes.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

using T = WatchType;

// Checks both directions between watch entries and codes: single values to code strings, code
// lists to locks or whole cheats, and whole lists out to text and back in. Tables cover the edges
// of RAM, odd addresses and the accepted spellings of a line. Several tests hold the
// all-or-nothing rule from both sides: an import does not split a cheat into locks and leftovers,
// and a failed export leaves the caller's text as it was.
TEST(CheatCodes, ValuesBecomeCodesAtTheEdges) {
  // The accepted u32 at $80100016 shows that a 32-bit value needs only an even address, not a
  // multiple of 4, because each half is a 16-bit code of its own.
  struct Case {
    const char* name;
    uint32_t address;
    WatchType type;
    uint32_t bits;
    std::vector<std::string> codes;  // empty: refused
    const char* reason;              // a word of the reason when refused
  } cases[] = {
      {"byte at the start of RAM", 0x80000000, T::kU8, 0x7F, {"30000000 007F"}, nullptr},
      {"byte at the last byte", 0x801FFFFF, T::kU8, 0xFF, {"301FFFFF 00FF"}, nullptr},
      {"s8 -1 is its bit pattern", 0x80100000, T::kS8, 0xFF, {"30100000 00FF"}, nullptr},
      {"byte at an odd address", 0x80100001, T::kU8, 3, {"30100001 0003"}, nullptr},
      {"u16", 0x80100028, T::kU16, 300, {"80100028 012C"}, nullptr},
      {"s16 -2", 0x80100028, T::kS16, 0xFFFE, {"80100028 FFFE"}, nullptr},
      {"u16 at the last halfword", 0x801FFFFE, T::kU16, 0xBEEF, {"801FFFFE BEEF"}, nullptr},
      {"u32 is two codes, low half first", 0x80100014, T::kU32, 0x12345678,
       {"80100014 5678", "80100016 1234"}, nullptr},
      {"u32 at an address 2 mod 4", 0x80100016, T::kS32, 0xFFFFFFFF,
       {"80100016 FFFF", "80100018 FFFF"}, nullptr},
      {"u32 at the last word", 0x801FFFFC, T::kU32, 1, {"801FFFFC 0001", "801FFFFE 0000"}, nullptr},
      {"u16 at an odd address", 0x80100029, T::kU16, 1, {}, "odd"},
      {"u32 at an odd address", 0x80100015, T::kU32, 1, {}, "odd"},
      {"u32 running past the end", 0x801FFFFE, T::kU32, 1, {}, "outside RAM"},
      {"below RAM", 0x7FFFFFFF, T::kU8, 1, {}, "outside RAM"},
      {"past RAM", 0x80200000, T::kU8, 1, {}, "outside RAM"},
      {"the scratchpad", 0x1F800000, T::kU16, 1, {}, "outside RAM"},
  };
  for (const Case& c : cases) {
    // Starting with one element shows that codes are appended after what is there, and that a
    // refusal leaves the vector alone.
    std::vector<std::string> codes = {"before"};
    std::string error;
    const bool ok = ValueToCodes(c.address, c.type, c.bits, &codes, &error);
    EXPECT_EQ(ok, c.reason == nullptr) << c.name;
    if (c.reason == nullptr) {
      std::vector<std::string> want = {"before"};
      want.insert(want.end(), c.codes.begin(), c.codes.end());
      EXPECT_EQ(codes, want) << c.name;
    } else {
      EXPECT_EQ(codes, std::vector<std::string>{"before"}) << c.name << ": nothing appended";
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
  }
}

// Each line is a whole list by itself, a single cheat without a name, so it must give exactly one
// entry whatever separator, case or line ending it uses.
TEST(CheatCodes, CodesBecomeLockedEntries) {
  struct Case {
    const char* name;
    const char* line;
    uint32_t address;
    WatchType type;
    uint32_t value;
  } cases[] = {
      {"byte", "30100020 0041", 0x80100020, T::kU8, 0x41},
      {"halfword", "80100028 012C", 0x80100028, T::kU16, 300},
      {"lower case", "801ffffe beef", 0x801FFFFE, T::kU16, 0xBEEF},
      {"several blanks and a tab", "30000000 \t 00ff", 0x80000000, T::kU8, 0xFF},
      {"CR LF", "80000002 0001\r", 0x80000002, T::kU16, 1},
      {"dash between", "80000004-0002", 0x80000004, T::kU16, 2},
  };
  for (const Case& c : cases) {
    const CodeImport got = ParseCodes(c.line);
    ASSERT_EQ(got.entries.size(), 1u) << c.name;
    const WatchEntry& e = got.entries[0];
    EXPECT_EQ(e.address, c.address) << c.name;
    EXPECT_EQ(e.type, c.type) << c.name;
    EXPECT_EQ(e.value, c.value) << c.name;
    EXPECT_TRUE(e.locked) << c.name;
  }
}

// A plain list mixing plain, conditional, repeater and option cheats: each
// cheat is either locks whole or named whole for the cheat list, never split.
TEST(CheatCodes, ImportTakesAWholeCheatAsLocksOrNotAtAll) {
  // The last code line but one in the "Broken" cheat's neighbourhood matters most: "8010002" has
  // seven hex digits, so it is reported as a bad code and not taken for the name of another cheat.
  const char* text =
      "# from a cheat list\n"
      "Infinite time\n"
      "80100028 012C\n"
      "\n"
      "Lives at 7 on level 1\n"
      "E010001F 0001\n"     // a condition: the lock would hold whatever the level
      "3010001E 0007\n"
      "\n"
      "Max score\n"
      "80100014 FFFF\n"
      "80100016 7FFF\n"
      "\n"
      "Fill the bag\n"
      "50000A02 0000\n"     // a repeater
      "30100040 0063\n"
      "\n"
      "Lives\n"
      "3010001E 00??\n"     // a value to choose
      "\n"
      "Odd\n"
      "80100029 0001\n"     // as emulators: not a lock
      "\n"
      "Broken\n"
      "80100030 0001\n"
      "8010002 012C\n"
      "\n"
      "Manual\n"
      "30100000 0001\n";
  const CodeImport got = ParseCodes(text);
  // Three cheats give four entries, because "Max score" has two writes and each becomes a lock
  // with the same name.
  ASSERT_EQ(got.entries.size(), 4u);
  EXPECT_EQ(got.entries[0], (WatchEntry{0x80100028, T::kU16, "Infinite time", true, 300}));
  EXPECT_EQ(got.entries[1], (WatchEntry{0x80100014, T::kU16, "Max score", true, 0xFFFF}));
  EXPECT_EQ(got.entries[2], (WatchEntry{0x80100016, T::kU16, "Max score", true, 0x7FFF}));
  EXPECT_EQ(got.entries[3], (WatchEntry{0x80100000, T::kU8, "Manual", true, 1}))
      << "a plain list has no activation: held";
  std::vector<std::string> names;
  for (const Cheat& c : got.cheats) {
    names.push_back(c.name);
    EXPECT_FALSE(c.on) << c.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Lives at 7 on level 1", "Fill the bag", "Lives", "Odd", "Broken"}));
  EXPECT_EQ(got.cheats[0].lines.size(), 2u) << "whole, its condition with it";
  EXPECT_EQ(got.cheats[1].lines.size(), 2u);
  // Just the line that parsed, 80100030 0001, is kept. On its own it would pass as a plain write,
  // so it is the non-empty `broken` that keeps this cheat from becoming a lock.
  EXPECT_EQ(got.cheats[4].lines.size(), 1u);
  EXPECT_FALSE(got.cheats[4].broken.empty());
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].rfind("line 25 (cheat \"Broken\")", 0), 0u) << got.problems[0];
}

// A sectioned or a key-value list: the cheats' names name their codes, the
// keys are neither names nor codes; a cheat applied once is no lock.
TEST(CheatCodes, ImportReadsSectionedAndKeyValueListsInTheirFormat) {
  // The star in "[*Max score]" is not part of the name, which the loop below compares with plain
  // "Max score".
  const char* sectioned =
      "; Some Game\n"
      "[Infinite time]\n"
      "Type = Gameshark\n"
      "Activation = EndFrame\n"
      "80100028 012C\n"
      "[Lives]\n"
      "Option = Nine:9\n"
      "3010001E 00??\n"
      "[*Max score]\n"
      "D0100000 0001\n"
      "80100014 FFFF\n"
      "[Once]\n"
      "Activation = Manual\n"
      "80100014 FFFF\n";
  // In the key-value form '+' stands both between address and value and between one code and the
  // next, so cheat1_code holds two lines: D0100000 0001 and 80100014 FFFF.
  const char* key_value =
      "cheats = 2\n"
      "cheat0_desc = \"Infinite time\"\n"
      "cheat0_code = \"80100028+012C\"\n"
      "cheat1_desc = \"Max score\"\n"
      "cheat1_enable = true\n"
      "cheat1_code = \"D0100000+0001+80100014+FFFF\"\n";
  for (const char* text : {sectioned, key_value}) {
    const CodeImport got = ParseCodes(text);
    ASSERT_EQ(got.entries.size(), 1u) << text;
    EXPECT_EQ(got.entries[0], (WatchEntry{0x80100028, T::kU16, "Infinite time", true, 300}));
    ASSERT_FALSE(got.cheats.empty()) << text;
    // The lists hold different numbers of other cheats, so the shared loop looks for the one they
    // have in common and the count for the sectioned list is checked on its own below.
    bool max_score = false;
    for (const Cheat& c : got.cheats) {
      max_score |= c.name == "Max score";
      EXPECT_FALSE(c.on) << c.name << ": off in the cheat list";
    }
    EXPECT_TRUE(max_score) << text;
  }
  // Each of the three is held back for its own reason: "Lives" has '?' digits, "Max score" has a
  // D0 line, and "Once" is a plain write but its activation is Manual.
  EXPECT_EQ(ParseCodes(sectioned).cheats.size(), 3u);
}

// In the first and third cases one line alone would make a good lock, so an import that judged
// line by line would leave an entry behind. The cheats have no name, and the one they get comes
// from the number of their first line.
TEST(CheatCodes, ACheatThatCannotBeALockIsNamedWhole) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"odd 16-bit", "30100000 0001\n80100029 0001\n"},
      {"byte value over FF", "30100000 0100\n"},
      {"outside RAM", "80100000 0001\n30200000 0001\n"},
      {"8 value digits", "80100000 00000001\n"},
  };
  for (const Case& c : cases) {
    const CodeImport got = ParseCodes(c.text);
    EXPECT_TRUE(got.entries.empty()) << c.name << ": nothing of the cheat as locks";
    ASSERT_EQ(got.cheats.size(), 1u) << c.name;
    EXPECT_EQ(got.cheats[0].name, "codes at line 1") << c.name;
  }
}

TEST(CheatCodes, ExportRoundTripsThroughImport) {
  // One entry of each kind that export treats differently: locked, unlocked, and a 32-bit one
  // without a name.
  std::vector<WatchEntry> list = {
      {0x80100028, T::kU16, "timer", true, 300},
      {0x8010001E, T::kU8, "lives", false, 0},
      {0x80100014, T::kU32, "", true, 0x00010002},
  };
  std::string text, error;
  // Only the 9 is read from the values, for the unlocked "lives". The zeros belong to locked
  // entries and would show in the text if they were used in place of the lock values.
  ASSERT_TRUE(ExportCodes(list, false, {0, 9, 0}, true, &text, &error)) << error;
  EXPECT_EQ(text,
            "timer\n80100028 012C\n\n"
            "lives\n3010001E 0009\n\n"
            "80100014 0002\n80100016 0001\n");
  // With locked entries only, "lives" drops out and the empty values list is enough. The codes run
  // on without blank lines because they are all in one cheat, and the earlier text is replaced,
  // not added to.
  ASSERT_TRUE(ExportCodes(list, true, {}, false, &text, &error)) << error;
  EXPECT_EQ(text, "80100028 012C\n80100014 0002\n80100016 0001\n");

  // The titled text is made again because the export above overwrote it.
  ASSERT_TRUE(ExportCodes(list, false, {0, 9, 0}, true, &text, &error));
  const CodeImport back = ParseCodes(text);
  // Three entries return as four, since 0x00010002 was written as the halves 0002 and 0001.
  // "lives" returns locked at 9 although it was unlocked: the text carries no lock state.
  ASSERT_EQ(back.entries.size(), 4u);
  EXPECT_EQ(back.entries[0], (WatchEntry{0x80100028, T::kU16, "timer", true, 300}));
  EXPECT_EQ(back.entries[1], (WatchEntry{0x8010001E, T::kU8, "lives", true, 9}));
  // The u32 comes back as halves, unnamed: the blank line ended the title.
  EXPECT_EQ(back.entries[2], (WatchEntry{0x80100014, T::kU16, "", true, 2}));
  EXPECT_EQ(back.entries[3].value, 1u);
}

TEST(CheatCodes, ExportRefusesTheWholeListForOneBadEntry) {
  // The good entry comes first, so its codes are already made when the second one fails; text
  // written along the way would show up here.
  std::vector<WatchEntry> list = {
      {0x80100028, T::kU16, "timer", true, 300},
      {0x1F800000, T::kU32, "scratch", true, 1},
  };
  std::string text = "untouched", error;
  EXPECT_FALSE(ExportCodes(list, true, {}, false, &text, &error));
  EXPECT_EQ(text, "untouched");
  // The address appears twice because ExportCodes puts the entry's name and address before the
  // reason, and the reason from ValueToCodes starts with the address too.
  EXPECT_EQ(error.rfind("scratch ($1f800000): $1f800000 is outside RAM", 0), 0u) << error;
}

TEST(CheatCodes, ExportRefusesAPointerChainWithTheReason) {
  // The chained entry's own address is 0, which is outside RAM as well. Expecting the chain
  // message pins down that the chain is tested first.
  const std::vector<WatchEntry> list = {
      {0x80100028, WatchType::kU16, "timer", true, 300},
      {0, WatchType::kU16, "hp", true, 99, PointerChain{0x800A1234, {0x10}}},
  };
  std::string text = "kept", error;
  EXPECT_FALSE(ExportCodes(list, false, {0, 0}, false, &text, &error));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(error.rfind("hp ([$800a1234]+$10): a pointer chain has no code", 0), 0u) << error;
}

}  // namespace
}  // namespace memkite
