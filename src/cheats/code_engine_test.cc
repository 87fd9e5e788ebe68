// SPDX-License-Identifier: MIT
#include "cheats/code_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/sim_link_rig.h"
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
    line.line = ++number;
    std::string error;
    EXPECT_TRUE(ParseCodeLine(text, &line, &error)) << text << ": " << error;
    c.lines.push_back(line);
  }
  return c;
}

struct Engine : ::testing::Test, SimLinkRig {
  // Bytes at a RAM address as the console holds them.
  std::vector<uint8_t> At(uint32_t adr, size_t n) { return {Ram(adr), Ram(adr) + n}; }
  void Set(uint32_t adr, std::vector<uint8_t> bytes) { std::memcpy(Ram(adr), bytes.data(), bytes.size()); }
  // Switches the cheat on in a fresh engine and runs one round.
  RoundCounts OneRound(const Cheat& c, std::optional<uint32_t> option = std::nullopt) {
    engine = CodeEngine();
    const size_t i = engine.Add(c);
    std::string error;
    EXPECT_TRUE(engine.SwitchOn(i, option, &error)) << c.name << ": " << error;
    trace.Clear();
    return engine.Round(link, nullptr);
  }
  CodeEngine engine;
};

using Bytes = std::vector<uint8_t>;

// Every type the engine runs, against a small RAM image: the bytes at
// $80100000 before, one round, the bytes after.
TEST_F(Engine, EveryTypeAgainstARamImage) {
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
    Set(0x80100000, Bytes(16, 0));
    Set(0x80100000, c.before);
    const Cheat cheat = MakeCheat(c.lines, c.name);
    const RoundCounts counts = OneRound(cheat);
    EXPECT_FALSE(counts.faulted) << c.name;
    EXPECT_EQ(At(0x80100000, c.after.size()), c.after) << c.name;
    // Nothing past the case's bytes is touched.
    EXPECT_EQ(At(0x80100000 + static_cast<uint32_t>(c.after.size()), 4), Bytes(4, 0)) << c.name;
  }
}

TEST_F(Engine, ScratchpadWrite) {
  const Cheat c = MakeCheat({"1F000102 ABCD"});
  OneRound(c);
  const uint8_t* scratch = sim.console.scratchpad();
  EXPECT_EQ(scratch[0x102], 0xCD);
  EXPECT_EQ(scratch[0x103], 0xAB);
}

TEST_F(Engine, AddRunsOncePerRoundWhileItsTestHolds) {
  Set(0x80100000, {1, 0, 10, 0});
  engine.Add(MakeCheat({"E0100000 0001", "10100002 0005"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error)) << error;
  engine.Round(link, nullptr);
  engine.Round(link, nullptr);
  EXPECT_EQ(Ram16(0x80100002), 20);
  Ram(0x80100000)[0] = 0;  // the button let go
  engine.Round(link, nullptr);
  EXPECT_EQ(Ram16(0x80100002), 20);
}

TEST_F(Engine, SwitchingOffWritesA7AndA8Back) {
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
  engine.Round(link, nullptr);
  EXPECT_TRUE(Written().empty());
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  engine.Round(link, nullptr);
  Ram(0x80100002)[0] = 9;
  engine.SwitchOff(link, 0);
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x34, 0x12, 9, 1}));
}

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
      {"80 at an odd address", {"80100001 0001"}, "multiple of 2"},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_FALSE(Compile(MakeCheat(c.lines), std::nullopt, &steps, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << c.name << ": " << error;
  }
}

TEST_F(Engine, OptionsFillTheQuestionMarks) {
  Set(0x80100000, {0, 0, 0, 0});
  CodeLine line;
  std::string error;
  EXPECT_FALSE(ParseCodeLine("3010000? 0001", &line, &error)) << "'?' only in values";
  Cheat c = MakeCheat({"80100000 0?0?", "30100003 00??"});
  c.options = {{"few", 0x12}, {"many", 0x34}};
  const size_t i = engine.Add(c);
  EXPECT_FALSE(engine.SwitchOn(i, std::nullopt, &error));
  EXPECT_NE(error.find("choose"), std::string::npos) << error;
  EXPECT_FALSE(engine.SwitchOn(i, 0x100, &error)) << "three digits for two '?'";
  EXPECT_FALSE(engine.cheat(i).on);
  ASSERT_TRUE(engine.SwitchOn(i, 0x34, &error)) << error;
  engine.Round(link, nullptr);
  // 0?0? with 34: the lower '?' takes 4, the upper 3.
  EXPECT_EQ(At(0x80100000, 4), (Bytes{0x04, 0x03, 0, 0x34}));
  EXPECT_EQ(engine.cheat(i).chosen, 0x34u);
  engine.SwitchOff(link, i);
  ASSERT_TRUE(engine.SwitchOn(i, std::nullopt, &error)) << "the value chosen before: " << error;
}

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
    cheat.on = true;
    const std::vector<std::string> left = engine.Replace({cheat});
    ASSERT_EQ(engine.size(), 1u);
    EXPECT_EQ(engine.label(0).support, Support::kUnsupported) << c.reason;
    EXPECT_NE(engine.label(0).reason.find(c.reason), std::string::npos) << engine.label(0).reason;
    EXPECT_FALSE(engine.cheat(0).on) << c.reason;
    ASSERT_EQ(left.size(), 1u) << c.reason;
    EXPECT_NE(left[0].find("left off"), std::string::npos) << left[0];
    std::string error;
    EXPECT_FALSE(engine.SwitchOn(0, std::nullopt, &error)) << c.reason;
  }
}

