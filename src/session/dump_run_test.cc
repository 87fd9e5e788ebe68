// SPDX-License-Identifier: MIT
#include "session/dump_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "link/memory_map.h"
#include "platform/atomic_file.h"
#include "testing/noisy_port.h"
#include "testing/sim_link_rig.h"
#include "testing/temp_folder.h"

namespace memkite {
namespace {

// Runs DumpToFile, DumpFileThere and LoadIntoRam against a simulated console and checks how each
// case ends: the return value, the fault, the start of the message and what is left in the file or
// in RAM. The constructor fills RAM with a known pattern, and the tests look at RAM directly
// through Ram(), not over the link, to know what to expect. The simulated console and the
// temporary folder are shared by the cases of one test, so a case sets its fault from the current
// state and clears up what it wrote.
struct DumpRunTest : ::testing::Test, SimLinkRig {
  DumpRunTest() {
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i) {
      // i * 7 alone repeats every 256 bytes; adding i >> 8 makes each 256-byte block differ from
      // the one before, so data from a wrong block shows. Offsets 0 and 256 hold 0 and 1.
      const uint8_t v = static_cast<uint8_t>(i * 7 + (i >> 8));
      // 0xA5 is kept out of the pattern so that the byte set below is the only one the port can
      // garble.
      sim.console.ram()[i] = v == 0xA5 ? 0xA4 : v;
    }
    // 700 is 0x2bc, which is where the $800002bc in the last dump case comes from.
    sim.console.ram()[700] = 0xA5;  // the one byte a spoiling port garbles, in the third page
  }
  // A file that cannot be read gives a text with the reason, so a comparison fails and shows why.
  std::string Contents(const std::string& path) {
    std::string got, error;
    return ReadWholeFile(path, &got, &error) ? got : "(none: " + error + ")";
  }
  // The length is passed on, so zero bytes in RAM do not end the string.
  std::string RamText(uint32_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(Ram(at)), n);
  }
  TempFolder dir;
};

