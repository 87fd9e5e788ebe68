// SPDX-License-Identifier: MIT
#include "cheats/code_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/sim_link_rig.h"
#include "cheats/cheat_file.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

// A cheat from its lines as typed; a line that does not parse fails the test.
Cheat MakeCheat(std::vector<std::string> lines, std::string name = "cheat") {
  Cheat c;
  c.name = std::move(name);
  int number = 0;
  for (const std::string& text : lines) {
    CodeLine line;
    // Numbers count from 1 in the order given, as the reasons Compile gives name a line.
    line.line = ++number;
    std::string error;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros need a function returning
    // void. A line that fails to parse is therefore still pushed, and the test runs on, already
    // marked as failed.
    EXPECT_TRUE(ParseCodeLine(text, &line, &error)) << text << ": " << error;
    c.lines.push_back(line);
  }
  return c;
}

// googletest builds a new fixture for each TEST_F, so console and engine start afresh with every
// test but not with every row of a table. Tests that loop over cases must put back the RAM and the
// engine themselves.
struct Engine : ::testing::Test, SimLinkRig {
  // Bytes at a RAM address as the console holds them.
  std::vector<uint8_t> At(uint32_t adr, size_t n) { return {Ram(adr), Ram(adr) + n}; }
  // Copies straight into the simulated RAM, so no command goes over the link and the trace does
  // not show it. The tests also use this path to play the game's part. The range is not checked;
  // the caller keeps it inside RAM.
  void Set(uint32_t adr, std::vector<uint8_t> bytes) { std::memcpy(Ram(adr), bytes.data(), bytes.size()); }
  // Switches the cheat on in a fresh engine and runs one round.
  RoundCounts OneRound(const Cheat& c, std::optional<uint32_t> option = std::nullopt) {
    // Dropping the old engine writes nothing back: RAM keeps what earlier cheats left there, and
    // the caller sets the bytes it needs before calling.
    engine = CodeEngine();
    const size_t i = engine.Add(c);
    std::string error;
    // A cheat that cannot be switched on marks the test as failed, but the round still runs, with
    // nothing on. A mismatch in RAM after such a message follows from it.
    EXPECT_TRUE(engine.SwitchOn(i, option, &error)) << c.name << ": " << error;
    // Cleared only now, so the trace holds the traffic of the round alone.
    trace.Clear();
    return engine.Round(link, nullptr);
  }
  CodeEngine engine;
};

using Bytes = std::vector<uint8_t>;

