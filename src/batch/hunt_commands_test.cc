// SPDX-License-Identifier: MIT
// The hunt's commands beyond first and next: snapshots and comparisons,
// the other types, scans of dump files, pointer scans and triage.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "testing/batch_rig.h"
#include "testing/sim_link_rig.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

struct HuntCommandsTest : ::testing::Test, BatchRig {
  int Run(const std::string& script, const std::string& link_name = "card") {
    return RunScript(script, [&](Batch& batch) {
      batch.session().link_name() = link_name;
      batch.session().data_folder() = data.path();
    });
  }
  void Word(uint32_t adr, uint32_t v) { std::memcpy(Ram(adr), &v, 4); }
  TempFolder data;  // the data folder
};

// The four pictures of the engine's own test: A at the first scan, B in a
// snapshot, C at a next scan, D now.
TEST_F(HuntCommandsTest, NextComparesWithTheFirstScanOrASnapshotAndListShowsAll) {
  ASSERT_EQ(Run("range 80020000 80020003\n"
                "write 80020000 01030201\n"
                "first u8\n"
                "write 80020000 01010302\n"
                "snap mid\n"
                "write 80020000 01020203\n"
                "next between 0 255\n"
                "write 80020000 02020202\n"
                "next increased --than first\n"
                "list --first\n"
                "undo\n"
                "next increased --than mid\n"
                "undo\n"
                "next increased\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "4 candidates\n"
            "snapshot mid 80020000 80020003\n"
            "4 candidates\n"
            "2 candidates\n"
            "@1 80020000 u8 2 2 1\n"
            "@2 80020003 u8 2 2 1\n"
            "4 candidates\n"
            "2 candidates\n"
            "4 candidates\n"
            "1 candidates\n");
}

TEST_F(HuntCommandsTest, FixedPointGroupsAndTextOverTheConsole) {
  ASSERT_EQ(Run("range 80020000 8002003f\n"
                "write 80020000 " + std::string(128, '0') + "\n"
                "write 80020010 0018\n"           // 1.5 in fxs4.12
                "write 80020020 0300000064000000\n"  // 3, 100
                "write 80020028 0a\n"
                "write 80020031 6850\n"  // "hP"
                "first fxs4.12 between 1.25 1.75\n"
                "write 80020010 0028\n"
                "next increased-by 1\n"
                "list\n"
                "first group u16:3 +4 u16:100 +8 u8:*\n"
                "write 80020028 0b\n"
                "next changed\n"
                "list\n"
                "first text HP\n"
                "list\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "1 candidates\n"
            "1 candidates\n"
            "@1 80020010 fxs4.12 2.5 2.5\n"
            "1 candidates\n"
            "1 candidates\n"
            "@1 80020020 group 3,100,11 3,100,11\n"
            "1 candidates\n"
            "@1 80020031 text \"hP\" \"hP\"\n");
}

// Dumps taken at two moments: the same scans as over the console, and the
// console is not read at all.
TEST_F(HuntCommandsTest, ScansOverDumpFiles) {
  TempFolder dir;
  WriteTestFile(dir.File("a.bin"), std::string("\x05\x00\x07\x00\x09\x00\x00\x00", 8));
  WriteTestFile(dir.File("b.bin"), std::string("\x05\x00\x08\x00\x08\x00\x00\x00", 8));
  const std::string a = dir.File("a.bin"), b = dir.File("b.bin");
  trace.Clear();
  ASSERT_EQ(Run("range 80100000 80100007\n"
                "first u16 != 0 --file " + a + " --at 80100000\n"
                "next changed --file " + b + " --at 80100000\n"
                "list --file " + b + " --at 80100000\n"
                "range 80000000 80000007\n"
                "first u16 --file " + a + "\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "3 candidates\n"
            "2 candidates\n"
            "@1 80100002 u16 8 8\n"
            "@2 80100004 u16 8 8\n"
            "4 candidates\n");
  EXPECT_TRUE(Written().empty()) << "no command went to the console";
  EXPECT_EQ(Run("range 80100000 8010000f\nfirst u16 --file " + a + " --at 80100000\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 2: " + a +
                     " holds $80100000-$80100007, not all of $80100000-$8010000f\n");
}

// A level's block and its player record: the chain through them is found,
// and it alone still leads to hp after the game moves both.
TEST_F(HuntCommandsTest, PointersFindsChainsAndKeepsThoseThatStillLead) {
  // 80010000 points at the block 80100000, whose word at +10 points at the record 80150000, and
  // the target lies at +4 in that. So the target has a chain of one step from 80100010 and one of
  // two steps from 80010000.
  Word(0x80010000, 0x80100000);
  Word(0x80100010, 0x80150000);
  ASSERT_EQ(Run("freeze\npointers 80150004 --show 100000\n"), kBatchOk) << err;
  // The live console may hold other chains to the target, so these two checks ask only that each
  // line is present. The file built below is zero elsewhere, which allows an exact match.
  EXPECT_NE(out.find("\n[$80100010]+$4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[$80010000]+$10 -> [..]+$4\n"), std::string::npos) << out;
  TempFolder dir;
  // Two megabytes, all of RAM from 80000000, so a file offset is the address less 0x80000000.
  std::vector<uchar> ram(0x200000, 0);
  auto word = [&ram](uint32_t adr, uint32_t v) { std::memcpy(ram.data() + (adr - 0x80000000), &v, 4); };
  word(0x80010000, 0x80100000);
  word(0x80100010, 0x80150000);
  WriteTestFile(dir.File("level1.bin"), std::string(ram.begin(), ram.end()));
  // The old word at 80100010 is left alone, so the one-step chain still gives 80150004 and is
  // dropped by --keep 80160004. The longer one goes 80120000 + 10, then 80160000 + 4, and stays.
  Word(0x80010000, 0x80120000);
  Word(0x80120010, 0x80160000);
  ASSERT_EQ(Run("pointers 80150004 --file " + dir.File("level1.bin") + "\n"
                "pointers --keep 80160004\n"
                "pointers 80150004 --depth 1 --file " + dir.File("level1.bin") + "\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "2 chains\n"
            "[$80100010]+$4\n"
            "[$80010000]+$10 -> [..]+$4\n"
            "1 chains\n"
            "[$80010000]+$10 -> [..]+$4\n"
            "1 chains\n"
            "[$80100010]+$4\n");
}

// A watch entry that holds a chain: read where the chain leads now.
TEST_F(HuntCommandsTest, AWatchEntryFollowsAPointerChain) {
  Word(0x80010000, 0x80100000);
  Word(0x80100010, 0x80150000);
  Word(0x80150004, 99);
  // The write stores 80120000 in the first pointer, little-endian. The word at 80120010 leads
  // nowhere in memory, so the second watch prints "lost" and the script goes on; only the
  // malformed chain, whose second step lacks [..], stops it.
  ASSERT_EQ(Run("watch [80010000]+10->[..]+4 u16 hp\nwrite 80010000 00001280\n"
                "watch [80010000]+10->[..]+4 u16\nwatch [80010000]+4->+4 u16\n"),
            kBatchBadInput);
  EXPECT_EQ(out, "watch [80010000]+10->[..]+4 u16 80150004 99 $0063 hp\n"
                 "watch [80010000]+10->[..]+4 u16 lost\n");
  // rfind with position 0 tests for a prefix, since the message goes on after this part.
  EXPECT_EQ(err.rfind("memkite: line 4: '[80010000]+4->+4' is not a pointer chain", 0), 0u) << err;
}

// Triage writes a run of values counting up from its start, so the number seen in the game tells
// which address it came from: 100 and 101 appear as 64 and 65 in the read. Undo restores the old
// 7s. Given a list, it takes plain addresses beside candidates, so 80020000 gets 5 and @2, which
// is 8002000a, gets 6.
TEST_F(HuntCommandsTest, TriageWritesTheCandidatesAndUndoPutsThemBack) {
  ASSERT_EQ(Run("freeze\nrange 80020000 8002000f\nwrite 80020000 " + std::string(32, '0') + "\n"
                "write 80020004 0700\nwrite 8002000a 0700\n"
                "first u16 = 7\n"
                "triage 100\n"
                "read 80020000 0x10\n"
                "triage undo\n"
                "read 80020000 0x10\n"
                "triage 5 80020000 @2\n"
                "triage undo\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "2 candidates\n"
            "80020004 100\n"
            "8002000a 101\n"
            "80020000  00 00 00 00 64 00 00 00  00 00 65 00 00 00 00 00  |....d.....e.....|\n"
            "2 put back\n"
            "80020000  00 00 00 00 07 00 00 00  00 00 07 00 00 00 00 00  |................|\n"
            "80020000 5\n"
            "8002000a 6\n"
            "2 put back\n");
}

// A hunt saved by one run and taken up by the next: the same candidates,
// the snapshot, the watch entries; another link's session needs --anyway.
TEST_F(HuntCommandsTest, SessionsKeepAHuntAcrossRuns) {
  ASSERT_EQ(Run("freeze\nrange 80020000 8002000f\nwrite 80020000 " + std::string(32, '0') + "\n"
                "write 80020004 0500\nwrite 8002000a 0500\n"
                "first u16 = 5\nsnap start\nwrite 80020004 0600\nnext increased\n"
                "watch 80020004 u16 lives\n"
                "session save " + data.File("lvl1.hunt") + " --undo 1\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out, "2 candidates\nsnapshot start 80020000 8002000f\n1 candidates\n"
                 "watch 80020004 u16 6 $0006 lives\n"
                 "saved " + data.File("lvl1.hunt") + ": 1 candidates, 1 undo steps, 1 snapshots, 1 watches\n");
  ASSERT_EQ(Run("session load " + data.File("lvl1.hunt") + "\nlist --first\nwrite 8002000a 0700\nundo\n"
                "next increased --than start\nundo\nundo\nsession save " + data.File("again.hunt") + "\n"),
            kBatchBadInput);
  // Back one step to the first scan's 2, on to 2 again against the
  // snapshot, back; the first scan's own step was not kept.
  EXPECT_EQ(out, "1 candidates\n@1 80020004 u16 6 6 5\n2 candidates\n2 candidates\n2 candidates\n");
  EXPECT_EQ(err, "memkite: line 7: no scan to undo\n");

  ASSERT_EQ(Run("session load " + data.File("lvl1.hunt") + "\n", "sim"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: " + data.File("lvl1.hunt") +
                     " was made on card, this run is on sim: session load FILE --anyway loads it\n");
  ASSERT_EQ(Run("session load " + data.File("lvl1.hunt") + " --anyway\nsession load " + data.File("nothing.hunt") + "\n", "sim"),
            kBatchBadInput);
  EXPECT_EQ(out, "1 candidates\n");
  EXPECT_EQ(err.rfind("memkite: line 2: cannot read " + data.File("nothing.hunt"), 0), 0u) << err;
}

// A value scanner's words and bare values narrow the hunt as the long forms
// do: after the values at +3 and +17 rose and fell by one, each short form
// prints what its long form prints, the count and the list.
TEST_F(HuntCommandsTest, TheScannersWordsNarrowAsTheLongForms) {
  struct Case {
    const char* short_form;
    const char* long_form;
  } cases[] = {
      {"+", "next increased"},         {"next +", "next increased"},
      {"next inc", "next increased"},  {"inc", "next increased"},
      {"-", "next decreased"},         {"next -", "next decreased"},
      {"next dec", "next decreased"},  {"dec", "next decreased"},
      {"+ 1", "next increased-by 1"},  {"next + 1", "next increased-by 1"},
      {"- 1", "next decreased-by 1"},  {"next dec 1", "next decreased-by 1"},
      {"8", "next = 8"},               {"0x8", "next = 8"},
      {"= 8", "next = 8"},             {"!= 0", "next != 0"},
      {"< 7", "next < 7"},             {"> 0", "next > 0"},
      {"-1", "next = -1"},
  };
  for (const Case& c : cases) {
    std::string results[2];
    for (int i = 0; i < 2; ++i) {
      std::memset(Ram(0x80020000), 0, 32);
      *Ram(0x80020003) = 7;
      *Ram(0x80020011) = 7;
      const std::string scan = i == 0 ? c.short_form : c.long_form;
      const std::string type = std::string(c.short_form) == "-1" ? "s8" : "u8";
      ASSERT_EQ(Run("range 80020000 8002001f\nfirst " + type +
                    "\nwrite 80020003 08\nwrite 80020011 06\nwrite 80020005 ff\n" + scan + "\nlist\n"),
                kBatchOk)
          << scan << ": " << err;
      results[i] = out;
    }
    EXPECT_EQ(results[0], results[1]) << c.short_form;
  }
  // A bare value without a hunt says how to start one; a typo stays a typo.
  EXPECT_EQ(Run("300\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: no hunt under way: `first` starts one\n");
  EXPECT_EQ(Run("first u8\nnxet\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 2: unknown command 'nxet' (`help` lists the commands)\n");
}

TEST_F(HuntCommandsTest, MistakesAreBadInput) {
  // The expected line numbers count from the start of each case's own script.
  struct Case {
    const char* script;
    const char* err;
  } cases[] = {
      {"first u8\nnext changed --than later\n", "line 2: no snapshot named later"},
      {"snap first\n", "line 1: 'first' names the hunt's own scans; a snapshot needs another name"},
      {"first bytes 12 >\n", "line 1: '>' does not go with bytes 12: unknown or = (every match)"},
      {"first text A\nnext increased\n", "line 2: 'increased' does not go with text A: = (still matches), changed or unchanged"},
      {"first fxs4.12 = 8\n", "line 1: '8' is out of range for fxs4.12 (-8 to 7.9998)"},
      {"first group u16:1 +2\n", "line 1: no member after +2"},
      {"triage undo\n", "line 1: no triage under way"},
      {"pointers --keep 80100000\n", "line 1: no chains to keep: `pointers ADDR` finds them"},
      {"pointers 80100000 --depth 0\n", "line 1: the depth is 1 to 4"},
      {"first u8 --file\n", "line 1: --file needs a value"},
      {"first u8 --at 80000000\n", "line 1: --at goes with --file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("range 80020000 8002000f\n") + c.script), kBatchBadInput) << c.script;
    const std::string line = c.err;
    // The range line is line 1 of the run.
    const int n = line[5] - '0' + 1;
    EXPECT_EQ(err, "memkite: line " + std::to_string(n) + line.substr(6) + "\n") << c.script;
  }
}

}  // namespace
}  // namespace memkite
