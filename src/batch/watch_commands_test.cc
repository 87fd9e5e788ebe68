// SPDX-License-Identifier: MIT
#include "batch/watch_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/batch_rig.h"
#include "testing/sim_link_rig.h"
#include "platform/sim/simulator.h"
#include "platform/atomic_file.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

// The command mode on the simulated console, timed by the rig's fake clock:
// a sleep moves it, and with it the demo when it runs.
struct BatchWatch : ::testing::Test, BatchRig {
  int Run(const std::string& script) { return RunScript(script); }
  TempFolder dir;
};

size_t Count(const Bytes& codes, uint8_t code) { return std::count(codes.begin(), codes.end(), code); }

TEST_F(BatchWatch, ALockHoldsTheRunningDemosTimerThroughASleep) {
  sim.console.SetDemo(true);
  // Unlocked, the timer counts down from 300 a second at a time.
  ASSERT_EQ(Run("sleep 3000\n"), kBatchOk) << err;
  EXPECT_LE(Ram16(0x80100028), 297);
  trace.Clear();
  ASSERT_EQ(Run("lock 80100028 u16 300\nsleep 5000\nread 80100028 2\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "lock 80100028 u16 300\n"
            "80100028  2c 01                                             |,.|\n");
  // 20 rounds a second, one write command of the 2 bytes each.
  const Bytes codes = CommandCodes(Written());
  EXPECT_GE(Count(codes, kCmdWrite), 100u);
  EXPECT_LE(Count(codes, kCmdWrite), 102u);
  const Bytes w = Written();
  for (size_t i = 0; i + 12 < w.size(); ++i) {
    if (w[i] == 0x69 && w[i + 1] == 0x69 && w[i + 2] == 0x6E && w[i + 3] == kCmdWrite) {
      ASSERT_EQ(Bytes(w.begin() + i + 4, w.begin() + i + 12), (Bytes{0x80, 0x10, 0x00, 0x28, 0, 0, 0, 2}));
    }
  }
  // Then unlocked, the demo counts again.
  ASSERT_EQ(Run("lock 80100028 u16 300\nunlock 80100028\nsleep 2000\n"), kBatchOk) << err;
  EXPECT_LE(Ram16(0x80100028), 299);
}

// A lock is kept in the watch list's file: a lock or an unlock by command
// leaves the run's list not saved, as the watch list screen's key does, so
// quitting a run that keeps the list says so; so do an entry added and codes
// imported as locks, as the screen's keys for them do.
TEST_F(BatchWatch, LockAndUnlockLeaveTheListNotSaved) {
  const std::string codes = ::testing::TempDir() + "/lock-codes.txt";
  {
    std::ofstream f(codes);
    f << "80100030 0064\n";
  }
  Session session;
  Batch batch(link, clock, [this](uint64_t ms) { clock.Advance(ms * 1000); }, &session);
  std::ostringstream out_stream, err_stream;
  const std::string lines[] = {"lock 80100028 u16 300\n", "unlock 80100028\n", "watch 80100040 u8\n",
                               "import " + codes + "\n"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    session.watch_unsaved() = false;  // as after a save
    std::istringstream in(line);
    ASSERT_EQ(batch.Run(in, out_stream, err_stream), kBatchOk) << err_stream.str();
    EXPECT_TRUE(session.WatchToSave());
  }
  EXPECT_EQ(out_stream.str(), "lock 80100028 u16 300\nunlock 80100028\nwatch 80100040 u8 0 $00\nimport 1\n");
  std::remove(codes.c_str());
}

TEST_F(BatchWatch, FrozenLocksAreWrittenWithoutResume) {
  ASSERT_EQ(Run("freeze\nlock 80100028 u16 7\nsleep 200\n"), kBatchOk) << err;
  const Bytes codes = CommandCodes(Written());
  EXPECT_EQ(Count(codes, kCmdResume), 0u);
  EXPECT_GE(Count(codes, kCmdWrite), 4u);
  EXPECT_FALSE(sim.console.Running());
  EXPECT_EQ(Ram16(0x80100028), 7);
}

TEST_F(BatchWatch, LockRateIsSettable) {
  ASSERT_EQ(Run("locks 100\nlock 80100000 u8 1\nsleep 1000\n"), kBatchOk) << err;
  const size_t writes = Count(CommandCodes(Written()), kCmdWrite);
  EXPECT_GE(writes, 100u);
  EXPECT_LE(writes, 103u);
  EXPECT_EQ(Run("locks 0\n"), kBatchBadInput);
  EXPECT_EQ(Run("locks 1001\n"), kBatchBadInput);
}

TEST_F(BatchWatch, WatchPrintsTheValueNowAndCodesPrintTheLocks) {
  sim.console.ram()[0x10001C] = 0xFE;
  ASSERT_EQ(Run("watch 8010001c s8 \"x step\"\n"
                "lock 80100028 u16 300\n"
                "lock 8010001e u8 9\n"
                "lock 80100014 u32 0x10002\n"
                "codes\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "watch 8010001c s8 -2 $fe x step\n"
            "lock 80100028 u16 300\n"
            "lock 8010001e u8 9\n"
            "lock 80100014 u32 65538\n"
            "80100028 012C\n"
            "3010001E 0009\n"
            "80100014 0002\n"
            "80100016 0001\n");
}

TEST_F(BatchWatch, ImportLocksEveryCodeAndReportsTheOthers) {
  const std::string codes = dir.File("codes.txt");
  // Plain writes become locks; a cheat with a condition keeps its meaning
  // whole in the cheat list, off.
  WriteTestFile(codes, "Time\n80100028 012C\n\nLives on level 1\nE010001F 0001\n3010001E 0009\n\n"
                       "Fill\n50000202 0001\n30100040 0005\n\nBroken\n8010002 012C\n");
  const uint8_t lives = Ram(0x8010001E)[0];
  ASSERT_EQ(Run("import " + codes + "\ncodes\ncheat-list\n"), kBatchOk) << err;
  EXPECT_EQ(out, "skip " + codes + " line 13 (cheat \"Broken\"): \"8010002 012C\" is not a code: a code begins "
                 "with 8 hex digits, not 7\n"
                 "import \"Lives on level 1\" to the cheat list, off: timing: its tests are taken once a round, not "
                 "every frame\n"
                 "import \"Fill\" to the cheat list, off: exact\n"
                 "import \"Broken\" to the cheat list, off: unsupported: line 13: \"8010002 012C\" is not a code: a "
                 "code begins with 8 hex digits, not 7\n"
                 "import 1\n"
                 "80100028 012C\n"
                 "\"Lives on level 1\" off timing: its tests are taken once a round, not every frame\n"
                 "  E010001F 0001\n"
                 "  3010001E 0009\n"
                 "\"Fill\" off exact\n"
                 "  50000202 0001\n"
                 "  30100040 0005\n"
                 "\"Broken\" off unsupported: line 13: \"8010002 012C\" is not a code: a code begins with 8 hex "
                 "digits, not 7\n");
  EXPECT_EQ(Ram16(0x80100028), 300) << "written at the end of the command";
  EXPECT_EQ(Ram(0x8010001E)[0], lives) << "no lock of lives whatever the level";
}

TEST_F(BatchWatch, ErrorsStopTheRunWithTheirStatus) {
  const std::string big = dir.File("big.bin");
  WriteTestFile(big, std::string(0x20, 'x'));
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string error;
    std::string out = "";  // nothing half done
  } cases[] = {
      {"type", "watch 80100000 u64\n", kBatchBadInput, "memkite: line 1: the type 'u64' is not u8"},
      {"value", "lock 80100000 s8 128\n", kBatchBadInput, "memkite: line 1: the value: 128 is out of range for s8"},
      {"no lock", "unlock 80100000\n", kBatchBadInput, "memkite: line 1: no lock at 80100000"},
      {"missing import", "import " + dir.File("none") + "\n", kBatchBadInput, "memkite: line 1: import: cannot read"},
      {"code outside RAM", "lock 1f800000 u8 1\ncodes\n", kBatchBadInput,
       "memkite: line 2: codes: entry 1 ($1f800000): $1f800000 is outside RAM", "lock 1f800000 u8 1\n"},
      {"load past the end", "load " + big + " 801ffff0\n", kBatchBadInput,
       "memkite: line 1: load: " + big + " (32 bytes) would need $801ffff0-$8020000f"},
      {"dump length 0", "dump 80000000 0 " + dir.File("x") + "\n", kBatchBadInput,
       "memkite: line 1: dump: nothing to dump"},
      {"dump usage", "dump 80000000\n", kBatchBadInput, "memkite: line 1: usage: dump ADDR LEN [FILE] [--force] [--verify]"},
  };
  for (const Case& c : cases) {
    trace.Clear();
    EXPECT_EQ(Run(c.script), c.status) << c.name;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.name << ": " << err;
    EXPECT_EQ(out, c.out) << c.name;
  }
  EXPECT_NE(sim.console.ram()[0x1FFFF0], 'x') << "the refused load wrote nothing";
}

TEST_F(BatchWatch, DumpAndLoadThroughFiles) {
  std::memcpy(sim.console.ram() + 0x100000, "MEMKITE DEMO", 12);
  const std::string file = dir.File("page.bin");
  ASSERT_EQ(Run("dump 80100000 0x140 " + file + "\nwrite 80100000 0000\nload " + file +
                " 80100000\nread 80100000 0xc\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "dump 80100000 0x140 " + file + "\n"
            "load " + file + " 80100000 0x140\n"
            "80100000  4d 45 4d 4b 49 54 45 20  44 45 4d 4f              |MEMKITE DEMO|\n");
}

// Files that are no regular files, in every command that names one: refused
// at once with status 2, never waited on (a FIFO with no writer once hung
// `load` and `import`), never read without end (`import /dev/zero` once grew
// to 8 GB), never replaced (a dump named /dev/null once renamed a file over
// it).
TEST_F(BatchWatch, FilesThatAreNoRegularFilesAreRefused) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir.File("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  struct Case {
    std::string script;
    std::string error;
  };
  std::vector<Case> cases = {
      {"import " + fifo, "import: cannot read " + fifo + ": it is a FIFO, not a file"},
      {"import /dev/zero", "import: cannot read /dev/zero: it is a device, not a file"},
      {"import " + folder, "import: cannot read " + folder + ": it is a folder, not a file"},
      {"load " + fifo + " 80100000", "load: cannot read " + fifo + ": it is a FIFO, not a file"},
      {"load " + folder + " 80100000", "load: cannot read " + folder + ": it is a folder, not a file"},
      {"dump 80100000 10 " + fifo,
       "dump: cannot write " + fifo + ": it is a FIFO, not a regular file; it was left as it is"},
  };
  // A device of the scratch folder's own (root only), not /dev/null: should
  // the check ever fail, only that node is lost.
  const std::string device = dir.File("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"dump 80100000 10 " + device, "dump: cannot write " + device +
                                                       ": it is a device, not a regular file; "
                                                       "it was left as it is"});
  }
  for (const Case& c : cases) {
    trace.Clear();
    EXPECT_EQ(Run(c.script + "\n"), kBatchBadInput) << c.script;
    EXPECT_EQ(err, "memkite: line 1: " + c.error + "\n");
    EXPECT_EQ(out, "");
  }
  struct stat st {};
  if (::lstat(device.c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::rmdir(folder.c_str());
}

// One data byte answered wrong once: the plain dump writes it into the file
// with status 0; `dump --verify` reads the page again and writes the
// console's bytes.
TEST_F(BatchWatch, DumpVerifyMendsAByteAnsweredWrongOnce) {
  std::memcpy(sim.console.ram() + 0x100000, "MEMKITE DEMO", 12);
  const std::string want(reinterpret_cast<char*>(sim.console.ram() + 0x100000), 0x140);
  for (const bool verify : {false, true}) {
    const std::string file = dir.File(verify ? "checked.bin" : "plain.bin");
    // The fourth data byte of the first read: 2 preamble and 15 head bytes
    // come before the data requests.
    sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 17 + 3;
    sim.card.faults().wrong_value = 'X';
    ASSERT_EQ(Run(std::string("dump ") + (verify ? "--verify " : "") + "80100000 0x140 " + file + "\n"),
              kBatchOk)
        << err;
    EXPECT_EQ(out, "dump 80100000 0x140 " + file + (verify ? " verified 1" : "") + "\n");
    std::string got, error;
    ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << error;
    if (verify) {
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(got.substr(0, 12), "MEMXITE DEMO") << "what the plain dump cannot see";
    }
  }
}

}  // namespace
}  // namespace memkite