// Every type the engine runs, against a small RAM image: the bytes at
// $80100000 before, one round, the bytes after.
TEST_F(Engine, EveryTypeAgainstARamImage) {
  // `before` may be shorter than `after`; the bytes it leaves out are 0. Traced: "50000202 0100"
  // over "80100000 0001" makes 2 halfwords 2 bytes apart, the value rising by $0100, so $0001 and
  // $0101, in memory 1, 0, 1, 1. In the master code over a test, the D0 line finds 1 where it
  // wants 0 and skips the write at +4, while the write at +5 runs.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Bytes before;  // at $80100000
    Bytes after;
  } cases[] = {
      {"30 writes a byte", {"30100001 0042"}, {1, 2, 3, 4}, {1, 0x42, 3, 4}},
      {"80 writes a halfword, little end first", {"80100002 BEEF"}, {1, 2, 3, 4}, {1, 2, 0xEF, 0xBE}},
      {"90 writes a word", {"90100000 12345678"}, {0, 0, 0, 0}, {0x78, 0x56, 0x34, 0x12}},
      {"31 sets bits of a byte", {"31100000 0081"}, {0x10, 0, 0, 0}, {0x91, 0, 0, 0}},
      {"81 sets bits of a halfword", {"81100000 8001"}, {0x10, 0x10, 0, 0}, {0x11, 0x90, 0, 0}},
      {"91 sets bits of a word", {"91100000 80000001"}, {0, 0, 0, 0}, {1, 0, 0, 0x80}},
      {"32 clears bits of a byte", {"32100000 000F"}, {0xFF, 0xFF, 0, 0}, {0xF0, 0xFF, 0, 0}},
      {"82 clears bits of a halfword", {"82100000 F00F"}, {0xFF, 0xFF, 0, 0}, {0xF0, 0x0F, 0, 0}},
      {"92 clears bits of a word", {"92100000 FFFF0000"}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0, 0}},
      {"10 adds to a halfword", {"10100000 0101"}, {0xFF, 0x00, 9, 9}, {0x00, 0x02, 9, 9}},
      {"10 wraps in 16 bits", {"10100000 0002"}, {0xFF, 0xFF, 9, 9}, {0x01, 0x00, 9, 9}},
      {"11 subtracts from a halfword", {"11100000 0001"}, {0x00, 0x01, 0, 0}, {0xFF, 0x00, 0, 0}},
      {"20 adds to a byte, wrapping", {"20100000 0010"}, {0xF8, 0x07, 0, 0}, {0x08, 0x07, 0, 0}},
      {"21 subtracts from a byte", {"21100000 0001"}, {0x00, 0x07, 0, 0}, {0xFF, 0x07, 0, 0}},
      {"60 adds to a word", {"60100000 00000001"}, {0xFF, 0xFF, 0xFF, 0x00}, {0, 0, 0, 1}},
      {"61 subtracts from a word", {"61100000 00000001"}, {0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0}},
      {"D0 true: the next line runs", {"D0100000 0005", "30100003 0001"}, {5, 0, 0, 0}, {5, 0, 0, 1}},
      {"D0 false: the next line is skipped", {"D0100000 0006", "30100003 0001"}, {5, 0, 0, 0}, {5, 0, 0, 0}},
      {"D0 false skips one line only", {"D0100000 0006", "30100003 0001", "30100002 0007"},
       {5, 0, 0, 0}, {5, 0, 7, 0}},
      {"D1 not equal", {"D1100000 0006", "30100003 0001"}, {5, 0, 0, 0}, {5, 0, 0, 1}},
      {"D2 less than (unsigned)", {"D2100000 8000", "30100003 0001"}, {0xFF, 0x7F, 0, 0}, {0xFF, 0x7F, 0, 1}},
      {"D3 greater than, false when equal", {"D3100000 0005", "30100003 0001"}, {5, 0, 0, 0}, {5, 0, 0, 0}},
      {"E0 tests the byte alone", {"E0100001 0005", "30100003 0001"}, {9, 5, 0, 0}, {9, 5, 0, 1}},
      {"E1 false", {"E1100001 0005", "30100003 0001"}, {9, 5, 0, 0}, {9, 5, 0, 0}},
      {"E2 less than", {"E2100000 0010", "30100003 0001"}, {0x0F, 0, 0, 0}, {0x0F, 0, 0, 1}},
      {"E3 greater than", {"E3100000 0010", "30100003 0001"}, {0x11, 0, 0, 0}, {0x11, 0, 0, 1}},
      {"A0 tests 32 bits", {"A0100000 00010002", "30100007 0001"},
       {2, 0, 1, 0, 0, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 0, 1}},
      {"A1 false", {"A1100000 00010002", "30100007 0001"}, {2, 0, 1, 0, 0, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 0, 0}},
      {"A2 less than", {"A2100000 00010000", "30100007 0001"}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       {0xFF, 0xFF, 0, 0, 0, 0, 0, 1}},
      {"A3 greater than", {"A3100000 00010000", "30100007 0001"}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {"chain, both true", {"D0100000 0001", "E0100002 0002", "30100003 0009"}, {1, 0, 2, 0}, {1, 0, 2, 9}},
      {"chain, second false", {"D0100000 0001", "E0100002 0003", "30100003 0009"}, {1, 0, 2, 0}, {1, 0, 2, 0}},
      {"chain, first false skips the second test and the write",
       {"D0100000 0002", "E0100002 0002", "30100003 0009", "30100001 0008"}, {1, 0, 2, 0}, {1, 8, 2, 0}},
      {"a test sees the write before it", {"30100000 0007", "E0100000 0007", "30100003 0001"},
       {0, 0, 0, 0}, {7, 0, 0, 1}},
      {"an add then a test of the sum", {"20100000 0001", "E0100000 0003", "30100003 0001"},
       {2, 0, 0, 0}, {3, 0, 0, 1}},
      {"A6 writes when the value matches", {"A6100000 00050009"}, {5, 0, 0, 0}, {9, 0, 0, 0}},
      {"A6 leaves another value", {"A6100000 00050009"}, {6, 0, 0, 0}, {6, 0, 0, 0}},
      {"A7 as A6", {"A7100002 12345678"}, {0, 0, 0x34, 0x12}, {0, 0, 0x78, 0x56}},
      {"A8 for a byte", {"A8100001 0506"}, {0, 5, 0, 0}, {0, 6, 0, 0}},
      {"F5 one way", {"F5100000 00010002"}, {1, 0, 0, 0}, {2, 0, 0, 0}},
      {"F5 the other way", {"F5100000 00010002"}, {2, 0, 0, 0}, {1, 0, 0, 0}},
      {"F5 neither", {"F5100000 00010002"}, {3, 0, 0, 0}, {3, 0, 0, 0}},
      {"C0 master true: the rest runs", {"C0100000 0001", "30100002 0005", "30100003 0006"},
       {1, 0, 0, 0}, {1, 0, 5, 6}},
      {"C0 master false: nothing up to 00000000 FFFF",
       {"C0100000 0002", "30100002 0005", "30100003 0006", "00000000 FFFF", "30100001 0007"},
       {1, 0, 0, 0}, {1, 7, 0, 0}},
      {"C3 byte less than", {"C3100000 0002", "30100003 0006"}, {1, 0, 0, 0}, {1, 0, 0, 6}},
      {"C4 byte greater than, false", {"C4100000 0002", "30100003 0006"}, {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"C5 halfword less than", {"C5100000 0100", "30100003 0006"}, {0xFF, 0, 0, 0}, {0xFF, 0, 0, 6}},
      {"C6 halfword greater than", {"C6100000 0100", "30100003 0006"}, {0xFF, 0, 0, 0}, {0xFF, 0, 0, 0}},
      {"A4 word equal", {"A4100000 04030201", "30100004 0006"}, {1, 2, 3, 4, 0}, {1, 2, 3, 4, 6}},
      {"A master code over a test and a block",
       {"C0100000 0001", "D0100002 0000", "30100004 0001", "30100005 0002"},
       {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 2}},
      {"50 repeater: four bytes stepping by 2, values by 1", {"50000402 0001", "30100000 0010"},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0x10, 0, 0x11, 0, 0x12, 0, 0x13, 0}},
      {"50 repeater of halfwords", {"50000202 0100", "80100000 0001"}, {0, 0, 0, 0}, {1, 0, 1, 1}},
      {"a test guards the whole repeater", {"E0100008 0001", "50000402 0001", "30100000 0010"},
       {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"53 repeater of words", {"53000002 00040001", "90100000 00000005"},
       {0, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 6, 0, 0, 0}},
      {"C2 copies bytes", {"C2100000 0003", "80100004 0000"}, {1, 2, 3, 0, 9, 9, 9, 9},
       {1, 2, 3, 0, 1, 2, 3, 9}},
      {"spacers do nothing", {"00000000 0000", "30100000 0001", "00000000 0000"}, {0, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    // Clears what the case before left. Sixteen bytes are enough: the longest `after` is 9 bytes
    // and the check behind it looks at 4 more. A longer case needs a larger fill here.
    Set(0x80100000, Bytes(16, 0));
    Set(0x80100000, c.before);
    const Cheat cheat = MakeCheat(c.lines, c.name);
    const RoundCounts counts = OneRound(cheat);
    EXPECT_FALSE(counts.faulted) << c.name;
    // The length of `after` decides what is compared, so a case must list every byte it changes; a
    // change in the 4 bytes behind fails the next check instead.
    EXPECT_EQ(At(0x80100000, c.after.size()), c.after) << c.name;
    // Nothing past the case's bytes is touched.
    EXPECT_EQ(At(0x80100000 + static_cast<uint32_t>(c.after.size()), 4), Bytes(4, 0)) << c.name;
  }
}

TEST_F(Engine, ScratchpadWrite) {
  const Cheat c = MakeCheat({"1F000102 ABCD"});
  OneRound(c);
  // The pointer is to the start of the scratchpad, so the low digits of the code's address, $102,
  // serve as the index. The low byte of $ABCD comes first.
  const uint8_t* scratch = sim.console.scratchpad();
  EXPECT_EQ(scratch[0x102], 0xCD);
  EXPECT_EQ(scratch[0x103], 0xAB);
}

TEST_F(Engine, AddRunsOncePerRoundWhileItsTestHolds) {
  // The byte at +0 is what the E0 line tests, and the halfword at +2 starts at 10. Two rounds with
  // the test true give 10 + 5 + 5 = 20.
  Set(0x80100000, {1, 0, 10, 0});
  engine.Add(MakeCheat({"E0100000 0001", "10100002 0005"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error)) << error;
  engine.Round(link, nullptr);
  engine.Round(link, nullptr);
  EXPECT_EQ(Ram16(0x80100002), 20);
  Ram(0x80100000)[0] = 0;  // the button let go
  // The test is read again in this round, so the changed byte counts at once and the sum stays at
  // 20.
  engine.Round(link, nullptr);
  EXPECT_EQ(Ram16(0x80100002), 20);
}

TEST_F(Engine, SwitchingOffWritesA7AndA8Back) {
  // Both swaps match from the start: the halfword reads $1234, which A7 turns into $5678, and the
  // byte at +2 is 5, which A8 turns into 6.
  Set(0x80100000, {0x34, 0x12, 5, 0});
  engine.Add(MakeCheat({"A7100000 12345678", "A8100002 0506", "30100003 0001"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error)) << error;
  engine.Round(link, nullptr);
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x78, 0x56, 6, 1}));
  engine.SwitchOff(link, 0);
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x34, 0x12, 5, 1})) << "the plain write stays as it was left";
  // Off: a round does nothing; a value the game changed meanwhile is not
  // written back.
  trace.Clear();
  // With the only cheat off and no locks the round has nothing to read or write, so not even a
  // resume is sent.
  engine.Round(link, nullptr);
  EXPECT_TRUE(Written().empty());
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  // Works as the first time because switching off put $1234 and 5 back; without that the A7 and A8
  // lines would find nothing to swap.
  engine.Round(link, nullptr);
  Ram(0x80100002)[0] = 9;
  engine.SwitchOff(link, 0);
  // Each line is judged by itself on the way back: A7 finds its $5678 and restores $1234, while A8
  // looks for 6, finds 9 and leaves it.
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x34, 0x12, 9, 1}));
}

