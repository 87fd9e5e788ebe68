// SPDX-License-Identifier: MIT
#include "memory/dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/noisy_port.h"
#include "testing/sim_link_rig.h"
#include "platform/sim/simulator.h"
#include "platform/atomic_file.h"
#include "testing/tools_test_util.h"
#include "link/memory_map.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

struct Dump : ::testing::Test, SimLinkRig {
  Dump() {
    // A recognisable RAM: every byte differs from its neighbours.
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i) {
      sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    trace.SetRecording(false);  // 2 MiB of trace is too much; counted below instead
  }
  TempFolder dir;
};

TEST_F(Dump, AllOfRamOpensAsTheSimulatorsImageWithTheSameBytes) {
  sim.console.SetDemo(true);  // running: the console is halted for the whole read
  const std::string path = dir.File("ram.bin");
  uint64_t last = 0, calls = 0;
  std::string error;
  const bool halted_before = !sim.console.Running();
  ASSERT_EQ(DumpRange(link, kRamStart, kRamSize, path,
                      [&](uint64_t done, uint64_t total) {
                        EXPECT_FALSE(sim.console.Running()) << "halted during the read";
                        EXPECT_GT(done, last);
                        EXPECT_EQ(total, kRamSize);
                        last = done;
                        ++calls;
                        return true;
                      }),
            TransferOutcome::kDone);
  EXPECT_FALSE(halted_before);
  EXPECT_TRUE(sim.console.Running()) << "resumed at the end";
  EXPECT_EQ(last, kRamSize);
  EXPECT_EQ(calls, (kRamSize + 319) / 320) << "once a page";

  // What the console held then, byte for byte, through a fresh simulator.
  Bytes want(sim.console.ram(), sim.console.ram() + SimConsole::kRamSize);
  FakeClock other_clock;
  Simulator other(other_clock);
  ASSERT_TRUE(other.console.LoadRamImage(path, &error)) << error;
  EXPECT_EQ(0, std::memcmp(other.console.ram(), want.data(), want.size()));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ram.bin"});
}

TEST_F(Dump, ReadsPagesAndResumesOnceUnlessFrozen) {
  trace.SetRecording(true);
  const std::string path = dir.File("part.bin");
  std::string error;
  ASSERT_EQ(DumpRange(link, 0x80100001, 700, path, nullptr), TransferOutcome::kDone);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdRead, kCmdRead, kCmdResume}));
  EXPECT_EQ(Written().size(), size_t{(29 + 320) * 2 + (29 + 60) + 6});
  std::string got;
  ASSERT_TRUE(ReadWholeFile(path, &got, &error));
  EXPECT_EQ(got, std::string(reinterpret_cast<char*>(sim.console.ram() + 0x100001), 700));

  trace.Clear();
  link.SetResume(0);
  ASSERT_EQ(DumpRange(link, 0x80100000, 10, path, nullptr), TransferOutcome::kDone);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead}));
}

TEST_F(Dump, ACancelledDumpLeavesNoFile) {
  const std::string path = dir.File("ram.bin");
  int pages = 0;
  std::string error;
  EXPECT_EQ(DumpRange(link, kRamStart, kRamSize, path, [&](uint64_t, uint64_t) { return ++pages < 5; }),
            TransferOutcome::kCancelled);
  EXPECT_EQ(pages, 5) << "cancelled between pages";
  EXPECT_TRUE(dir.Names().empty()) << "neither the file nor its temporary";
  // An older file under the name stays as it was.
  WriteTestFile(path, "old");
  EXPECT_EQ(DumpRange(link, kRamStart, kRamSize, path, [](uint64_t, uint64_t) { return false; }),
            TransferOutcome::kCancelled);
  std::string got;
  ASSERT_TRUE(ReadWholeFile(path, &got, &error));
  EXPECT_EQ(got, "old");
  EXPECT_EQ(dir.Names().size(), 1u);
}

// A dump to a name that was free when the user gave it: a file that turns up
// under that name while the dump runs (a second dump, another program's
// file) is left as it is, checked or not; asked to replace, it is replaced.
TEST_F(Dump, AFileThatAppearsWhileItRunsIsReplacedOnlyWhenTheUserSaidSo) {
  for (bool verified : {false, true}) {
    for (Replace replace : {Replace::kNever, Replace::kAllowed}) {
      const std::string path = dir.File("ram.bin");
      std::remove(path.c_str());
      bool planted = false;
      auto plant = [&](uint64_t done, uint64_t) {
        if (done > 0 && !planted) WriteTestFile(path, "someone else's");
        planted = planted || done > 0;
        return true;
      };
      DumpCheck check;
      const TransferOutcome r = verified ? DumpRangeVerified(link, 0x80100000, 1000, path, plant, &check, replace)
                                         : DumpRange(link, 0x80100000, 1000, path, plant, replace);
      const std::string& error = r.error;
      std::string got, read_error;
      ASSERT_TRUE(ReadWholeFile(path, &got, &read_error)) << read_error;
      const char* what = verified ? "checked" : "plain";
      if (replace == Replace::kNever) {
        EXPECT_EQ(r, TransferOutcome::kFailed) << what;
        EXPECT_NE(error.find("appeared while it was written"), std::string::npos) << what << ": " << error;
        EXPECT_EQ(got, "someone else's") << what;
      } else {
        EXPECT_EQ(r, TransferOutcome::kDone) << what << ": " << error;
        EXPECT_EQ(got, std::string(reinterpret_cast<char*>(sim.console.ram() + 0x100000), 1000)) << what;
      }
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"ram.bin"}) << what << ": no temporary left";
    }
  }
}

