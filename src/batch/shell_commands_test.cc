// SPDX-License-Identifier: MIT
// The commands that act on what a hunt found (@N, @all, set, delete), follow
// values (watch --every, until), keep to the memory map, and the shell's
// forgiving run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_help.h"
#include "testing/sim_link_rig.h"
#include "platform/file_read.h"
#include "platform/line_editor/interrupt.h"
#include "platform/line_editor/line_editor.h"
#include "platform/sim/demo_program.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

// The scripts spell this address out as 80020000, and the expected output does too, so changing it
// here alone would part the RAM set up by the tests from the RAM the commands use.
constexpr uint32_t kBase = 0x80020000;

// The command mode on the simulated console, timed by the rig's fake clock.
struct ShellCommands : ::testing::Test, SimLinkRig {
  Batch& Fresh() {
    batch = std::make_unique<Batch>(link, clock, [this](uint64_t ms) {
      clock.Advance(ms * 1000);
      if (interrupt_in_sleep) InterruptCatcher::Raise();
    });
    batch->session().data_folder() = dir.File("data");
    return *batch;
  }
  // Runs `script` as a script in the run under way (a fresh one first time).
  int Run(const std::string& script) {
    if (!batch) Fresh();
    std::istringstream in(script);
    std::ostringstream out_stream, err_stream;
    const int status = batch->Run(in, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return status;
  }
  // The 64-byte image at kBase with the u8 value 7 at +3, +17 and +40, and
  // a hunt for it: @1, @2 and @3 are those three.
  void Hunt7() {
    std::memset(Ram(kBase), 0, 64);
    for (uint32_t off : {3u, 17u, 40u}) *Ram(kBase + off) = 7;
    ASSERT_EQ(Run("range 80020000 8002003f\nfirst u8 = 7\n"), kBatchOk) << err;
    ASSERT_EQ(out, "3 candidates\n");
    trace.Clear();
  }
  Bytes Image() {
    Bytes b(64);
    std::memcpy(b.data(), sim.console.ram() + (kBase & 0x1FFFFF), 64);
    return b;
  }
  std::unique_ptr<Batch> batch;
  std::string out, err;
  TempFolder dir;
  bool interrupt_in_sleep = false;
};

TEST_F(ShellCommands, CandidatesNameAddressesInEveryCommand) {
  Hunt7();
  // One write command each, the console held between them, one resume.
  ASSERT_EQ(Run("set @all 5\n"), kBatchOk) << err;
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdWrite, kCmdWrite, kCmdWrite, kCmdResume}));
  Bytes want(64, 0);
  want[3] = want[17] = want[40] = 5;
  EXPECT_EQ(Image(), want);

  ASSERT_EQ(Run("write @2 u16 258\nlock @3 9\nwatch @1 first\n"), kBatchOk) << err;
  want[17] = 2;
  want[18] = 1;
  want[40] = 9;
  EXPECT_EQ(Image(), want);
  EXPECT_EQ(out,
            "lock 80020028 u8 9\n"
            "watch 80020003 u8 5 $05 first\n");
  // The hunt's own values: @2 still names 80020011 as a u8 (its low byte).
  ASSERT_EQ(Run("list\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "@1 80020003 u8 5 7\n"
            "@2 80020011 u8 2 7\n"
            "@3 80020028 u8 9 7\n");
  ASSERT_EQ(Run("unlock @3\ncodes\n"), kBatchOk) << err;
  EXPECT_EQ(out, "unlock 80020028\n");
}