// These go to Compile alone, with no round run. The bounds follow from the last byte touched: four
// writes $10 apart from $1FFFE0 reach $200000 with the third, the first address past RAM, and a
// halfword at $1FFFFF has its second byte there. The copy of $100 bytes from $1FFFF0 runs over in
// its source, though its target fits.
TEST_F(Engine, RepeaterAndCopyEdges) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* error;  // a word of the reason
  } cases[] = {
      {"50 as the last line", {"50000402 0001"}, "next line"},
      {"50 before a 90", {"50000402 0001", "90100000 00000001"}, "30 or 80"},
      {"53 before a 30", {"53000002 00040001", "30100000 0001"}, "90"},
      {"50 running off the end of RAM", {"50000410 0000", "301FFFE0 0001"}, "outside RAM"},
      {"C2 without its target", {"C2100000 0003"}, "80BBBBBB"},
      {"C2 running off the end", {"C21FFFF0 0100", "80100000 0000"}, "outside RAM"},
      {"1F on the scratchpad's last byte", {"1F0003FF 0001"}, "last byte"},
      {"80 past the end of RAM", {"801FFFFF 0001"}, "outside RAM"},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_FALSE(Compile(MakeCheat(c.lines), std::nullopt, &steps, &error)) << c.name;
    // Only a word of the reason is looked for, so the wording may change as long as that word
    // stays.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // reason begins with "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << c.name << ": " << error;
  }
}

TEST_F(Engine, OptionsFillTheQuestionMarks) {
  Set(0x80100000, {0, 0, 0, 0});
  CodeLine line;
  std::string error;
  // A '?' in the address is refused by the parser already, before there is a cheat to choose a
  // value for.
  EXPECT_FALSE(ParseCodeLine("3010000? 0001", &line, &error)) << "'?' only in values";
  Cheat c = MakeCheat({"80100000 0?0?", "30100003 00??"});
  c.options = {{"few", 0x12}, {"many", 0x34}};
  const size_t i = engine.Add(c);
  // Having named options is not the same as having chosen one: the first of the list is not taken
  // by default.
  EXPECT_FALSE(engine.SwitchOn(i, std::nullopt, &error));
  EXPECT_NE(error.find("choose"), std::string::npos) << error;
  // A value too wide is refused, not cut to its low digits, which would have written 0 here
  // without a word.
  EXPECT_FALSE(engine.SwitchOn(i, 0x100, &error)) << "three digits for two '?'";
  EXPECT_FALSE(engine.cheat(i).on);
  ASSERT_TRUE(engine.SwitchOn(i, 0x34, &error)) << error;
  engine.Round(link, nullptr);
  // 0?0? with 34: the lower '?' takes 4, the upper 3.
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x04, 0x03, 0, 0x34}));
  EXPECT_EQ(engine.cheat(i).chosen, 0x34u);
  engine.SwitchOff(link, i);
  // Switching off keeps the chosen value, so no option needs to be given the second time.
  ASSERT_TRUE(engine.SwitchOn(i, std::nullopt, &error)) << "the value chosen before: " << error;
}

// A cheat that cannot run is still kept in the list with its label, so the user can see why. The
// last row is refused for its address: offset $200000 is the first byte past the 2 MiB of RAM.
TEST_F(Engine, UnsupportedCheatsLoadButStayOff) {
  struct Case {
    std::vector<std::string> lines;
    const char* reason;
  } cases[] = {
      {{"D4000000 0010", "80100000 0001"}, "controller"},
      {{"C1000000 1000", "80100000 0001"}, "delay"},
      {{"F4100000 0000"}, "too slow"},
      {{"30200000 0001"}, "outside RAM"},
  };
  for (const Case& c : cases) {
    Cheat cheat = MakeCheat(c.lines);
    // Marked on as a saved list may have it, so that Replace has to clear the mark itself and
    // report it.
    cheat.on = true;
    const std::vector<std::string> left = engine.Replace({cheat});
    // ASSERT, since label(0) and cheat(0) index the list without a check.
    ASSERT_EQ(engine.size(), 1u);
    EXPECT_EQ(engine.label(0).support, Support::kUnsupported) << c.reason;
    EXPECT_NE(engine.label(0).reason.find(c.reason), std::string::npos) << engine.label(0).reason;
    EXPECT_FALSE(engine.cheat(0).on) << c.reason;
    ASSERT_EQ(left.size(), 1u) << c.reason;
    EXPECT_NE(left[0].find("left off"), std::string::npos) << left[0];
    std::string error;
    // Asking again by hand fails too; the refusal is not only a matter of loading.
    EXPECT_FALSE(engine.SwitchOn(0, std::nullopt, &error)) << c.reason;
  }
}