TEST_F(Dump, RefusesRangesItCannotRead) {
  EXPECT_EQ(DumpRange(link, kRamStart, 0, dir.File("a"), nullptr), TransferOutcome::kFailed);
  const TransferOutcome past = DumpRange(link, 0xFFFFFF00, 0x101, dir.File("a"), nullptr);
  EXPECT_EQ(past, TransferOutcome::kFailed);
  EXPECT_NE(past.error.find("past $ffffffff"), std::string::npos) << past.error;
  EXPECT_EQ(DumpRange(link, kRamStart, 16, dir.File("no/such/folder"), nullptr),
            TransferOutcome::kFailed);
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(Dump, AWrongAnswerLeavesNoFile) {
  const std::string path = dir.File("ram.bin");
  sim.card.faults().wrong_answer_at = 349 * 3 + 10;  // in the fourth page read
  const TransferOutcome r = DumpRange(link, kRamStart, 320 * 8, path, nullptr);
  EXPECT_EQ(r, TransferOutcome::kFailed);
  EXPECT_NE(r.error.find("wrong answer"), std::string::npos) << r.error;
  EXPECT_TRUE(dir.Names().empty());
}

// What each end of a dump or a load says: a failure its reason, a cancel
// nothing (the user asked for it).
TEST_F(Dump, OnlyAFailureSaysWhy) {
  const std::string path = dir.File("ram.bin");
  const std::string patch = dir.File("patch.bin");
  WriteTestFile(patch, std::string(1000, 'x'));
  auto stop = [](uint64_t done, uint64_t) { return done < 640; };
  // The data-register writes of one page-sized write command, halted.
  link.SetResume(0);
  const uint64_t before = sim.card.writes();
  const Bytes page(320, 0x5A);
  SendRamArea(link, 0x80100000, 320, page.data());
  const auto write_command = static_cast<int64_t>(sim.card.writes() - before);
  link.SetResume(1);
  ResumePSX(link);
  DumpCheck check;
  const struct Case {
    const char* name;
    int64_t wrong_answer_at;  // the data-register write whose answer is spoiled, or -1
    std::function<TransferOutcome()> run;
    TransferOutcome::End end;
    std::string error;
  } cases[] = {
      {"a dump, a wrong answer in its fourth page", 349 * 3 + 10,
       [&] { return DumpRange(link, kRamStart, 320 * 8, path, nullptr); }, TransferOutcome::kFailed,
       "the console gave a wrong answer during the read; " + path + " was not written"},
      {"a checked dump, a wrong answer in its first read", 349 + 10,
       [&] { return DumpRangeVerified(link, kRamStart, 320 * 8, path, nullptr, &check); },
       TransferOutcome::kFailed, "the console gave a wrong answer during the read; " + path + " was not written"},
      {"a checked dump, a wrong answer in its second read", 349 * 9 + 10,
       [&] { return DumpRangeVerified(link, kRamStart, 320 * 8, path, nullptr, &check); },
       TransferOutcome::kFailed, "the console gave a wrong answer during the read; " + path + " was not written"},
      {"a dump, cancelled", -1, [&] { return DumpRange(link, kRamStart, 320 * 8, path, stop); },
       TransferOutcome::kCancelled, ""},
      {"a load, a wrong answer in its second write", -2,
       [&] { return LoadFile(link, patch, 0x80100000, nullptr); }, TransferOutcome::kFailed,
       "the console gave a wrong answer during the write at $80100140; the load stopped there"},
      {"a load, cancelled", -1, [&] { return LoadFile(link, patch, 0x80100000, stop); },
       TransferOutcome::kCancelled, ""},
      {"a load, done", -1, [&] { return LoadFile(link, patch, 0x80100000, nullptr); }, TransferOutcome::kDone,
       ""},
  };
  for (const Case& c : cases) {
    const int64_t at = c.wrong_answer_at == -2 ? write_command + 4 : c.wrong_answer_at;
    sim.card.faults().wrong_answer_at = at < 0 ? -1 : static_cast<int64_t>(sim.card.writes()) + at;
    const TransferOutcome r = c.run();
    EXPECT_EQ(r, c.end) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(dir.Names() == std::vector<std::string>{"patch.bin"}) << c.name << ": no dump left";
    EXPECT_TRUE(sim.console.Running()) << c.name;
  }
}

TEST_F(Dump, LoadWritesTheFileInPageWritesWithOneResume) {
  trace.SetRecording(true);
  const std::string path = dir.File("patch.bin");
  std::string data(400, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0xFF - i);
  WriteTestFile(path, data);
  const uint8_t before = sim.console.ram()[0x100000 + 400];
  ASSERT_EQ(LoadFile(link, path, 0x80100000, nullptr), TransferOutcome::kDone);
  EXPECT_EQ(0, std::memcmp(sim.console.ram() + 0x100000, data.data(), data.size()));
  EXPECT_EQ(sim.console.ram()[0x100000 + 400], before) << "nothing past the file";
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdWrite, kCmdWrite, kCmdResume}));
  EXPECT_EQ(link.resume(), 1);
}

