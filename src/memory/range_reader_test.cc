// SPDX-License-Identifier: MIT
#include "memory/range_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "memory/pattern_search.h"
#include "testing/sim_link_rig.h"
#include "testing/tools_test_util.h"
#include "platform/exit.h"

namespace memkite {
namespace {

// Runs the range reader against a simulated console and checks both sides of each read: the bytes
// that arrive and the commands that went out. Tests read through the rig's `link`, then compare
// Commands(Written()) with the expected list, in which kResume as the last entry stands for the
// single resume after the reads. Faults set on the simulated card bring about wrong answers, slow
// exchanges and a dead console, and the simulated keyboard supplies ESC. The RunBuilder tests need
// no console and work on plain offsets.
constexpr ReadCmd kResume{kCmdResume, 0xFFFFFFFF};

// The RAM pattern makes misplaced data visible. The i * 7 part repeats every 256 bytes, but i >> 9
// adds one for each 512, so bytes taken from 512 further on all differ by one.
struct RangeReaderTest : ::testing::Test, SimLinkRig {
  RangeReaderTest() {
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i)
      sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  // Lies 0x1000 into the simulated RAM, which is why the comparisons below start at ram() +
  // 0x1000.
  const uint32_t kBase = 0x80001000;
};

// 700 bytes split into 320, 320 and 60. Progress is called four times, once before the first
// command and once after each, and the last call reports the full total.
TEST_F(RangeReaderTest, ReadsWholePagesHaltedAndResumesOnceAtTheEnd) {
  std::vector<uchar> out(700, 0);
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  const ReadOutcome r = ReadRangeInto(link, kBase, out.size(), out.data(),
                                      [&](uint64_t done, uint64_t total) {
                                        progress.emplace_back(done, total);
                                        return true;
                                      });
  EXPECT_EQ(r, ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, {kBase + 320, 320},
                                                        {kBase + 640, 60}, kResume}));
  EXPECT_EQ(0, std::memcmp(out.data(), sim.console.ram() + 0x1000, out.size()));
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                          {0, 700}, {320, 700}, {640, 700}, {700, 700}}));
  EXPECT_TRUE(sim.console.Running());
  // The hold on ESC must end with the read, or later link waits would still leave the key alone.
  EXPECT_FALSE(link.escape_held());
}

// With resume set to 0 the command list ends at the last read and the console is left halted, as a
// user who froze it expects.
TEST_F(RangeReaderTest, FrozenConsoleGetsNoResume) {
  link.SetResume(0);
  std::vector<uchar> out(640);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data()), ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, {kBase + 320, 320}}));
  EXPECT_FALSE(sim.console.Running());
}

// Pages 1 and 4 of five are wanted. They do not touch, so they stay two runs and two commands, and
// the total is 2 * 320 = 640 rather than the 1600 of the range.
TEST_F(RangeReaderTest, ReadsOnlyTheWantedPagesAndCountsOnlyThem) {
  std::vector<uchar> out(5 * 320, 0xEE);
  uint64_t last_total = 0;
  const ReadOutcome r = ReadRangeInto(
      link, kBase, out.size(), out.data(),
      [&](uint64_t, uint64_t total) {
        last_total = total;
        return true;
      },
      [](uint64_t offset) { return offset == 320 || offset == 4 * 320; });
  EXPECT_EQ(r, ReadOutcome::kFinished);
  EXPECT_EQ(last_total, 640u);
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kBase + 320, 320}, {kBase + 1280, 320}, kResume}));
  EXPECT_EQ(out[0], 0xEE);  // not read, left as it was
  EXPECT_EQ(0, std::memcmp(out.data() + 320, sim.console.ram() + 0x1000 + 320, 320));
}

// With every page turned down there are no runs, so no command goes out and no resume either: the
// console was never halted.
TEST_F(RangeReaderTest, NothingWantedReadsNothingAndSendsNothing) {
  std::vector<uchar> out(640);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data(), {}, [](uint64_t) { return false; }),
            ReadOutcome::kFinished);
  EXPECT_TRUE(Written().empty());
}