TEST_F(Engine, LabelsSayWhatTheRateChanges) {
  // What separates the rows is whether running more or less often changes the outcome. Constant
  // writes, repeaters and the copy put down the same bytes from the same RAM each time, so they
  // are exact. An add moves its value with each run, and a test may miss a state that lasts less
  // than a round, so those are labelled for timing.
  struct Case {
    std::vector<std::string> lines;
    Support support;
    const char* reason;  // a word of it; null when exact
  } cases[] = {
      {{"80100000 0001", "30100002 0005", "90100004 00000001"}, Support::kExact, nullptr},
      {{"50000402 0001", "30100000 0010", "C2100000 0003", "80100010 0000"}, Support::kExact, nullptr},
      {{"D0100000 0001", "80100002 0001"}, Support::kTiming, "once a round"},
      {{"10100000 0001"}, Support::kTiming, "every round"},
      {{"E0100000 0001", "10100002 0001"}, Support::kTiming, "while its test holds"},
  };
  for (const Case& c : cases) {
    const SupportLabel label = Judge(MakeCheat(c.lines));
    EXPECT_EQ(label.support, c.support) << c.lines[0];
    if (c.reason == nullptr) {
      EXPECT_TRUE(label.reason.empty()) << label.reason;
    } else {
      EXPECT_NE(label.reason.find(c.reason), std::string::npos) << label.reason;
    }
  }
}

// The round's traffic: tests and read-modify-writes of neighbouring addresses
// in one read, held values not written, the console halted from the first
// read to the last write, one resume at the end.
TEST_F(Engine, ARoundReadsNeighboursInOneCommandAndWritesOnlyWhatChanged) {
  // Set up so that one read covers the near cheats: the test needs +0 and +1, the add needs +4,
  // and the halfword written at +$10 ends at +$11. The write at $80180000 has no neighbour whose
  // read could take it in.
  Set(0x80100000, Bytes(64, 0));
  Set(0x80100000, {1, 0});
  engine.Add(MakeCheat({"D0100000 0001", "80100010 0063"}, "a"));   // a test, a write 16 bytes on
  engine.Add(MakeCheat({"20100004 0001"}, "b"));                    // an add near by
  engine.Add(MakeCheat({"80180000 0002"}, "c"));                    // a lone write far away
  for (size_t i = 0; i < 3; ++i) {
    std::string error;
    ASSERT_TRUE(engine.SwitchOn(i, std::nullopt, &error)) << error;
  }
  // From +0 to the end of the halfword at +$10 is $10 + 2 = $12 bytes. The far write is missing
  // because it is sent without being read first.
  EXPECT_EQ(engine.PlannedReads(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100000, 0x12}}));
  trace.Clear();
  RoundCounts n = engine.Round(link, nullptr);
  EXPECT_EQ(n.reads, 1);
  // Between the byte at +4 and the halfword at +$10 lie 11 known bytes. Sending them again costs
  // 11 * 3 = 33 port accesses, less than the 39 that frame another write command, so the two runs
  // become one. Were the gap 13 bytes or more, it would cost 39 or more and the count would be
  // different.
  EXPECT_EQ(n.writes, 2) << "the byte added to and the write at +$10 (joined across read bytes), the far write";
  EXPECT_EQ(n.resumes, 1);
  std::vector<ReadCmd> cmds = Commands(Written());
  // One read, two writes and one resume. ASSERT, since the checks below index the list.
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], (ReadCmd{0x80100000, 0x12}));
  // For a command other than a read the address field carries the command code, which is how the
  // writes and the resume are told apart here.
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(cmds[k].adr, kCmdWrite) << k;
  EXPECT_EQ(cmds[3].adr, kCmdResume);
  EXPECT_EQ(Ram16(0x80100010), 0x63);
  EXPECT_EQ(Ram(0x80100004)[0], 1);
  // Next round: the write at +$10 holds its value and is left out; the add
  // and the unread far write go again.
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 2);
  // Counted in bytes, not in writes: the halfword at +$10 makes two. The far write repeats the
  // same value too, but it was not read, so the round cannot know that and does not count it.
  EXPECT_EQ(n.held, 2u);
  EXPECT_EQ(Ram(0x80100004)[0], 2);
  // Frozen: no resume.
  link.SetResume(0);
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.resumes, 0);
  // Commands still went out, and the last of them is a write, so the console stays halted after
  // the round.
  EXPECT_EQ(CommandCodes(Written()).back(), kCmdWrite);
  link.SetResume(1);
}

TEST_F(Engine, ClusteredWritesAreReadWhenThatIsCheaperAndJoinedIntoOneWrite) {
  // Sixty-four zero bytes, so the bytes between the targets have a known value that the joined
  // write must preserve.
  Set(0x80100000, Bytes(64, 0));
  // Eight byte writes two apart: eight write commands cost more than one read.
  std::vector<std::string> lines;
  for (int k = 0; k < 8; ++k) {
    char text[20];
    // The first line is "30100000 0040" and the last "3010000E 0047": thirteen characters and the
    // closing zero, within the 20 of the buffer. The targets are 2 apart, so no two of them touch.
    std::snprintf(text, sizeof text, "301000%02X 00%02X", 2 * k, 0x40 + k);
    lines.push_back(text);
  }
  engine.Add(MakeCheat(lines));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  // The last target is at +14, so the read is 15 bytes long. Eight separate writes would cost 8 *
  // (39 + 3) = 336 port accesses; one write of the whole range costs 39 + 15 * 3 = 84, and only
  // the read makes that possible, as it supplies the bytes between.
  EXPECT_EQ(engine.PlannedReads(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100000, 15}}));
  RoundCounts n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 1) << "joined across the bytes between, which were read";
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Ram(0x80100000 + 2 * k)[0], 0x40 + k);
  // The byte between two targets went out again with the value just read, so it must still be 0.
  EXPECT_EQ(Ram(0x80100001)[0], 0);
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 0);
  // Only the 8 target bytes count as held; the 7 between them were read but were not due to be
  // written.
  EXPECT_EQ(n.held, 8u);
  // Even with nothing to write the resume is needed, because the read halted the console.
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdRead, kCmdResume}));
}

TEST_F(Engine, TheLocksGoInTheSameRoundWithOneResume) {
  WatchList locks;
  // A locked entry with the value 300, written in each round whatever the cheats do.
  locks.Add({0x80100020, WatchType::kU16, "timer", true, 300});
  engine.Add(MakeCheat({"80100000 0001"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  trace.Clear();
  const RoundCounts n = engine.Round(link, &locks);
  EXPECT_EQ(n.locks, 1);
  // The cheat's lone write needs no read, and the lock goes out as a command of its own after it.
  // A single resume ends both, so the game does not run between them.
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdWrite, kCmdWrite, kCmdResume}));
  EXPECT_EQ(Ram16(0x80100020), 300);
  // Nothing on and no locks: nothing sent.
  engine.SwitchOff(link, 0);
  trace.Clear();
  engine.Round(link, nullptr);
  EXPECT_TRUE(Written().empty());
}