TEST_F(Dump, LoadRefusesAFilePastTheEndOfRam) {
  const std::string path = dir.File("big.bin");
  WriteTestFile(path, std::string(0x20, 'x'));
  trace.SetRecording(true);
  struct Case {
    uint32_t address;
    bool ok;
    const char* error;
  } cases[] = {
      {0x801FFFE0, true, nullptr},   // ends on the last byte
      {0x801FFFE1, false, "would need $801fffe1-$80200000, past the end of RAM"},
      {0x80200000, false, "outside RAM"},
      {0x7FFFFFF0, false, "outside RAM"},
  };
  for (const Case& c : cases) {
    uint64_t size = 0;
    std::string error;
    EXPECT_EQ(CheckLoad(path, c.address, &size, &error), c.ok) << std::hex << c.address;
    if (!c.ok) {
      trace.Clear();
      const TransferOutcome r = LoadFile(link, path, c.address, nullptr);
      EXPECT_EQ(r, TransferOutcome::kFailed);
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      EXPECT_TRUE(trace.entries().empty()) << "nothing sent";
    } else {
      EXPECT_EQ(size, 0x20u);
    }
  }
  std::string error;
  uint64_t size;
  EXPECT_FALSE(CheckLoad(dir.File("missing.bin"), kRamStart, &size, &error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos);
  WriteTestFile(dir.File("empty.bin"), "");
  EXPECT_FALSE(CheckLoad(dir.File("empty.bin"), kRamStart, &size, &error));
}

// What is no regular file is refused by name and kind, nothing sent: a
// folder once was taken for a file of 9223372036854775807 bytes, and a FIFO
// with no writer hung the load.
TEST_F(Dump, LoadRefusesWhatIsNoFile) {
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero").c_str()), 0);
  trace.SetRecording(true);
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {{"folder", "a folder"}, {"fifo", "a FIFO"}, {"zero", "a device"}};
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    trace.Clear();
    const TransferOutcome r = LoadFile(link, path, kRamStart, nullptr);
    EXPECT_EQ(r, TransferOutcome::kFailed) << c.name;
    EXPECT_EQ(r.error, "cannot read " + path + ": it is " + c.kind + ", not a file");
    EXPECT_TRUE(trace.entries().empty()) << c.name << ": nothing sent";
  }
  ::rmdir(dir.File("folder").c_str());
}