TEST_F(Engine, LabelsSayWhatTheRateChanges) {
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
  Set(0x80100000, Bytes(64, 0));
  Set(0x80100000, {1, 0});
  engine.Add(MakeCheat({"D0100000 0001", "80100010 0063"}, "a"));   // a test, a write 16 bytes on
  engine.Add(MakeCheat({"20100004 0001"}, "b"));                    // an add near by
  engine.Add(MakeCheat({"80180000 0002"}, "c"));                    // a lone write far away
  for (size_t i = 0; i < 3; ++i) {
    std::string error;
    ASSERT_TRUE(engine.SwitchOn(i, std::nullopt, &error)) << error;
  }
  EXPECT_EQ(engine.PlannedReads(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100000, 0x12}}));
  trace.Clear();
  RoundCounts n = engine.Round(link, nullptr);
  EXPECT_EQ(n.reads, 1);
  EXPECT_EQ(n.writes, 2) << "the byte added to and the write at +$10 (joined across read bytes), the far write";
  EXPECT_EQ(n.resumes, 1);
  std::vector<ReadCmd> cmds = Commands(Written());
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], (ReadCmd{0x80100000, 0x12}));
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(cmds[k].adr, kCmdWrite) << k;
  EXPECT_EQ(cmds[3].adr, kCmdResume);
  EXPECT_EQ(Ram16(0x80100010), 0x63);
  EXPECT_EQ(Ram(0x80100004)[0], 1);
  // Next round: the write at +$10 holds its value and is left out; the add
  // and the unread far write go again.
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 2);
  EXPECT_EQ(n.held, 2u);
  EXPECT_EQ(Ram(0x80100004)[0], 2);
  // Frozen: no resume.
  link.SetResume(0);
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.resumes, 0);
  EXPECT_EQ(CommandCodes(Written()).back(), kCmdWrite);
  link.SetResume(1);
}

TEST_F(Engine, ClusteredWritesAreReadWhenThatIsCheaperAndJoinedIntoOneWrite) {
  Set(0x80100000, Bytes(64, 0));
  // Eight byte writes two apart: eight write commands cost more than one read.
  std::vector<std::string> lines;
  for (int k = 0; k < 8; ++k) {
    char text[20];
    std::snprintf(text, sizeof text, "301000%02X 00%02X", 2 * k, 0x40 + k);
    lines.push_back(text);
  }
  engine.Add(MakeCheat(lines));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  EXPECT_EQ(engine.PlannedReads(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100000, 15}}));
  RoundCounts n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 1) << "joined across the bytes between, which were read";
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Ram(0x80100000 + 2 * k)[0], 0x40 + k);
  EXPECT_EQ(Ram(0x80100001)[0], 0);
  trace.Clear();
  n = engine.Round(link, nullptr);
  EXPECT_EQ(n.writes, 0);
  EXPECT_EQ(n.held, 8u);
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdRead, kCmdResume}));
}

TEST_F(Engine, TheLocksGoInTheSameRoundWithOneResume) {
  WatchList locks;
  locks.Add({0x80100020, WatchType::kU16, "timer", true, 300});
  engine.Add(MakeCheat({"80100000 0001"}));
  std::string error;
  ASSERT_TRUE(engine.SwitchOn(0, std::nullopt, &error));
  trace.Clear();
  const RoundCounts n = engine.Round(link, &locks);
  EXPECT_EQ(n.locks, 1);
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdWrite, kCmdWrite, kCmdResume}));
  EXPECT_EQ(Ram16(0x80100020), 300);
  // Nothing on and no locks: nothing sent.
  engine.SwitchOff(link, 0);
  trace.Clear();
  engine.Round(link, nullptr);
  EXPECT_TRUE(Written().empty());
}

TEST_F(Engine, AWrongAnswerDuringTheReadsWritesNothingOfTheCheats) {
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
  const Case cases[] = {{"Manual", true}, {"MANUAL", true}, {"manual", true}, {"EndFrame", false},
                        {"", false}, {"Manually", false}};
  for (const Case& c : cases) {
    Set(0x80100000, {0x34, 0x12, 5, 0});
    Cheat cheat = MakeCheat({"A7100000 12345678", "30100002 0007"});
    cheat.activation = c.activation;
    EXPECT_EQ(RunsOnce(cheat), c.once) << c.activation;
    OneRound(cheat);
    EXPECT_EQ(At(0x80100000, 3), (Bytes{0x78, 0x56, 7})) << c.activation;
    EXPECT_EQ(engine.cheat(0).on, !c.once) << c.activation;
    EXPECT_EQ(engine.Running(), !c.once) << c.activation;
    Ram(0x80100002)[0] = 1;  // the game moves on
    engine.Round(link, nullptr);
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
  EXPECT_FALSE(engine.Round(link, nullptr).faulted);
  EXPECT_EQ(Ram(0x80100003)[0], 9);
  EXPECT_FALSE(engine.cheat(0).on);
}

}  // namespace
}  // namespace memkite