TEST_F(Engine, AWrongAnswerDuringTheReadsWritesNothingOfTheCheats) {
  // The halfword is 1, so the test would hold and 9 would be written in a good round. Without
  // that, a 0 at +3 would prove nothing about the fault.
  Set(0x80100000, {1, 0, 0, 0});
  engine.Add(MakeCheat({"D0100000 0001", "30100003 0009"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  // The read's command code comes back wrong (the fifth write of the command).
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  const RoundCounts n = engine.Round(link, nullptr);
  EXPECT_TRUE(n.faulted);
  EXPECT_EQ(n.writes, 0);
  EXPECT_EQ(Ram(0x80100003)[0], 0);
  // The read may have halted the console before it went wrong, so the resume must follow on this
  // path as well.
  EXPECT_EQ(CommandCodes(Written()).back(), kCmdResume) << "the console runs again";
  EXPECT_TRUE(sim.console.Running());
}

// A list's "Activation = Manual" cheat is applied once: the round after it is
// switched on runs it, and then it is off, its A7 line not written back;
// any other activation holds it round after round.
TEST_F(Engine, AManualCheatRunsOnceAndIsOff) {
  struct Case {
    const char* activation;
    bool once;
  };
  // The word is compared as a whole and in any case, so "Manually" and an empty activation both
  // count as held.
  const Case cases[] = {{"Manual", true}, {"MANUAL", true}, {"manual", true}, {"EndFrame", false},
                        {"", false}, {"Manually", false}};
  for (const Case& c : cases) {
    Set(0x80100000, {0x34, 0x12, 5, 0});
    Cheat cheat = MakeCheat({"A7100000 12345678", "30100002 0007"});
    cheat.activation = c.activation;
    // Checked apart from the engine, so a wrong answer of RunsOnce is told from a wrong use of it
    // in the round.
    EXPECT_EQ(RunsOnce(cheat), c.once) << c.activation;
    OneRound(cheat);
    EXPECT_EQ(At(0x80100000, 3), (Bytes{0x78, 0x56, 7})) << c.activation;
    // The cheat is switched off by the round itself, not by a call of the test.
    EXPECT_EQ(engine.cheat(0).on, !c.once) << c.activation;
    EXPECT_EQ(engine.Running(), !c.once) << c.activation;
    Ram(0x80100002)[0] = 1;  // the game moves on
    engine.Round(link, nullptr);
    // A held cheat writes 7 over the game's 1 again; one applied once is off by now and leaves the
    // 1.
    EXPECT_EQ(Ram(0x80100002)[0], c.once ? 1 : 7) << c.activation;
    // Held, its A7 line writes back; applied once, the swap stays.
    engine.SwitchOff(link, 0);
    EXPECT_EQ(At(0x80100000, 2), c.once ? (Bytes{0x78, 0x56}) : (Bytes{0x34, 0x12})) << c.activation;
  }
}

// A round that wrote nothing of the cheats leaves a once-only cheat on, for
// the next round to apply.
TEST_F(Engine, AManualCheatStaysOnThroughARoundThatFaulted) {
  Set(0x80100000, {1, 0, 0, 0});
  Cheat cheat = MakeCheat({"D0100000 0001", "30100003 0009"});
  cheat.activation = "Manual";
  engine.Add(cheat);
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  ASSERT_TRUE(engine.Round(link, nullptr).faulted);
  EXPECT_TRUE(engine.cheat(0).on);
  // The fault belongs to one count of card writes, which has passed by now, so the same round
  // succeeds on the second try without being set up again.
  EXPECT_FALSE(engine.Round(link, nullptr).faulted);
  EXPECT_EQ(Ram(0x80100003)[0], 9);
  EXPECT_FALSE(engine.cheat(0).on);
}

// ---- Lists made on emulators ------------------------------------------------

// One cheat's list text in each format, its lines as written.
std::string ListText(CheatFormat format, const std::string& name, const std::vector<std::string>& lines,
                     const std::string& keys) {
  // The plain and the key-value text have no place for `keys` and leave it out, so a case that
  // gives an OptionRange must pass in those two formats without it.
  std::string text;
  switch (format) {
    case CheatFormat::kPlain:
      text = name + "\n";
      for (const std::string& l : lines) text += l + "\n";
      break;
    case CheatFormat::kSectioned:
      text = "[" + name + "]\n" + keys;
      for (const std::string& l : lines) text += l + "\n";
      break;
    case CheatFormat::kKeyValue: {
      std::string code;
      // Cuts each line at its space, character 8, and puts a plus sign there and between lines:
      // "50000202 0100" and "80100001 0001" become "50000202+0100+80100001+0001". This holds only
      // for lines with 8 digits and one space in front of the value.
      for (const std::string& l : lines) code += (code.empty() ? "" : "+") + l.substr(0, 8) + "+" + l.substr(9);
      text = "cheats = 1\n\ncheat0_desc = \"" + name + "\"\ncheat0_code = \"" + code + "\"\ncheat0_enable = false\n";
      break;
    }
  }
  return text;
}

// The quirks of lists made and tried on emulators, each read from every
// format, switched on, run one round against the bytes at $80100000, and
// written back as it was read.
TEST_F(Engine, QuirksOfEmulatorListsActAsOnTheEmulators) {
  // The odd addresses show the bytes of one value across a halfword boundary. For example,
  // 10100001 adds $0101 to FF 00 at +1, which is $00FF, and gets $0200, stored as 00 02. `label`
  // is compared as a beginning only, so a row may stop before the line number or the rest of a
  // reason.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<uint32_t> option;
    const char* keys;  // of the sectioned list
    Bytes before, after;
    const char* label;  // the label's text, or its start
  } cases[] = {
      {"16-bit write at an odd address", {"80100001 BEEF"}, {}, "", {0, 0, 0, 0}, {0, 0xEF, 0xBE, 0},
       "exact, as emulators: odd address"},
      {"16-bit test at an odd address", {"D0100001 0201", "30100003 0009"}, {}, "", {0, 1, 2, 0}, {0, 1, 2, 9},
       "timing, as emulators: odd address: its tests"},
      {"16-bit test at an odd address, false", {"D0100001 0201", "30100003 0009"}, {}, "", {0, 2, 1, 0},
       {0, 2, 1, 0}, "timing, as emulators: odd address"},
      {"16-bit bit set at an odd address", {"81100001 8001"}, {}, "", {0, 0x10, 0x10, 0}, {0, 0x11, 0x90, 0},
       "exact, as emulators: odd address"},
      {"16-bit bit clear at an odd address", {"82100003 F00F"}, {}, "", {0, 0, 0, 0xFF, 0xFF},
       {0, 0, 0, 0xF0, 0x0F}, "exact, as emulators: odd address"},
      {"16-bit add at an odd address", {"10100001 0101"}, {}, "", {0, 0xFF, 0, 0}, {0, 0, 2, 0},
       "timing, as emulators: odd address"},
      {"16-bit subtract at an odd address", {"11100001 0001"}, {}, "", {0, 0, 1, 0}, {0, 0xFF, 0, 0},
       "timing, as emulators: odd address"},
      {"16-bit repeater at an odd address", {"50000202 0100", "80100001 0001"}, {}, "", {0, 0, 0, 0, 0, 0},
       {0, 1, 0, 1, 1, 0}, "exact, as emulators: odd address"},
      {"16-bit master code at an odd address", {"C0100001 0201", "30100004 0007"}, {}, "", {0, 1, 2, 0, 0},
       {0, 1, 2, 0, 7}, "timing, as emulators: odd address"},
      {"one-line condition at an odd address", {"A6100001 00050009"}, {}, "", {0, 5, 0}, {0, 9, 0},
       "timing, as emulators: odd address"},
      {"32-bit write off a multiple of 4", {"90100002 12345678"}, {}, "", {0, 0, 0, 0, 0, 0},
       {0, 0, 0x78, 0x56, 0x34, 0x12}, "exact, as emulators: unaligned address"},
      {"8 value digits on a 16-bit write", {"80100000 00007FFF"}, {}, "", {0, 0, 0}, {0xFF, 0x7F, 0},
       "exact, as emulators: 8 value digits"},
      {"8 value digits on a 16-bit test", {"D0100000 00000005", "30100003 0001"}, {}, "", {5, 0, 0, 0},
       {5, 0, 0, 1}, "timing, as emulators: 8 value digits"},
      {"a byte write's high byte", {"30100001 012C"}, {}, "", {0, 0, 0}, {0, 0x2C, 0},
       "exact, as emulators: high byte dropped"},
      {"a byte repeater's high byte", {"50000201 0001", "30100000 0110"}, {}, "", {0, 0, 0}, {0x10, 0x11, 0},
       "exact, as emulators: high byte dropped"},
      {"a short ? run", {"30100000 00?"}, 0xBE, "OptionRange = 0:FF\n", {0, 0}, {0xBE, 0},
       "exact, as emulators: short value"},
      {"a short ? run on 16 bits, the value wider", {"80100000 00?"}, 0x190, "OptionRange = 0:190\n",
       {0, 0, 0}, {0x90, 0x01, 0}, "exact, as emulators: short value"},
      {"a ? run narrower than its choices", {"80100000 00??"}, 0x1FF, "OptionRange = 0:1FF\n", {0, 0, 0},
       {0xFF, 0x01, 0}, "exact"},
      {"an unknown type 51", {"518500F1 00011F80"}, {}, "", {1, 2}, {1, 2}, "unsupported: line "},
      {"an unknown type F0", {"F0100000 0001"}, {}, "", {1, 2}, {1, 2}, "unsupported: line "},
      {"the controller", {"D4000000 0010", "80100000 0001"}, {}, "", {1, 2}, {1, 2}, "unsupported: line "},
  };
  // Every row runs in each of the three formats, so a quirk that one reader handles differently
  // shows up under that format's name.
  for (const CheatFormat format : {CheatFormat::kPlain, CheatFormat::kSectioned, CheatFormat::kKeyValue}) {
    for (const Case& c : cases) {
      const std::string where = std::string(CheatFormatName(format)) + ": " + c.name;
      const std::string text = ListText(format, c.name, c.lines, c.keys);
      const CheatFileRead r = ReadCheats(text);
      EXPECT_EQ(r.format, format) << where;
      // A quirk, or even a type that cannot run, is not a problem of reading: the list loads
      // without complaint and the label alone tells.
      EXPECT_TRUE(r.problems.empty()) << where << ": " << (r.problems.empty() ? "" : r.problems[0]);
      ASSERT_EQ(r.cheats.size(), 1u) << where;
      // The rows share the console's RAM, so it is cleared for each. Sixteen bytes cover the
      // longest `after`, 6 bytes, and the 4 checked behind it.
      Set(0x80100000, Bytes(16, 0));
      Set(0x80100000, c.before);
      engine = CodeEngine();
      const size_t i = engine.Add(r.cheats[0]);
      const std::string label = LabelText(engine.label(i));
      EXPECT_EQ(label.rfind(c.label, 0), 0u) << where << ": " << label;
      std::string error;
      // Unsupported rows must refuse the switch and run no round; their `after` equals their
      // `before`, so the comparison below then shows that RAM was left alone.
      if (engine.label(i).support != Support::kUnsupported) {
        EXPECT_TRUE(engine.SwitchOn(i, c.option, &error)) << where << ": " << error;
        EXPECT_FALSE(engine.Round(link, nullptr).faulted) << where;
      } else {
        EXPECT_FALSE(engine.SwitchOn(i, c.option, &error)) << where;
      }
      EXPECT_EQ(At(0x80100000, c.after.size()), c.after) << where;
      EXPECT_EQ(At(0x80100000 + static_cast<uint32_t>(c.after.size()), 4), Bytes(4, 0)) << where;
      // Read back as written: each line as it stood.
      const std::string written = WriteCheats(r.cheats, format);
      for (const std::string& l : c.lines) {
        // The key-value text has a plus sign where the others have the space, so the line is
        // looked for in that form.
        const std::string as_written = format == CheatFormat::kKeyValue ? l.substr(0, 8) + "+" + l.substr(9) : l;
        EXPECT_NE(written.find(as_written), std::string::npos) << where << ":\n" << written;
      }
    }
  }
  // The notes that depend on the choices show where the list names them.
  const CheatFileRead wide = ReadCheats(ListText(CheatFormat::kSectioned, "W", {"80100000 00??"}, "OptionRange = 0:1FF\n"));
  EXPECT_EQ(LabelText(Judge(wide.cheats.at(0))), "exact, as emulators: value wider than its ? digits");
  // What the emulators do not take is still refused, with the reason.
  CodeLine line;
  std::string error;
  // The same write with 00007FFF is accepted above. Here the top four digits are 0001, so dropping
  // them would change the value and the line is refused.
  EXPECT_FALSE(ParseCodeLine("80100000 00017FFF", &line, &error));
  EXPECT_NE(error.find("unless the top four are 0"), std::string::npos) << error;
  EXPECT_FALSE(ParseCodeLine("80100000 012", &line, &error)) << "a short value without '?' digits";
}

// ---- An independent account of the code types -----------------------------

// A plain evaluator of the code types straight from their text, as the list
// of types says, slow and simple: the console's RAM as one array, one cheat's
// lines run once in order. It shares nothing with the engine's compiler.
class PlainDevice {
 public:
  // Takes a copy of the whole RAM, indexed from 0. No access below is checked against its size, so
  // the lines it is given must stay inside.
  explicit PlainDevice(std::vector<uint8_t> ram) : ram_(std::move(ram)) {}
  const std::vector<uint8_t>& ram() const { return ram_; }

  // A repeater or copy takes two lines, and a skipped one must be passed over whole, so the walk
  // goes by index. A test that holds simply moves on to the next line; if that is a test as well
  // it is judged in its turn, which makes a chain mean "all of them".
  void Run(const std::vector<std::string>& text) {
    std::vector<Line> lines;
    for (const std::string& t : text) lines.push_back(Parse(t));
    size_t i = 0;
    while (i < lines.size()) {
      const Line& l = lines[i];
      if (IsCondition(l.type)) {
        ++i;
        // On failure the rest of the chain goes unjudged, then the one entry it guards is skipped.
        // For D0 false, E0, 30 the index goes from 1 over the E0 to 2 and past the write to 3.
        // Before a repeater it moves by 2, or the repeater's second line would run as a plain
        // write.
        if (!Test(l)) {
          while (i < lines.size() && IsCondition(lines[i].type)) ++i;
          if (i < lines.size()) i += Length(lines[i].type);
        }
        continue;
      }
      if (IsMaster(l.type)) {
        ++i;
        if (!Test(l)) {
          while (i < lines.size() && !(lines[i].type == 0 && lines[i].value == 0xFFFF)) ++i;
        }
        continue;
      }
      Do(lines, i);
      i += Length(l.type);
    }
  }

 private:
  // For types 50 and 53 `at` is no address but holds the count, step and direction bits.
  struct Line {
    unsigned type;
    uint32_t at;  // offset in RAM
    uint32_t value;
  };
  static Line Parse(const std::string& t) {
    const uint32_t head = static_cast<uint32_t>(std::stoul(t.substr(0, 8), nullptr, 16));
    // The top byte is the type and the low 21 bits the offset: 80100002 gives type $80 at $100002.
    // The bits between are dropped, so an address past RAM would wrap round here instead of being
    // refused.
    return {head >> 24, head & 0x1FFFFF, static_cast<uint32_t>(std::stoul(t.substr(9), nullptr, 16))};
  }
  static bool IsCondition(unsigned t) { return (t >= 0xD0 && t <= 0xD3) || (t >= 0xE0 && t <= 0xE3) || (t >= 0xA0 && t <= 0xA3); }
  static bool IsMaster(unsigned t) { return t == 0xC0 || t == 0xC3 || t == 0xC4 || t == 0xC5 || t == 0xC6 || t == 0xA4; }
  // The entries with a second line: the repeaters take their target and first value from it, the
  // copy its target. Run and Do must agree on this.
  static size_t Length(unsigned t) { return t == 0x50 || t == 0x53 || t == 0xC2 ? 2 : 1; }

  // Little-endian at any address, as the emulators read.
  uint32_t Get(uint32_t at, int size) const {
    uint32_t v = 0;
    // From the highest address down, so the byte at the lowest ends up lowest: 34 12 gives $12 and
    // then $1234.
    for (int k = size - 1; k >= 0; --k) v = v << 8 | ram_[at + static_cast<uint32_t>(k)];
    return v;
  }
  void Put(uint32_t at, int size, uint32_t v) {
    // Stores only the low `size` bytes of v. The arithmetic in Do relies on this to wrap: $FFFF +
    // 2 is $10001 and is stored as 01 00.
    for (int k = 0; k < size; ++k) ram_[at + static_cast<uint32_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Size 4 is apart because shifting a 32-bit 1 by 32 is undefined in C++.
  static uint32_t Low(uint32_t v, int size) { return size == 4 ? v : v & ((1u << (8 * size)) - 1); }

  // `how` is the type less the first of its group, so D2, E2 and A2 all mean "less than". Both
  // sides are unsigned: $7FFF is less than $8000.
  bool Compare(unsigned how, uint32_t have, uint32_t want) const {
    switch (how) {
      case 0: return have == want;
      case 1: return have != want;
      case 2: return have < want;
      default: return have > want;
    }
  }
  bool Test(const Line& l) const {
    switch (l.type) {
      // The wanted value is cut to the width of the read, as a line may have more digits than the
      // test uses; otherwise an extra high digit would make an equal test fail for good.
      case 0xD0: case 0xD1: case 0xD2: case 0xD3: return Compare(l.type - 0xD0, Get(l.at, 2), Low(l.value, 2));
      case 0xE0: case 0xE1: case 0xE2: case 0xE3: return Compare(l.type - 0xE0, Get(l.at, 1), Low(l.value, 1));
      case 0xA0: case 0xA1: case 0xA2: case 0xA3: return Compare(l.type - 0xA0, Get(l.at, 4), l.value);
      case 0xC0: return Get(l.at, 2) == Low(l.value, 2);
      case 0xC3: return Get(l.at, 1) < Low(l.value, 1);
      case 0xC4: return Get(l.at, 1) > Low(l.value, 1);
      case 0xC5: return Get(l.at, 2) < Low(l.value, 2);
      case 0xC6: return Get(l.at, 2) > Low(l.value, 2);
      case 0xA4: return Get(l.at, 4) == l.value;
    }
    return false;
  }

  void Do(const std::vector<Line>& lines, size_t i) {
    const Line& l = lines[i];
    // Used uncut below; Put drops what is wider than the target, so 30100001 012C stores $2C.
    const uint32_t v = l.value;
    switch (l.type) {
      case 0x30: Put(l.at, 1, v); break;
      case 0x80: Put(l.at, 2, v); break;
      case 0x90: Put(l.at, 4, v); break;
      case 0x31: Put(l.at, 1, Get(l.at, 1) | v); break;
      case 0x81: Put(l.at, 2, Get(l.at, 2) | v); break;
      case 0x91: Put(l.at, 4, Get(l.at, 4) | v); break;
      // The set bits of the value are the ones cleared: $FF with $0F leaves $F0.
      case 0x32: Put(l.at, 1, Get(l.at, 1) & ~v); break;
      case 0x82: Put(l.at, 2, Get(l.at, 2) & ~v); break;
      case 0x92: Put(l.at, 4, Get(l.at, 4) & ~v); break;
      case 0x10: Put(l.at, 2, Get(l.at, 2) + v); break;
      case 0x11: Put(l.at, 2, Get(l.at, 2) - v); break;
      case 0x20: Put(l.at, 1, Get(l.at, 1) + v); break;
      case 0x21: Put(l.at, 1, Get(l.at, 1) - v); break;
      case 0x60: Put(l.at, 4, Get(l.at, 4) + v); break;
      case 0x61: Put(l.at, 4, Get(l.at, 4) - v); break;
      case 0xA6: case 0xA7:
        // The high half is the value looked for and the low half the new one: 00050009 turns 5
        // into 9. Put takes the low half by itself.
        if (Get(l.at, 2) == v >> 16) Put(l.at, 2, v);
        break;
      case 0xA8:
        // The same in bytes: 0506 looks for 5 and writes 6. The mask keeps further digits out of
        // the comparison.
        if (Get(l.at, 1) == (v >> 8 & 0xFF)) Put(l.at, 1, v);
        break;
      case 0xF5:
        // The two directions must exclude each other. After the first write the halfword equals
        // the low half, so a second separate test would match at once and swap it straight back.
        if (Get(l.at, 2) == v >> 16) {
          Put(l.at, 2, v);
        } else if (Get(l.at, 2) == (v & 0xFFFF)) {
          Put(l.at, 2, v >> 16);
        }
        break;
      case 0x50: {
        // Reads the following line without checking that there is one, so a repeater or copy must
        // not be the last line given to this class.
        const Line& w = lines[i + 1];
        const int size = w.type == 0x30 ? 1 : 2;
        // For "50000303 0100" `at` is $303: 3 writes, 3 bytes apart. Over "80100011 0001" they put
        // $0001 at +$11, $0101 at +$14 and $0201 at +$17. A count of 0 writes nothing.
        const uint32_t count = l.at >> 8 & 0xFF, step = l.at & 0xFF;
        for (uint32_t k = 0; k < count; ++k) Put(w.at + k * step, size, w.value + k * v);
        break;
      }
      case 0x53: {
        const Line& w = lines[i + 1];
        const uint32_t count = l.at & 0xFFFF, step = v >> 16, value_step = v & 0xFFFF;
        // Bit 16 turns the addresses downwards and bit 17 the values. "53030003 00040001" over
        // "90100018 00000005" has both: 5 at +$18, 4 at +$14, 3 at +$10.
        const bool down_at = (l.at >> 16 & 1) != 0, down_value = (l.at >> 16 & 2) != 0;
        for (uint32_t k = 0; k < count; ++k) {
          Put(down_at ? w.at - k * step : w.at + k * step, 4, down_value ? w.value - k * value_step : w.value + k * value_step);
        }
        break;
      }
      case 0xC2:
        // Byte by byte upwards, so where the target overlaps the source from above, bytes already
        // copied would be copied again. The ranges in the table below do not overlap.
        for (uint32_t k = 0; k < v; ++k) ram_[lines[i + 1].at + k] = ram_[l.at + k];
        break;
    }
  }

  std::vector<uint8_t> ram_;
};

// RAM after one round is the plain account's, byte for byte, over a table of
// cheats (the quirks of emulator lists among them) and RAM that makes their
// tests hold and fail.
TEST_F(Engine, RamAfterARoundIsThePlainAccounts) {
  const std::vector<std::vector<std::string>> cheats = {
      {"30100001 0042"}, {"80100002 BEEF"}, {"80100003 BEEF"}, {"90100004 12345678"}, {"90100006 12345678"},
      {"31100000 0081"}, {"81100001 8001"}, {"91100000 80000001"}, {"32100000 000F"}, {"82100005 F00F"},
      {"92100000 FFFF0000"}, {"10100000 0101"}, {"10100001 0002"}, {"11100003 0001"}, {"20100000 0010"},
      {"21100000 0001"}, {"60100000 00000001"}, {"61100002 00000001"}, {"30100001 012C"}, {"80100000 00007FFF"},
      {"D0100000 0302", "30100008 0001"}, {"D1100001 0403", "30100008 0001"}, {"D2100000 8000", "30100008 0001"},
      {"D3100001 0001", "30100008 0001"}, {"E0100001 0003", "30100008 0001"}, {"E2100002 0010", "30100008 0001"},
      {"A0100000 05040302", "30100008 0001"}, {"A3100001 00000001", "30100008 0001"},
      {"D0100000 0302", "E0100002 0004", "30100008 0009", "30100009 0007"},
      {"D0100000 0303", "E0100002 0004", "30100008 0009", "30100009 0007"},
      {"D0100000 00000302", "80100008 0001"},
      {"30100000 0007", "E0100000 0007", "30100008 0001"},
      {"A6100000 03020009"}, {"A7100001 04031234"}, {"A8100001 0306"}, {"F5100000 03020001"},
      {"F5100001 00010403"},
      {"C0100000 0302", "30100008 0005", "00000000 FFFF", "30100009 0006"},
      {"C0100001 0302", "30100008 0005", "00000000 FFFF", "30100009 0006"},
      {"C3100000 0003", "30100008 0006"}, {"C4100000 0001", "30100008 0006"},
      {"C5100001 0500", "30100008 0006"}, {"C6100000 0100", "30100008 0006"},
      {"A4100000 05040302", "30100008 0006"},
      {"50000402 0001", "30100010 0010"}, {"50000303 0100", "80100011 0001"}, {"50000201 0001", "30100010 0110"},
      {"E0100000 0009", "50000402 0001", "30100010 0010", "30100018 0005"},
      {"53000003 00040001", "90100010 00000005"}, {"53030003 00040001", "90100018 00000005"},
      {"C2100000 0005", "80100011 0000"},
      {"00000000 0000", "30100000 0001", "00000000 0000"},
  };
  // The second fill makes most equal tests hold: +0 reads $0302, and +1 reads $0403. Thus C0100000
  // 0302 holds and C0100001 0302 fails over the same bytes. The zeros make those tests fail, and
  // the large bytes of the third exercise the carries and unsigned comparisons.
  const std::vector<Bytes> fills = {
      Bytes(32, 0),
      {2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x7F, 1, 0, 3, 3, 3, 3},
  };
  for (const Bytes& fill : fills) {
    for (const std::vector<std::string>& lines : cheats) {
      // Wipes what the cheat before wrote; the highest byte the table reaches is +$1B, well within
      // the 64. A row that writes further needs a larger range.
      Set(0x80100000, Bytes(64, 0));
      Set(0x80100000, fill);
      // The copy must be made after the fill and before the round, so that both start from the
      // same bytes.
      PlainDevice device(std::vector<uint8_t>(Ram(0x80000000), Ram(0x80000000) + 0x200000));
      device.Run(lines);
      OneRound(MakeCheat(lines, lines[0]));
      // All 2 MiB are compared, not only the bytes around the cheat, so a stray write anywhere in
      // RAM fails the test. The first difference ends it; the message shows the first 32 bytes of
      // both sides.
      ASSERT_EQ(std::memcmp(Ram(0x80000000), device.ram().data(), 0x200000), 0)
          << lines[0] << " (" << lines.size() << " lines), fill " << static_cast<int>(fill[0]) << ": "
          << testing::PrintToString(At(0x80100000, 32)) << " against "
          << testing::PrintToString(Bytes(device.ram().begin() + 0x100000, device.ram().begin() + 0x100020));
    }
  }
}

}  // namespace
}  // namespace memkite