TEST_F(RangeReaderTest, CancelStopsBetweenPagesAndStillResumes) {
  std::vector<uchar> out(4 * 320);
  int calls = 0;
  // The calls come with done at 0, 320 and 640. The third returns false, so two of the four pages
  // are read.
  const ReadOutcome r = ReadRangeInto(link, kBase, out.size(), out.data(),
                                      [&](uint64_t done, uint64_t) { return ++calls < 3 || done == 0; });
  EXPECT_EQ(r, ReadOutcome::kCancelled);
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kBase, 320}, {kBase + 320, 320}, kResume}));
}

// The very first progress call, made before any command, already cancels. No read has halted the
// console, so a resume would be out of place too.
TEST_F(RangeReaderTest, CancelBeforeTheFirstPageSendsNothing) {
  std::vector<uchar> out(320);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data(),
                          [](uint64_t, uint64_t) { return false; }),
            ReadOutcome::kCancelled);
  EXPECT_TRUE(Written().empty());
}

TEST_F(RangeReaderTest, WrongAnswerStopsAtThatPageWithoutDeliveringIt) {
  // Page 2's command code comes back wrong: a page read is 349 writes, the
  // command code is write 4 of it.
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 349 + 4;
  std::vector<uint32_t> delivered;
  RangeReadHooks hooks;
  // No `into` is set, so the bytes pass through the reader's own buffer and this hook shows which
  // pages were handed on.
  hooks.page = [&](uint32_t adr, const uchar*, int) { delivered.push_back(adr); };
  EXPECT_EQ(ReadRange(link, kBase, 3 * 320, hooks), ReadOutcome::kFailed);
  // The second page was read but not delivered, and the third was not asked for.
  EXPECT_EQ(delivered, std::vector<uint32_t>{kBase});
  EXPECT_EQ(link.mismatches(), 1u);
  // The resume is sent after a failure as well; without it the console would stay halted.
  EXPECT_EQ(Commands(Written()).back(), kResume);
  EXPECT_TRUE(sim.console.Running());
}

// Each way a read over the link ends, and what it says: a failure carries
// its reason, a cancel (the caller's own wish) and a finished read nothing.
TEST_F(RangeReaderTest, OnlyAFailureSaysWhy) {
  BytePattern pattern;
  std::string error;
  ASSERT_TRUE(ParseBytePattern("0102", &pattern, &error)) << error;
  // Two runs give two commands, so that the wrong answer, placed in the second, has something to
  // hit.
  const std::vector<ByteRun> runs = {{0, 320}, {700, 10}};
  std::vector<uchar> out(3 * 320);
  auto never = [](uint64_t, uint64_t) { return true; };
  // Lets the opening call with done == 0 through and cancels after the first command, so these
  // cases stop a read that has already halted the console.
  auto stop = [](uint64_t done, uint64_t) { return done == 0; };
  const struct Case {
    const char* name;
    bool wrong_answer;  // in the second read command
    // Brings range reads, run reads and the pattern search under one signature, so that a single
    // loop can check them all.
    std::function<ReadOutcome(Link&, const std::function<bool(uint64_t, uint64_t)>&)> read;
    bool cancel;
    ReadOutcome::End end;
    std::string error;
  } cases[] = {
      {"a range", false, [&](Link& l, auto& p) { return ReadRangeInto(l, kBase, out.size(), out.data(), p); },
       false, ReadOutcome::kFinished, ""},
      {"a range, cancelled", false,
       [&](Link& l, auto& p) { return ReadRangeInto(l, kBase, out.size(), out.data(), p); }, true,
       ReadOutcome::kCancelled, ""},
      {"a range, a wrong answer", true,
       [&](Link& l, auto& p) { return ReadRangeInto(l, kBase, out.size(), out.data(), p); }, false,
       ReadOutcome::kFailed, kWrongAnswerDuringRead},
      {"runs, a wrong answer", true, [&](Link& l, auto& p) { return ReadRunsInto(l, kBase, runs, out.data(), p); },
       false, ReadOutcome::kFailed, kWrongAnswerDuringRead},
      {"runs, cancelled", false, [&](Link& l, auto& p) { return ReadRunsInto(l, kBase, runs, out.data(), p); },
       true, ReadOutcome::kCancelled, ""},
      {"a search, a wrong answer", true,
       [&](Link& l, auto& p) {
         return FindPattern(l, pattern, static_cast<int32_t>(kBase), static_cast<int32_t>(kBase + 0x1000),
                            [](uint32_t) {}, p);
       },
       false, ReadOutcome::kFailed, kWrongAnswerDuringRead},
      {"a search, cancelled", false,
       [&](Link& l, auto& p) {
         return FindPattern(l, pattern, static_cast<int32_t>(kBase), static_cast<int32_t>(kBase + 0x1000),
                            [](uint32_t) {}, p);
       },
       true, ReadOutcome::kCancelled, ""},
  };
  // The cases share one link, so its mismatch count is already above zero after the first wrong
  // answer. Later cases pass because the reader compares the count around each command.
  for (const Case& c : cases) {
    // A read command is 349 writes; its command code is write 4.
    sim.card.faults().wrong_answer_at = c.wrong_answer ? static_cast<int64_t>(sim.card.writes()) + 349 + 4 : -1;
    const ReadOutcome r = c.read(link, c.cancel ? std::function<bool(uint64_t, uint64_t)>(stop) : never);
    EXPECT_EQ(r, c.end) << c.name;
    // The comparison above sees the end alone, so the text is checked by itself: empty unless the
    // read failed.
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(sim.console.Running()) << c.name << ": resumed however it ended";
  }
}