// Every address slot takes @N (and @N..M, @all where more than one goes):
// the command with candidates prints and writes what it does with the
// candidates' addresses written out.
TEST_F(ShellCommands, CandidatesGoInEveryAddressSlot) {
  const std::string file = dir.File("slot.bin");
  struct Case {
    std::string by_candidate, by_address;
  } cases[] = {
      {"read @2 4", "read 80020011 4"},
      {"read @1..2 1", "read 80020003 1\nread 80020011 1"},
      {"read @all 1", "read 80020003 1\nread 80020011 1\nread 80020028 1"},
      {"write @2 0a0b", "write 80020011 0a0b"},
      {"write @2..3 0c", "write 80020011 0c\nwrite 80020028 0c"},
      {"write @1 u16 258", "write 80020003 u16 258"},
      {"set @1..2 6", "set 80020003 u8 6\nset 80020011 u8 6"},
      {"dump @3 8 " + file + " --force", "dump 80020028 8 " + file + " --force"},
      {"dump @3 8 " + file + " --force\nload " + file + " @1", "dump 80020028 8 " + file + " --force\nload " + file + " 80020003"},
      {"search 07 @1 @3", "search 07 80020003 80020028"},
      {"range @1 @3\nfirst u8 = 7", "range 80020003 80020028\nfirst u8 = 7"},
      {"lock @2..3 9\nunlock @3", "lock 80020011 u8 9\nlock 80020028 u8 9\nunlock 80020028"},
      {"watch @3", "watch 80020028 u8"},
      {"until @1 = 7 --timeout 10", "until 80020003 u8 = 7 --timeout 10"},
      {"triage 1 @2 @3", "triage 1 80020011 80020028"},
      {"dump @1 0x26 " + file + " --force\nrange @1 @3\nfirst u8 = 7 --file " + file + " --at @1",
       "dump 80020003 0x26 " + file + " --force\nrange 80020003 80020028\nfirst u8 = 7 --file " + file +
           " --at 80020003"},
  };
  for (const Case& c : cases) {
    batch.reset();
    Hunt7();
    ASSERT_EQ(Run(c.by_candidate + "\n"), kBatchOk) << c.by_candidate << ": " << err;
    const std::string said = out;
    const Bytes image = Image();
    batch.reset();
    Hunt7();
    ASSERT_EQ(Run(c.by_address + "\n"), kBatchOk) << c.by_address << ": " << err;
    EXPECT_EQ(said, out) << c.by_candidate;
    EXPECT_EQ(image, Image()) << c.by_candidate;
  }
}

// The code commands take a candidate where they take an address too.
TEST_F(ShellCommands, CodeCommandsTakeCandidates) {
  struct Case {
    std::string by_candidate, by_address;
  } cases[] = {
      {"disasm @1 2", "disasm 80020008 2"},
      {"xrefs @1 --range @1 @2", "xrefs 80020008 --range 80020008 80020018"},
  };
  for (const Case& c : cases) {
    std::string said[2];
    for (int i = 0; i < 2; ++i) {
      batch.reset();
      std::memset(Ram(kBase), 0, 64);
      for (uint32_t off : {8u, 24u}) std::memcpy(Ram(kBase + off), "\x78\x56\x34\x12", 4);
      ASSERT_EQ(Run("range 80020000 8002003f\nfirst u32 = 305419896\n"), kBatchOk) << err;
      ASSERT_EQ(out, "2 candidates\n");
      ASSERT_EQ(Run((i == 0 ? c.by_candidate : c.by_address) + "\n"), kBatchOk) << c.by_candidate << ": " << err;
      said[i] = out;
    }
    EXPECT_EQ(said[0], said[1]) << c.by_candidate;
    EXPECT_FALSE(said[0].empty()) << c.by_candidate;
  }
}