// Each way a dump ends: the message both front ends show or frame, the fault
// the command mode maps to its status, and the file: whole, or nothing under
// the name that was not there before (an older file stays as it was).
TEST_F(DumpRunTest, DumpEndsDoneOrWithTheFaultAndNothingHalfWritten) {
  // 1280 bytes, the 0x500 of the messages; long enough to take in the marked byte at offset 700.
  constexpr uint32_t kLen = 320 * 4;
  struct Case {
    const char* name;
    uint64_t length;
    const char* file;      // in dir; under "data/" the data folder's
    const char* old;       // what is under the name before, nullptr for nothing
    bool replace, verify;
    int spoiled;           // data bytes garbled by the link (-1 every time)
    int64_t wrong_answer;  // the write (from now) whose answer is wrong, -1 none
    int cancel_after;      // progress calls before the cancel, -1 never
    bool done;
    TransferFault fault;
    std::string message;  // its start
  };
  const Case cases[] = {
      {"plain", kLen, "ram.bin", nullptr, false, false, 0, -1, -1, true, TransferFault::kNone,
       "dumped 0x500 bytes to ram.bin"},
      {"checked on a clean link", kLen, "ram.bin", nullptr, false, true, 0, -1, -1, true,
       TransferFault::kNone, "checked 0x500 bytes to ram.bin"},
      {"checked, one page read again", kLen, "ram.bin", nullptr, false, true, 1, -1, -1, true,
       TransferFault::kNone, "checked 0x500 bytes to ram.bin, 1 pages read again"},
      {"into the data folder, made for it", kLen, "data/ram.bin", nullptr, false, false, 0, -1, -1,
       true, TransferFault::kNone, "dumped 0x500 bytes to ram.bin"},
      {"over a file the user let go", kLen, "ram.bin", "old", true, false, 0, -1, -1, true,
       TransferFault::kNone, "dumped 0x500 bytes to ram.bin"},
      {"over a file the user did not let go", kLen, "ram.bin", "old", false, false, 0, -1, -1,
       false, TransferFault::kFile, "cannot write"},
      {"a length of 0", 0, "ram.bin", nullptr, false, false, 0, -1, -1, false, TransferFault::kFile,
       "nothing to dump: the length is 0"},
      {"into a folder that is not there", kLen, "no/ram.bin", nullptr, false, false, 0, -1, -1,
       false, TransferFault::kFile, "cannot write"},
      {"cancelled", kLen, "ram.bin", nullptr, false, false, 0, -1, 2, false,
       TransferFault::kCancelled, "dump cancelled, nothing written"},
      {"cancelled over an older file", kLen, "ram.bin", "old", true, true, 0, -1, 2, false,
       TransferFault::kCancelled, "dump cancelled, nothing written"},
      {"a wrong answer", kLen, "ram.bin", nullptr, false, false, 0, 349 * 2 + 10, -1, false,
       TransferFault::kLink, "the console gave a wrong answer during the read"},
      {"checked, no two reads agree", kLen, "ram.bin", "old", true, true, -1, -1, -1, false,
       TransferFault::kLink, "1 byte differed in every read: $800002bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    std::remove(path.c_str());
    if (c.old) WriteTestFile(path, c.old);
    // The card counts its writes on across the cases, so the case's number is added to the count
    // so far: with 1000 writes made, 708 puts the fault at 1708.
    sim.card.faults().wrong_answer_at =
        c.wrong_answer < 0 ? -1 : static_cast<int64_t>(sim.card.writes()) + c.wrong_answer;
    trace.Clear();
    // A new port for each case starts with its own allowance of garbled bytes. It is declared
    // before the link built on it, so it is destroyed after the link.
    NoisyPort spoiling(trace, 0xA5, c.spoiled);
    Link spoiled_link(spoiling);
    // This link is not the rig's own, so it has to be given the observer here.
    spoiled_link.SetObserver(&events);
    DumpOrder order;
    order.start = kRamStart;
    order.length = c.length;
    order.file = path;
    order.verify = c.verify;
    order.replace = c.replace;
    // The test does not make this folder: the case that writes under "data/" passes only if the
    // dump makes it.
    order.data_folder = dir.File("data");
    int calls = 0;
    TransferProgress progress;
    // With 2, calls 1 and 2 return true and call 3 returns false, which cancels. Without a cancel
    // the function stays empty.
    if (c.cancel_after >= 0) progress = [&](uint64_t, uint64_t) { return ++calls <= c.cancel_after; };
    DumpCheck check;
    TransferFault fault = TransferFault::kNone;
    std::string message;
    EXPECT_EQ(DumpToFile(spoiled_link, order, progress, &check, &fault, &message), c.done) << message;
    EXPECT_EQ(fault, c.fault);
    // Only the start is compared, so a case can leave out the rest of a longer message, as "cannot
    // write" does.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    // A dump that succeeds must match RAM byte for byte; one that fails must leave the older
    // file's text. The empty string is for the cases with neither, which check that no file is
    // there instead.
    const std::string want = c.done ? RamText(kRamStart, kLen) : c.old ? c.old : "";
    if (c.done || c.old) {
      EXPECT_EQ(Contents(path), want);
    } else {
      EXPECT_FALSE(DumpFileThere(path)) << "nothing left under the name";
    }
    const std::vector<std::string> names = dir.Names();
    // A name in the folder other than the dump and the data folder counts as a leftover.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n != "ram.bin" && n != "data"; }),
              0)
        << "no temporary left";
    if (c.wrong_answer < 0) {
      EXPECT_TRUE(sim.console.Running()) << "it runs on after the dump";
    }
    // Also empties the data folder, which could not be removed after the loop with a file in it.
    std::remove(path.c_str());
  }
  sim.card.faults().wrong_answer_at = -1;
  std::remove(dir.File("data").c_str());
}

TEST_F(DumpRunTest, FileThereIsAFileOrALinkOfTheUsers) {
  WriteTestFile(dir.File("file"), "x");
  // The target does not exist, so a check that followed the link would find nothing; the link
  // itself has to count.
  ASSERT_EQ(symlink("nowhere", dir.File("link").c_str()), 0);
  EXPECT_TRUE(DumpFileThere(dir.File("file")));
  EXPECT_TRUE(DumpFileThere(dir.File("link"))) << "a link, even to nothing, is the user's";
  EXPECT_FALSE(DumpFileThere(dir.File("none")));
  EXPECT_FALSE(DumpFileThere(dir.path())) << "a folder the dump refuses by itself";
}