// The first command starts at $ffffff00 and takes 320 bytes, which carries the next address past
// 2^32 to $40. The remaining 512 - 320 = 192 bytes are read from there.
TEST_F(RangeReaderTest, AddressesWrapRoundTheTop) {
  RangeReadHooks hooks;
  EXPECT_EQ(ReadRange(link, 0xFFFFFF00u, 0x200, hooks), ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{0xFFFFFF00u, 320}, {0x40, 192}, kResume}));
}

// ESC typed while the card is only slow waits for the caller; the read is
// never cut inside a command.
TEST_F(RangeReaderTest, EscapeDuringSlowExchangesIsLeftForTheCaller) {
  sim.card.faults().busy_polls = 3;
  // The key arrives while the first page is being read, after the opening progress call has
  // already let the read start.
  keyboard.FeedAfterPolls(50, "\x1b");
  bool saw_escape = false;
  std::vector<uchar> out(3 * 320);
  const ReadOutcome r = ReadRangeInto(link, kBase, out.size(), out.data(),
                                      [&](uint64_t, uint64_t) {
                                        // The callback looks for the key itself, because the
                                        // reader does not act on it while the card is merely slow.
                                        saw_escape = keyboard.EscapeWaiting();
                                        return !saw_escape;
                                      });
  EXPECT_EQ(r, ReadOutcome::kCancelled);
  EXPECT_TRUE(saw_escape);
  // The page in progress is read to its end, and the cancel takes effect before the second.
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, kResume}));
}