TEST_F(ShellCommands, DeleteDropsACandidateAndUndoBringsItBack) {
  Hunt7();
  ASSERT_EQ(Run("delete @2\nlist\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "2 candidates\n"
            "@1 80020003 u8 7 7\n"
            "@2 80020028 u8 7 7\n");
  ASSERT_EQ(Run("set @2 1\nundo\nlist\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "3 candidates\n"
            "@1 80020003 u8 7 7\n"
            "@2 80020011 u8 7 7\n"
            "@3 80020028 u8 1 7\n");
  EXPECT_TRUE(trace.Written(0x310).size() > 0);
}

TEST_F(ShellCommands, WrongCandidatesAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* script;
    bool hunt;
    const char* error;
  } cases[] = {
      {"lock @1 3\n", false, "memkite: line 1: @1: no hunt under way (`first` starts one)\n"},
      {"list\n", false, "memkite: line 1: no hunt: `first` starts one\n"},
      {"set @4 1\n", true, "memkite: line 1: @4: the candidates are @1 to @3\n"},
      {"delete 80020003\n", true,
       "memkite: line 1: delete takes a candidate (@1 is the first that `list` shows) or a "
       "breakpoint's address (none is set)\n"},
      {"delete @all\n", true,
       "memkite: line 1: @all is 3 candidates, more than 1 at once: narrow the hunt first\n"},
      {"lock 80020003 9\n", true, "memkite: line 1: the type '9' is not u8, s8, u16, s16, u32 or s32\n"},
      {"set 80020003 9\n", true, "memkite: line 1: the type '9' is not u8, s8, u16, s16, u32 or s32\n"},
      {"set @1 256\n", true, "memkite: line 1: the value: 256 is out of range for u8 (0 to 255)\n"},
      {"write @4 0a\n", true, "memkite: line 1: @4: the candidates are @1 to @3\n"},
      {"write @1..2 0\n", true, "memkite: line 1: the bytes '0' are not pairs of hex digits\n"},
      {"dump @all 10\n", true, "memkite: line 1: @all names 3 candidates; the address is one (@N)\n"},
  };
  for (const Case& c : cases) {
    batch.reset();
    if (c.hunt) Hunt7();
    trace.Clear();
    EXPECT_EQ(Run(c.script), kBatchBadInput) << c.script;
    EXPECT_EQ(err, c.error) << c.script;
    EXPECT_TRUE(Written().empty()) << c.script;
  }
}

// @all on a hunt that still has too many candidates for what the command
// costs: a lock is written at every round, so fewer are taken at once.
TEST_F(ShellCommands, AllIsBoundedByWhatTheCommandCosts) {
  // 256 zero bytes fill the range exactly and make 256 candidates, four times what lock takes at
  // once. The refusal covers the whole command, so not even the first 64 are written, while set
  // accepts them all.
  std::memset(Ram(kBase), 0, 256);
  ASSERT_EQ(Run("range 80020000 800200ff\nfirst u8 = 0\n"), kBatchOk) << err;
  trace.Clear();
  EXPECT_EQ(Run("lock @all 1\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: @all is 256 candidates, more than 64 at once: narrow the hunt first\n");
  EXPECT_TRUE(Written().empty());
  ASSERT_EQ(Run("set @all 1\n"), kBatchOk) << err;
  EXPECT_EQ(std::count(Ram(kBase), Ram(kBase) + 256, 1), 256);
}

// The GDB server's rule: RAM in its three segments, the scratchpad, the ROM
// for reads; the I/O registers and the rest refused with the reason, and
// nothing sent. --any-address lets everything through.
TEST_F(ShellCommands, TheMemoryMapDecidesWhatTheCommandsTouch) {
  // The allowed cases sit at the edges: a01ffff0 and 001ffff0 with 16 bytes end on the last byte
  // of RAM, 1f800000 with 1024 is the whole scratchpad, and 9f8003fc is its last word. 801ffff8
  // with 16 starts inside RAM but ends at 80200007, so the check has to look at the end of a span
  // as well as its start.
  struct Case {
    std::string script;
    std::string error;  // "": allowed
  } cases[] = {
      {"read 80000000 16", ""},
      {"read a01ffff0 16", ""},
      {"read 001ffff0 16", ""},
      {"read 801ffff8 16", "$801ffff8-$80200007 runs past the end of RAM at $801fffff"},
      {"read 80200000 1", "$80200000 is outside RAM, the scratchpad and the ROM"},
      {"read 1f800000 1024", ""},
      {"write 9f8003fc u32 1", ""},
      {"read bfc00000 0x100", ""},
      {"write bfc00000 00", "$bfc00000 is in the ROM, which is read only"},
      {"write 1f801070 ff", "$1f801070 is an I/O register"},
      {"set 1f801070 u16 0", "$1f801070 is an I/O register"},
      {"lock 1f801074 u16 0", "$1f801074 is an I/O register"},
      {"watch bf801814 u32", "$bf801814 is an I/O register"},
      {"until 1f801814 u32 = 0 --timeout 10", "$1f801814 is an I/O register"},
      {"dump 1f801000 4 " + dir.File("io.bin"), "$1f801000 is an I/O register"},
      {"range 1f801000 1f801fff", "$1f801000 is an I/O register"},
      {"search text:AB 1f801000 1f801100", "$1f801000 is an I/O register"},
  };
  for (const Case& c : cases) {
    // Each case runs under both settings, with a new batch because the setting lives there. The
    // dump case leaves its file behind only in the second round, so it never meets the refusal to
    // replace one.
    for (bool any : {false, true}) {
      batch.reset();
      Fresh().any_address = any;
      trace.Clear();
      const int status = Run(c.script + "\n");
      if (c.error.empty() || any) {
        EXPECT_EQ(status, kBatchOk) << c.script << (any ? " --any-address" : "") << ": " << err;
      } else {
        EXPECT_EQ(status, kBatchBadInput) << c.script;
        EXPECT_EQ(err, "memkite: line 1: " + c.error + " (--any-address allows it)\n") << c.script;
        EXPECT_TRUE(Written().empty()) << c.script;
      }
    }
  }
}

TEST_F(ShellCommands, LengthsAndCountsAreDecimalUnlessMarkedHex) {
  // Lengths 16, 0x10 and $10 all read the same line, though addresses are hex without a mark. A
  // range includes its last address, so 80100000 to 801000ff is 256 bytes, and align 16 leaves 256
  // / 16 = 16 places for a u8.
  ASSERT_EQ(Run("read 80040000 16\nread 80040000 0x10\nread 80040000 $10\n"), kBatchOk) << err;
  const std::string line = "80040000  48 45 4c 4c 4f 20 57 4f  52 4c 44 00 00 00 00 00  |HELLO WORLD.....|\n";
  EXPECT_EQ(out, line + line + line);
  ASSERT_EQ(Run("range 80100000 801000ff\nalign 16\nfirst u8\n"), kBatchOk) << err;
  EXPECT_EQ(out, "16 candidates\n");
  // A bare 1f is refused, not taken for hex; otherwise a length such as 10 would be open to two
  // readings.
  EXPECT_EQ(Run("read 80040000 1f\n"), kBatchBadInput);
  EXPECT_EQ(err,
            "memkite: line 1: the length '1f' is not a number from 0 to 4294967295 (decimal, or hex "
            "after 0x or $)\n");
}

// Every length a command prints, typed back where a length goes, means the
// same number of bytes: the dump made again from the printed line has the
// same size, and the default file name carries the printed length.
TEST_F(ShellCommands, PrintedLengthsTypedBackMeanTheSame) {
  struct Case {
    const char* name;
    std::string command;  // prints a line whose word `at` is a length
    size_t at;
    uint64_t bytes;       // the length it stands for
  } cases[] = {
      {"dump, decimal", "dump 80040000 200 " + dir.File("a.bin"), 2, 200},
      {"dump, hex", "dump 80040000 0x200 " + dir.File("b.bin"), 2, 0x200},
      {"dump, default name", "dump 80040000 100", 2, 100},
      {"load", "load " + dir.File("a.bin") + " 80040000", 3, 200},
      {"dump, whole RAM", "dump 80000000 2097152 " + dir.File("c.bin"), 2, 0x200000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command + "\n"), kBatchOk) << c.name << ": " << err;
    std::vector<std::string> words;
    ASSERT_TRUE(SplitBatchLine(out, &words)) << c.name;
    ASSERT_GT(words.size(), c.at) << c.name << ": " << out;
    const std::string printed = words[c.at];
    if (std::string(c.name) == "dump, default name") {
      EXPECT_NE(words.back().find("-" + printed + ".bin"), std::string::npos) << c.name << ": " << out;
    }
    // Typed back: a dump of the printed length holds as many bytes.
    const std::string again = dir.File("again.bin");
    ASSERT_EQ(Run("dump 80000000 " + printed + " " + again + " --force\n"), kBatchOk) << c.name << ": " << err;
    struct stat st {};
    ASSERT_EQ(::stat(again.c_str(), &st), 0) << c.name;
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.bytes) << c.name << ": printed " << printed;
    // And the same length read prints as many hexdump lines.
    ASSERT_EQ(Run("read 80000000 " + printed + "\n"), kBatchOk) << c.name << ": " << err;
    EXPECT_EQ(static_cast<uint64_t>(std::count(out.begin(), out.end(), '\n')), (c.bytes + 15) / 16) << c.name;
  }
}