// Each way a load ends: the message, the fault, and what is in RAM.
TEST_F(DumpRunTest, LoadEndsDoneOrWithTheFault) {
  const std::string file = dir.File("patch.bin");
  // 400 bytes go in as 320 and then 80, so the second write starts at 0x80100000 + 0x140, the
  // $80100140 of the messages.
  const std::string data(400, 'p');
  WriteTestFile(file, data);
  WriteTestFile(dir.File("empty.bin"), "");
  struct Case {
    const char* name;
    std::string path;
    uint32_t at;
    int64_t wrong_answer;  // the write (from now) whose answer is wrong, -1 none
    int cancel_after;
    bool done;
    TransferFault fault;
    std::string message;  // its start
    size_t loaded;        // bytes of the file in RAM after it (a write answered wrong went in)
  };
  // The end address in the message is the last byte needed: 0x801fff00 + 400 - 1 is 0x8020008f.
  const Case cases[] = {
      {"whole", file, 0x80100000, -1, -1, true, TransferFault::kNone, "loaded 0x190 bytes at $80100000", 400},
      {"cancelled after the first page", file, 0x80100000, -1, 0, false, TransferFault::kCancelled,
       "load cancelled at $80100140", 320},
      {"past the end of RAM", file, 0x801fff00, -1, -1, false, TransferFault::kFile,
       file + " (400 bytes) would need $801fff00-$8020008f, past the end of RAM", 0},
      {"outside RAM", file, 0x1f800000, -1, -1, false, TransferFault::kFile,
       "$1f800000 is outside RAM", 0},
      {"no such file", dir.File("none.bin"), 0x80100000, -1, -1, false, TransferFault::kFile,
       "cannot read", 0},
      {"an empty file", dir.File("empty.bin"), 0x80100000, -1, -1, false, TransferFault::kFile,
       dir.File("empty.bin") + " is empty: nothing to load", 0},
      {"a wrong answer in the second write", file, 0x80100000, 400, -1, false,
       TransferFault::kLink, "the console gave a wrong answer during the write at $80100140", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both places looked at below are zeroed, so bytes from an earlier case cannot pass for this
    // one's.
    std::memset(Ram(0x80100000), 0, 0x200);
    std::memset(Ram(0x801fff00), 0, 0x100);
    sim.card.faults().wrong_answer_at =
        c.wrong_answer < 0 ? -1 : static_cast<int64_t>(sim.card.writes()) + c.wrong_answer;
    // Cleared so that Written() below shows only what this load sent.
    trace.Clear();
    int calls = 0;
    TransferProgress progress;
    // With 0 the first call already cancels. The case still expects 320 bytes in RAM, as that call
    // comes after the first page is written.
    if (c.cancel_after >= 0) progress = [&](uint64_t, uint64_t) { return calls++ < c.cancel_after; };
    uint64_t size = 0;
    TransferFault fault = TransferFault::kNone;
    std::string message;
    EXPECT_EQ(LoadIntoRam(link, c.path, c.at, progress, &size, &fault, &message), c.done) << message;
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    if (c.done) {
      EXPECT_EQ(size, data.size());
    }
    // The case outside RAM also looks at the last 256 bytes of RAM, which must stay zero.
    const uint32_t in_ram = c.at == 0x80100000 ? 0x80100000 : 0x801fff00;
    const size_t shown = c.at == 0x80100000 ? 0x200 : 0x100;
    // The whole window is compared, so a write past the end of the file's data fails too: after a
    // full load, 400 bytes of 'p' and then 112 zeros.
    EXPECT_EQ(RamText(in_ram, shown), std::string(c.loaded, 'p') + std::string(shown - c.loaded, '\0'));
    // A file fault has to be found before the console is touched.
    if (c.fault == TransferFault::kFile) {
      EXPECT_TRUE(Written().empty()) << "nothing sent";
    }
    EXPECT_TRUE(sim.console.Running()) << "runs on after it";
  }
  sim.card.faults().wrong_answer_at = -1;
}

}  // namespace
}  // namespace memkite