// A console that stops answering: after the timeout, ESC ends the program as
// in any link wait.
TEST_F(RangeReaderTest, EscapeOnADeadConsoleStillEndsTheProgram) {
  sim.card.faults().never_ready = true;
  keyboard.FeedAfterPolls(10, "\x1b");
  std::vector<uchar> out(320);
  // The way out is an exception, not an outcome, so a normal return from the read is itself a
  // failure of the test.
  try {
    ReadRangeInto(link, kBase, out.size(), out.data());
    FAIL() << "the read came back";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
  // The exception leaves the reader halfway, and the hold is released all the same as the stack
  // unwinds.
  EXPECT_FALSE(link.escape_held());
}

// Passes every access on and notes each announcement of reads to come, with
// how many bytes the link had written to the card before it.
class AnnouncementLog : public Port {
 public:
  struct Seen {
    uint32_t adr;
    uint64_t len;
    uint64_t written_before;
    bool operator==(const Seen&) const = default;
    // GoogleTest finds this function by its name and argument type, and prints a failed comparison
    // with it in place of raw bytes.
    friend void PrintTo(const Seen& s, std::ostream* os) {
      *os << std::hex << s.adr << "+" << s.len << std::dec << " after " << s.written_before;
    }
  };
  explicit AnnouncementLog(Port& inner) : inner_(inner) {}
  void Out(uint16_t addr, uint8_t value) override {
    // Counts writes and not reads, so a status poll before the announcement would not change
    // written_before.
    ++written_;
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override { return inner_.In(addr); }
  // Takes down the announcement with the write count of that moment and does not pass it on to
  // inner_. A count of 0 proves that no command byte went out before it.
  void AnnounceReads(uint32_t adr, uint64_t len) override { seen.push_back({adr, len, written_}); }
  std::vector<Seen> seen;

 private:
  // Held by reference: the wrapped port has to outlive the log.
  Port& inner_;
  uint64_t written_ = 0;
};

// A far end that fetches in large requests learns, before the first read
// command, how far the reads go: from the first byte read to the end of the
// last run, once, and not at all when nothing is read.
TEST_F(RangeReaderTest, TheReadsToComeAreAnnouncedOnceBeforeTheFirstCommand) {
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<ByteRun> runs;
    bool cancel_at_once;
    // Announcements expected for the case, in order. An empty list means that none may be made.
    std::vector<AnnouncementLog::Seen> want;
  };
  // The announced length covers the gaps too. In the second case the last run ends at 1990 + 10 =
  // 2000 and the first begins at 3, which leaves 1997 bytes from kBase + 3.
  const Case cases[] = {
      {"a whole range", kBase, {{0, 700}}, false, {{kBase, 700, 0}}},
      {"runs with gaps: from the first to the end of the last",
       kBase,
       {{3, 2}, {100, 700}, {1990, 10}},
       false,
       {{kBase + 3, 1997, 0}}},
      {"round the top of the address space", 0xFFFFFF00u, {{0, 0x200}}, false,
       {{0xFFFFFF00u, 0x200, 0}}},
      {"cancelled before the first page", kBase, {{0, 700}}, true, {}},
      {"nothing to read", kBase, {}, false, {}},
  };
  for (const Case& c : cases) {
    // A new log and link for each case, so that neither earlier announcements nor earlier writes
    // count.
    AnnouncementLog log(trace);
    Link announcing(log);
    RangeReadHooks hooks;
    hooks.progress = [&](uint64_t, uint64_t) { return !c.cancel_at_once; };
    ReadRuns(announcing, c.start, c.runs, hooks);
    EXPECT_EQ(log.seen, c.want) << c.name;
  }
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// Neighbours join while reading the gap costs less than another command's
// framing (80 accesses, 3 a byte): a gap of 26 bytes joins, 27 does not.
TEST(RunBuilderTest, JoinsNeighboursWhileTheGapIsCheaperThanACommand) {
  // Spans go in by rising offset, as Add requires. In the chain, the gaps of 18 cost 54 accesses
  // and join, while the step from 42 to 100 would cost 58 * 3 = 174 and starts a new run.
  struct Case {
    const char* name;
    std::vector<ByteRun> spans;
    std::vector<ByteRun> want;
  } cases[] = {
      {"none", {}, {}},
      {"one", {{5, 2}}, {{5, 2}}},
      {"overlapping", {{0, 4}, {2, 4}}, {{0, 6}}},
      {"inside the one before", {{0, 8}, {2, 2}}, {{0, 8}}},
      {"touching", {{0, 2}, {2, 2}}, {{0, 4}}},
      {"gap of 26 joins", {{0, 2}, {28, 2}}, {{0, 30}}},
      {"gap of 27 stays apart", {{0, 2}, {29, 2}}, {{0, 2}, {29, 2}}},
      {"empty spans add nothing", {{0, 0}, {100, 2}, {200, 0}}, {{100, 2}}},
      {"a chain of small gaps", {{0, 2}, {20, 2}, {40, 2}, {100, 2}}, {{0, 42}, {100, 2}}},
  };
  for (const Case& c : cases) {
    RunBuilder b;
    // Empty spans return from Add at once, so a span of no length neither starts a run nor
    // stretches the one before it.
    for (const ByteRun& s : c.spans) b.Add(s.offset, s.len);
    EXPECT_EQ(b.runs(), c.want) << c.name;
  }
}

// Runs longer than a page go in page-sized commands from the run's start;
// progress counts only the runs' bytes.
TEST_F(RangeReaderTest, RunsAreReadInCommandsOfAtMostAPage) {
  std::vector<uchar> out(2000, 0xEE);
  // The gaps of 95 and 1190 bytes show that the reader takes runs as they are given; joining them
  // is the work of RunBuilder.
  const std::vector<ByteRun> runs = {{3, 2}, {100, 700}, {1990, 10}};
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  EXPECT_EQ(ReadRunsInto(link, kBase, runs, out.data(),
                         [&](uint64_t done, uint64_t total) {
                           progress.emplace_back(done, total);
                           return true;
                         }),
            ReadOutcome::kFinished);
  // The run of 700 is cut from its own start at 100, not on page borders: 100, 420 and 740, the
  // last with 60 bytes.
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kBase + 3, 2}, {kBase + 100, 320}, {kBase + 420, 320},
                                  {kBase + 740, 60}, {kBase + 1990, 10}, kResume}));
  // 2 + 700 + 10 = 712, without the gaps.
  EXPECT_EQ(progress.back(), (std::pair<uint64_t, uint64_t>{712, 712}));
  // Offsets 2 and 99 lie just before a run, where a read that began too early would overwrite the
  // 0xEE.
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_EQ(out[99], 0xEE);
  EXPECT_EQ(0, std::memcmp(out.data() + 100, sim.console.ram() + 0x1000 + 100, 700));
  EXPECT_EQ(0, std::memcmp(out.data() + 1990, sim.console.ram() + 0x1000 + 1990, 10));
}