TEST_F(ShellCommands, DumpsReplaceAFileOnlyWithForceAndGoToTheDataFolderByDefault) {
  std::memcpy(Ram(0x80040000), "HELLO WORLD", 11);
  const std::string file = dir.File("mine.bin");
  WriteTestFile(file, "keep me");
  EXPECT_EQ(Run("dump 80040000 5 " + file + "\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: dump: " + file + " is there already (--force replaces it)\n");
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(file, &text, &error)) << error;
  EXPECT_EQ(text, "keep me");

  ASSERT_EQ(Run("dump 80040000 5 " + file + " --force\n"), kBatchOk) << err;
  ASSERT_TRUE(ReadWholeFile(file, &text, &error)) << error;
  EXPECT_EQ(text, "HELLO");

  const std::string named = dir.File("data") + "/dump-80040000-0xb.bin";
  ASSERT_EQ(Run("dump 80040000 11\n"), kBatchOk) << err;
  EXPECT_EQ(out, "dump 80040000 0xb " + named + "\n");
  ASSERT_TRUE(ReadWholeFile(named, &text, &error)) << error;
  EXPECT_EQ(text, "HELLO WORLD");
  EXPECT_EQ(Run("dump 80040000 11\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: dump: " + named + " is there already (--force replaces it)\n");
}

// A name typed into the data folder before the folder is there: the dump
// makes it, as the page view's dump does for the names it offers.
TEST_F(ShellCommands, ADumpTypedIntoTheDataFolderMakesTheFolder) {
  std::memcpy(Ram(0x80040000), "HELLO", 5);
  const std::string typed = dir.File("data") + "/typed.bin";
  ASSERT_EQ(Run("dump 80040000 5 " + typed + "\n"), kBatchOk) << err;
  EXPECT_EQ(out, "dump 80040000 0x5 " + typed + "\n");
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(typed, &text, &error)) << error;
  EXPECT_EQ(text, "HELLO");
  std::remove(typed.c_str());
  std::remove(dir.File("data").c_str());
}