// A checked dump reads the range twice with the console halted throughout
// and one resume at the end, reads a page whose reads differ again, and
// writes what two reads agree on. A plain dump cannot tell: the link reads
// the console's checksum at once, without a wait, and cannot judge the data
// by it, so one wrong data byte went into the file with status 0.
TEST_F(Dump, AVerifiedDumpReadsTwiceAndSettlesWhatDiffers) {
  constexpr uint32_t kLen = 320 * 4;
  constexpr uint32_t kOdd = 700;  // in the third page
  std::memset(sim.console.ram(), 0x11, kLen);
  sim.console.ram()[kOdd] = 0xA5;
  const std::string want(reinterpret_cast<char*>(sim.console.ram()), kLen);
  trace.SetRecording(true);
  struct Case {
    const char* name;
    int times;  // answers spoiled
    TransferOutcome::End outcome;
    uint64_t pages_again;
    size_t reads;  // read commands
  };
  const Case cases[] = {
      {"a clean link", 0, TransferOutcome::kDone, 0, 8},
      {"one wrong byte in the first read", 1, TransferOutcome::kDone, 1, 9},
      {"wrong in both reads, right in the next two", 2, TransferOutcome::kDone, 1, 10},
      {"wrong every time", -1, TransferOutcome::kFailed, 1, 11},
  };
  for (const Case& c : cases) {
    trace.Clear();
    NoisyPort noisy(trace, 0xA5, c.times);
    Link noisy_link(noisy);
    noisy_link.SetObserver(&events);
    const std::string path = dir.File("ram.bin");
    std::remove(path.c_str());
    DumpCheck check;
    std::vector<uint64_t> progress;
    const TransferOutcome r = DumpRangeVerified(noisy_link, kRamStart, kLen, path,
                                                [&](uint64_t done, uint64_t total) {
                                                  EXPECT_EQ(total, 2u * kLen);
                                                  progress.push_back(done);
                                                  return true;
                                                },
                                                &check);
    EXPECT_EQ(r, c.outcome) << c.name;
    EXPECT_EQ(check.pages_read_again, c.pages_again) << c.name;
    const Bytes codes = CommandCodes(Written());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdRead), static_cast<long>(c.reads)) << c.name;
    EXPECT_EQ(codes.back(), kCmdResume) << c.name;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdResume), 1) << c.name << ": halted throughout";
    EXPECT_EQ(progress.back(), 2u * kLen) << c.name;
    EXPECT_TRUE(sim.console.Running()) << c.name;
    if (c.outcome == TransferOutcome::kDone) {
      std::string got, error;
      ASSERT_TRUE(ReadWholeFile(path, &got, &error)) << c.name;
      EXPECT_EQ(got, want) << c.name;
      EXPECT_EQ(check.bytes_differing, 0u) << c.name;
    } else {
      EXPECT_EQ(check.bytes_differing, 1u) << c.name;
      EXPECT_EQ(check.differing, std::vector<uint32_t>{kRamStart + kOdd}) << c.name;
      EXPECT_EQ(r.error, "1 byte differed in every read: $800002bc; " + path + " was not written");
      EXPECT_TRUE(dir.Names().empty()) << c.name;
    }
  }
  // The plain dump takes the wrong byte as it comes.
  NoisyPort noisy(trace, 0xA5, 1);
  Link noisy_link(noisy);
  noisy_link.SetObserver(&events);
  const std::string path = dir.File("plain.bin");
  std::string error, got;
  ASSERT_EQ(DumpRange(noisy_link, kRamStart, kLen, path, nullptr), TransferOutcome::kDone);
  ASSERT_TRUE(ReadWholeFile(path, &got, &error));
  EXPECT_NE(got, want);
  EXPECT_EQ(noisy.spoiled(), 1);
}

// At a read size beyond the page the check reads again the command whose
// bytes differed, as it would a page: dump --verify is how a user tells
// that the console side serves the size.
TEST_F(Dump, AVerifiedDumpAtALargerReadSizeSettlesTheCommandThatDiffered) {
  constexpr uint32_t kLen = 320 * 4;
  std::memset(sim.console.ram(), 0x11, kLen);
  sim.console.ram()[700] = 0xA5;
  const std::string want(reinterpret_cast<char*>(sim.console.ram()), kLen);
  trace.SetRecording(true);
  NoisyPort noisy(trace, 0xA5, 1);
  Link noisy_link(noisy);
  noisy_link.SetReadSize(1000);
  const std::string path = dir.File("ram.bin");
  DumpCheck check;
  std::string error, got;
  ASSERT_EQ(DumpRangeVerified(noisy_link, kRamStart, kLen, path, nullptr, &check),
            TransferOutcome::kDone);
  EXPECT_EQ(check.pages_read_again, 1u);
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kRamStart, 1000}, {kRamStart + 1000, 280}, {kRamStart, 1000},
                                  {kRamStart, 1000}, {kRamStart + 1000, 280}, {kCmdResume, 0xFFFFFFFF}}))
      << "the first command again, at once";
  ASSERT_TRUE(ReadWholeFile(path, &got, &error));
  EXPECT_EQ(got, want);
}

// Frozen, a checked dump sends no resume; a cancel in the second read
// leaves no file; a failure to read back what was written is no success.
TEST_F(Dump, AVerifiedDumpFrozenCancelledOrUnreadable) {
  const std::string path = dir.File("ram.bin");
  DumpCheck check;
  trace.SetRecording(true);
  link.SetResume(0);
  ASSERT_EQ(DumpRangeVerified(link, kRamStart, 640, path, nullptr, &check), TransferOutcome::kDone);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdRead, kCmdRead, kCmdRead}));
  link.SetResume(1);
  std::remove(path.c_str());
  EXPECT_EQ(DumpRangeVerified(link, kRamStart, 3200, path,
                              [](uint64_t done, uint64_t) { return done < 3200 + 960; }, &check),
            TransferOutcome::kCancelled);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_TRUE(sim.console.Running());
}

}  // namespace
}  // namespace memkite