// The read size sets the bytes of each command; the wanted pages stay the
// page's. At the most a command can carry, a range costs barely more than
// its data: three accesses a byte.
TEST_F(RangeReaderTest, CommandsCarryTheLinksReadSize) {
  struct Case {
    const char* name;
    int size;
    uint32_t len;
    std::vector<ReadCmd> commands;
  };
  // The last command takes what is left: 9000 - 2 * 4096 = 808, and 70000 - 2 * 32767 = 4466.
  // Sizes above 320 work because neighbouring wanted pages form one run.
  const Case cases[] = {
      {"one byte a command", 1, 3, {{kBase, 1}, {kBase + 1, 1}, {kBase + 2, 1}, kResume}},
      {"the page", 320, 700, {{kBase, 320}, {kBase + 320, 320}, {kBase + 640, 60}, kResume}},
      {"4 KiB", 4096, 9000, {{kBase, 4096}, {kBase + 4096, 4096}, {kBase + 8192, 808}, kResume}},
      {"the most", 32767, 70000, {{kBase, 32767}, {kBase + 32767, 32767}, {kBase + 65534, 4466}, kResume}},
  };
  for (const Case& c : cases) {
    // The trace gathers writes across cases; without clearing it, Commands would list the earlier
    // cases' reads as well.
    trace.Clear();
    link.SetReadSize(c.size);
    std::vector<uchar> out(c.len, 0xEE);
    EXPECT_EQ(ReadRangeInto(link, kBase, c.len, out.data()), ReadOutcome::kFinished) << c.name;
    EXPECT_EQ(Commands(Written()), c.commands) << c.name;
    EXPECT_EQ(0, std::memcmp(out.data(), sim.console.ram() + 0x1000, c.len)) << c.name;
  }
}

TEST_F(RangeReaderTest, AtTheMostReadSizeTwoMebibytesAreWithinAFifthOfAPercentOfTheirData) {
  link.SetReadSize(kMaxReadSize);
  std::vector<uchar> out(SimConsole::kRamSize);
  EXPECT_EQ(ReadRangeInto(link, 0x80000000u, out.size(), out.data()), ReadOutcome::kFinished);
  EXPECT_EQ(0, std::memcmp(out.data(), sim.console.ram(), out.size()));
  // The cost of the data bytes alone, with no framing and no resume.
  const uint64_t floor = kReadByteAccesses * out.size();
  // Both sides are scaled by 1000 to stay in whole numbers: at most 1002 accesses for every 1000
  // that the data needs.
  EXPECT_LE(trace.entries().size() * 1000, floor * 1002);
}

// Page 1 of five is turned down. Page 0 makes a run of 320, and pages 2 to 4 make one of 960,
// which fits in a single command of up to 1000 bytes. A command does not reach across the skipped
// page, though the read size would allow it.
TEST_F(RangeReaderTest, PagesNotWantedAreSkippedWhateverTheReadSize) {
  link.SetReadSize(1000);
  std::vector<uchar> out(5 * 320, 0xEE);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data(), {},
                          [](uint64_t offset) { return offset != 320; }),
            ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, {kBase + 640, 960}, kResume}));
  EXPECT_EQ(out[320], 0xEE);
  EXPECT_EQ(0, std::memcmp(out.data() + 640, sim.console.ram() + 0x1000 + 640, 960));
}

}  // namespace
}  // namespace memkite