// The running demo's frame counter, followed every 5 ms for a second: a
// line per frame, "time_ms<TAB>address<TAB>value", times strictly increasing.
TEST_F(ShellCommands, WatchEveryPrintsALinePerChangeOfTheRunningDemo) {
  // The counter changes about sixty times a second, or every 17 ms, and it is read every 5 ms. No
  // frame can slip by between two reads, which is why each value must be exactly one more than the
  // last.
  sim.console.SetDemo(true);
  ASSERT_EQ(Run("watch 80100010 u32 --every 5 --for 1\n"), kBatchOk) << err;
  std::istringstream in(out);
  std::string time, address, value;
  std::vector<uint64_t> times, values;
  // The first two reads stop at a tab and the third at the end of the line, so a line with a field
  // missing would shift the rest and fail the address check.
  while (std::getline(in, time, '\t') && std::getline(in, address, '\t') && std::getline(in, value)) {
    EXPECT_EQ(address, "80100010");
    times.push_back(std::stoull(time));
    values.push_back(std::stoull(value));
  }
  // The bounds leave room for where the second begins and ends within a frame; the first line, at
  // time 0, counts as well.
  ASSERT_GE(values.size(), 58u) << out;
  ASSERT_LE(values.size(), 61u) << out;
  EXPECT_EQ(times[0], 0u);
  for (size_t i = 1; i < values.size(); ++i) {
    EXPECT_GT(times[i], times[i - 1]) << i;
    EXPECT_EQ(values[i], values[i - 1] + 1) << i;
  }
  EXPECT_LT(times.back(), 1000u);

  // Without an address: every entry of the watch list, the first round all of them.
  ASSERT_EQ(Run("watch 8010001e u8 lives\nwatch 80100028 u16 timer\nwatch --every 100 --for 3\n"),
            kBatchOk)
      << err;
  std::istringstream lines(out);
  std::string first, l;
  // Drops the two lines that adding the entries printed.
  std::getline(lines, first);  // the watch lines
  std::getline(lines, first);
  std::vector<std::string> rest;
  while (std::getline(lines, l)) rest.push_back(l);
  // Two lines come from the first round and at least two from the timer, which counts down once a
  // second during the three seconds. The u8 stays at 3, so after its first line only the timer
  // appears.
  ASSERT_GE(rest.size(), 4u) << out;
  EXPECT_EQ(rest[0], "0\t8010001e\t3");
  EXPECT_EQ(rest[1].substr(0, 11), "0\t80100028\t");
  for (size_t i = 2; i < rest.size(); ++i) EXPECT_NE(rest[i].find("\t80100028\t"), std::string::npos) << rest[i];
  EXPECT_EQ(Run("watch --for 3\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: --for goes with --every\n");
}

TEST_F(ShellCommands, UntilWaitsForTheDemosTimerOrTimesOut) {
  sim.console.SetDemo(true);
  // The timer drops by one each second, and 297, the first value below 298, comes after about
  // three seconds of fake time.
  ASSERT_EQ(Run("until 80100028 u16 < 298 --timeout 10000\n"), kBatchOk) << err;
  ASSERT_EQ(out.rfind("until 80100028 u16 297 ", 0), 0u) << out;
  // Skips the prefix checked just above, which is 23 characters long, to reach the elapsed
  // milliseconds.
  const uint64_t ms = std::stoull(out.substr(23));
  EXPECT_GE(ms, 2990u) << out;
  EXPECT_LE(ms, 3010u) << out;
  // No number is given, so `increased` measures against the value found when the wait began.
  ASSERT_EQ(Run("until 8010001f u8 increased --every 50\n"), kBatchOk) << err;
  EXPECT_EQ(out.rfind("until 8010001f u8 2 ", 0), 0u) << out;
  // The u8 at 8010001e stays 3, so the wait runs out. A timeout counts as a link error, not bad
  // input, and ends the script: `status` prints nothing.
  EXPECT_EQ(Run("until 8010001e u8 != 3 --timeout 200\nstatus\n"), kBatchLinkError);
  EXPECT_EQ(err, "memkite: line 1: until: 8010001e is 3, the condition not met in 200 ms\n");
  EXPECT_EQ(out, "");
}

TEST_F(ShellCommands, EveryCommandHasHelpWithAnExample) {
  for (const BatchCommand& c : BatchCommands()) {
    const std::string help = CommandHelp(c.name);
    EXPECT_NE(help.find("  example: " + std::string(c.name)), std::string::npos) << c.name;
  }
  ASSERT_EQ(Run("help lock\n"), kBatchOk) << err;
  EXPECT_EQ(out.rfind("lock ADDR [TYPE] VALUE\n", 0), 0u) << out;
  EXPECT_NE(out.find("example: lock @1 300"), std::string::npos) << out;
  ASSERT_EQ(Run("help\n"), kBatchOk) << err;
  EXPECT_NE(out.find("decimal unless written with 0x or $"), std::string::npos) << out;
  EXPECT_EQ(Run("help lokc\n"), kBatchBadInput);
}

// help lists every command's usage lines, `help NAME` starts with them, and
// a usage error of the command names them, one line: the three say the same.
TEST_F(ShellCommands, HelpAndUsageErrorsSayTheSame) {
  ASSERT_EQ(Run("help\n"), kBatchOk) << err;
  const std::string listed = out;
  std::string junk;
  for (int i = 0; i < 45; ++i) junk += " x";
  for (const BatchCommand& c : BatchCommands()) {
    const std::string lines = std::string(c.usage) + "\n";
    EXPECT_NE(listed.find(lines), std::string::npos) << c.name;
    ASSERT_EQ(Run("help " + std::string(c.name) + "\n"), kBatchOk) << err;
    EXPECT_EQ(out.rfind(lines, 0), 0u) << c.name << ": " << out;
    int usage_errors = 0;
    for (const std::string& line : {std::string(c.name), c.name + junk}) {
      Run(line + "\n");
      if (err.find("usage: ") == std::string::npos) continue;
      ++usage_errors;
      EXPECT_EQ(err, "memkite: line 1: usage: " + UsageText(c) + "\n") << line;
    }
    EXPECT_GT(usage_errors, 0) << c.name << ": neither a bare nor a long line is a usage error: " << err;
  }
  ASSERT_EQ(Run("lock\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: usage: lock ADDR [TYPE] VALUE\n");
  ASSERT_EQ(Run("write 80100000\n"), kBatchBadInput);
  EXPECT_EQ(err, "memkite: line 1: usage: write ADDR BYTES... | write ADDR TYPE VALUE\n");
  // The rate's message names the numbers it takes.
  for (const char* rate : {"0", "1001"}) {
    ASSERT_EQ(Run(std::string("locks ") + rate + "\n"), kBatchBadInput);
    EXPECT_EQ(err, std::string("memkite: line 1: the rate '") + rate + "' is not a number from 1 to 1000 (a second)\n");
  }
  ASSERT_EQ(Run("locks 1000\nlocks 1\n"), kBatchOk) << err;
}

// The shell: an error is said and the next line runs; nothing found is
// lost; Ctrl-C stops a sleep and the prompt comes back; quit ends it.
TEST_F(ShellCommands, TheShellCarriesOnAfterErrorsAndCtrlC) {
  Fresh();
  std::memset(Ram(kBase), 0, 64);
  *Ram(kBase + 9) = 7;
  ScriptedEditor editor({"range 80020000 8002003f", "first u8 = 7", "nxet", "lock @2 1", "^C",
                         "sleep 100000", "list", "quit", "status"});
  std::ostringstream out_stream, err_stream;
  interrupt_in_sleep = true;
  EXPECT_EQ(batch->RunShell(editor, "memkite sim> ", out_stream, err_stream), kBatchOk);
  EXPECT_EQ(out_stream.str(), "1 candidates\n@1 80020009 u8 7 7\n");
  EXPECT_EQ(err_stream.str(),
            "memkite: unknown command 'nxet' (`help` lists the commands)\n"
            "memkite: @2: the candidates are @1 to @1\n"
            "memkite: interrupted\n");
  EXPECT_EQ(editor.prompts().size(), 8u) << "nothing read after quit";
  EXPECT_EQ(editor.prompts()[0], "memkite sim> ");
  EXPECT_FALSE(InterruptCatcher::Pending());
  // No stop is held on the simulated console: each prompt waits for a key
  // alone, and the shell does not wake while nobody types.
  EXPECT_EQ(editor.waits(), std::vector<int>(8, -1));
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

TEST_F(ShellCommands, BreakOnTheSimulatedConsoleSaysSoAndSendsNothing) {
  Fresh().session().link_name() = "sim";
  trace.Clear();
  ASSERT_EQ(Run("break 80010000\n"), kBatchBadInput);
  EXPECT_NE(err.find("the simulated console runs no code"), std::string::npos) << err;
  EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
  EXPECT_TRUE(Written().empty()) << "not a byte sent";
}

// A console that runs code (named so here; the simulator underneath runs
// none of it): the stub goes in with the break, and the run's end takes
// every byte of it out again.
TEST_F(ShellCommands, TheRunsEndPutsBackEveryByteABreakWrote) {
  Fresh().session().link_name() = "card";
  std::memset(Ram(0x80005000), 0, 0x2000);
  std::memset(Ram(0x80010000), 0, 0x40);
  const Bytes code = {0x01, 0x00, 0x42, 0x24, 0x01, 0x00, 0x63, 0x24};  // addiu v0 / v1
  std::memcpy(Ram(0x80010020), code.data(), code.size());
  const Bytes before(Ram(0x80000000), Ram(0x80000000) + 0x20000);
  ASSERT_EQ(Run("break 80010020\nbreaks\n"), kBatchOk) << err;
  EXPECT_EQ(out.rfind("break 80010020\nnote: no hook is set", 0), 0u) << out;
  EXPECT_NE(out.find("80010020  24420001 24630001\n"), std::string::npos) << out;
  const Bytes after(Ram(0x80000000), Ram(0x80000000) + 0x20000);
  EXPECT_TRUE(after == before);
  ASSERT_EQ(Run("regs\n"), kBatchBadInput);
  EXPECT_NE(err.find("the game is not stopped"), std::string::npos) << err;
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// The breakpoints are the session's: a run on a session it was given plants
// in the debugger the session's owner started and leaves its end to that
// owner; with none started its debug commands say so and send nothing.
TEST_F(ShellCommands, ARunOnAGivenSessionActsOnTheOwnersDebugger) {
  std::memset(Ram(0x80005000), 0, 0x2000);
  std::memset(Ram(0x80010000), 0, 0x40);
  const Bytes code = {0x01, 0x00, 0x42, 0x24, 0x01, 0x00, 0x63, 0x24};  // addiu v0 / v1
  std::memcpy(Ram(0x80010020), code.data(), code.size());
  const Bytes before(Ram(0x80000000), Ram(0x80000000) + 0x20000);
  Session session;
  LinkConsoleMemory memory(link);
  Debugger& owners = session.StartDebugger(memory, clock);
  auto run = [&](const std::string& script) {
    Batch given(link, clock, [](uint64_t) {}, &session);
    std::istringstream in(script);
    std::ostringstream out_stream, err_stream;
    const int status = given.Run(in, out_stream, err_stream);
    err = err_stream.str();
    return status;
  };
  ASSERT_EQ(run("break 80010020\n"), kBatchOk) << err;
  ASSERT_EQ(owners.breakpoints().size(), 1u) << "planted in the session's debugger";
  EXPECT_TRUE(owners.installed()) << "the run's end leaves the owner's breakpoints in";
  ASSERT_EQ(run("delete 80010020\n"), kBatchOk) << err;
  EXPECT_TRUE(owners.breakpoints().empty());
  const Bytes after(Ram(0x80000000), Ram(0x80000000) + 0x20000);
  EXPECT_TRUE(after == before);

  Session bare;
  Batch given(link, clock, [](uint64_t) {}, &bare);
  trace.Clear();
  std::istringstream in("break 80010020\n");
  std::ostringstream out_stream, err_stream;
  EXPECT_EQ(given.Run(in, out_stream, err_stream), kBatchBadInput);
  EXPECT_NE(err_stream.str().find("no breakpoints on this link"), std::string::npos)
      << err_stream.str();
  EXPECT_FALSE(bare.has_debugger());
  EXPECT_TRUE(Written().empty()) << "not a byte sent";
}

}  // namespace
}  // namespace memkite
