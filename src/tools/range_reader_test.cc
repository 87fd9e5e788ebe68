// SPDX-License-Identifier: MIT
#include "tools/range_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/sim_link_rig.h"
#include "platform/exit.h"

namespace memkite {
namespace {

// One read command as it went over the link: its address and length.
struct ReadCmd {
  uint32_t adr;
  uint32_t len;
  bool operator==(const ReadCmd&) const = default;
};

// Every command on the link, in order: the reads with their address and
// length, any other command as {code, 0xFFFFFFFF}.
std::vector<ReadCmd> Commands(const std::vector<uint8_t>& w) {
  std::vector<ReadCmd> out;
  // Written as i + 4 < size, not i < size - 4, because the size is unsigned and a log shorter than
  // four bytes would wrap round. It also makes w[i + 4], the command code, readable.
  for (size_t i = 0; i + 4 < w.size(); ++i) {
    if (!(w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E)) continue;
    const uint8_t code = w[i + 4];
    // A read is decoded only when its 17 bytes are there: the address at i + 9 and the length at i
    // + 13, high byte first. One cut short goes to the other branch and is logged with 0xFFFFFFFF
    // as its length.
    if (code == kCmdRead && i + 17 <= w.size()) {
      auto word = [&](size_t at) {
        return (uint32_t{w[at]} << 24) | (uint32_t{w[at + 1]} << 16) | (uint32_t{w[at + 2]} << 8) |
               w[at + 3];
      };
      const uint32_t len = word(i + 13);
      out.push_back({word(i + 9), len});
      // With the loop's ++i this moves 17 + len bytes on, so data that happens to hold 00 69 69 6E
      // is not taken for a command.
      i += 16 + len;  // over the data requests, which may hold anything
    } else {
      out.push_back({code, 0xFFFFFFFF});
      i += 4;
    }
  }
  return out;
}

// The form Commands gives to a command that is not a read: the code in adr and all ones in len.
constexpr ReadCmd kResume{kCmdResume, 0xFFFFFFFF};

struct RangeReaderTest : ::testing::Test, SimLinkRig {
  RangeReaderTest() {
    // The product repeats after 256 bytes and the shift moves the pattern on by one every 512.
    // Offset 0x1000 holds 8 and offset 0x1000 + 320 holds 200, so a page put in the wrong place
    // fails the memcmp.
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i)
      sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  // Offset 0x1000 in the simulated RAM, which is why the comparisons below start at ram() +
  // 0x1000.
  const uint32_t kBase = 0x80001000;
};

TEST_F(RangeReaderTest, ReadsWholePagesHaltedAndResumesOnceAtTheEnd) {
  // 700 bytes make two full pages and one of 60, so the short last page is covered as well.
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
  EXPECT_FALSE(link.hold_escape);
}

TEST_F(RangeReaderTest, FrozenConsoleGetsNoResume) {
  // With resume at 0 no command may follow the last read, and the console must still be halted
  // afterwards.
  link.resume = 0;
  std::vector<uchar> out(640);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data()), ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, {kBase + 320, 320}}));
  EXPECT_FALSE(sim.console.Running());
}

TEST_F(RangeReaderTest, ReadsOnlyTheWantedPagesAndCountsOnlyThem) {
  // The RAM byte at the start of the range is 8, so an 0xEE left in out[0] proves that page 0 was
  // not read.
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
  // Two wanted pages of 320 bytes: the total leaves out the three that were turned down, or
  // progress would stop at 640 of 1600.
  EXPECT_EQ(last_total, 640u);
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kBase + 320, 320}, {kBase + 1280, 320}, kResume}));
  EXPECT_EQ(out[0], 0xEE);  // not read, left as it was
  EXPECT_EQ(0, std::memcmp(out.data() + 320, sim.console.ram() + 0x1000 + 320, 320));
}

TEST_F(RangeReaderTest, NothingWantedReadsNothingAndSendsNothing) {
  std::vector<uchar> out(640);
  EXPECT_EQ(ReadRangeInto(link, kBase, out.size(), out.data(), {}, [](uint64_t) { return false; }),
            ReadOutcome::kFinished);
  // Not even a resume: no read halted the console, so there is nothing to undo.
  EXPECT_TRUE(Written().empty());
}

TEST_F(RangeReaderTest, CancelStopsBetweenPagesAndStillResumes) {
  std::vector<uchar> out(4 * 320);
  int calls = 0;
  const ReadOutcome r = ReadRangeInto(link, kBase, out.size(), out.data(),
                                      [&](uint64_t done, uint64_t) { return ++calls < 3 || done == 0; });
  EXPECT_EQ(r, ReadOutcome::kCancelled);
  EXPECT_EQ(Commands(Written()),
            (std::vector<ReadCmd>{{kBase, 320}, {kBase + 320, 320}, kResume}));
}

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
  hooks.page = [&](uint32_t adr, const uchar*, int) { delivered.push_back(adr); };
  EXPECT_EQ(ReadRange(link, kBase, 3 * 320, hooks), ReadOutcome::kLinkFault);
  // Page 1 was handed over before the fault. Page 2 is held back and page 3 is not asked for.
  EXPECT_EQ(delivered, std::vector<uint32_t>{kBase});
  EXPECT_EQ(link.mismatches, 1u);
  EXPECT_EQ(Commands(Written()).back(), kResume);
  EXPECT_TRUE(sim.console.Running());
}

TEST_F(RangeReaderTest, AddressesWrapRoundTheTop) {
  // The hooks stay empty, so the read must also run without a page callback. 0xFFFFFF00 + 320
  // wraps to 0x40, and 0x200 - 320 leaves 192 bytes for the second command.
  RangeReadHooks hooks;
  EXPECT_EQ(ReadRange(link, 0xFFFFFF00u, 0x200, hooks), ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{0xFFFFFF00u, 320}, {0x40, 192}, kResume}));
}

// ESC typed while the card is only slow waits for the caller; the read is
// never cut inside a command.
TEST_F(RangeReaderTest, EscapeDuringSlowExchangesIsLeftForTheCaller) {
  sim.card.faults().busy_polls = 3;
  keyboard.FeedAfterPolls(50, "\x1b");
  bool saw_escape = false;
  std::vector<uchar> out(3 * 320);
  const ReadOutcome r = ReadRangeInto(link, kBase, out.size(), out.data(),
                                      [&](uint64_t, uint64_t) {
                                        // The call before the first read must not see the key yet.
                                        // The one after page 1 does and cancels, which gives
                                        // exactly one read and the resume.
                                        saw_escape = keyboard.EscapeWaiting();
                                        return !saw_escape;
                                      });
  EXPECT_EQ(r, ReadOutcome::kCancelled);
  EXPECT_TRUE(saw_escape);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase, 320}, kResume}));
}

// A console that stops answering: after the timeout, ESC ends the program as
// in any link wait.
TEST_F(RangeReaderTest, EscapeOnADeadConsoleStillEndsTheProgram) {
  sim.card.faults().never_ready = true;
  keyboard.FeedAfterPolls(10, "\x1b");
  std::vector<uchar> out(320);
  try {
    ReadRangeInto(link, kBase, out.size(), out.data());
    FAIL() << "the read came back";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
  // The exception passes through ReadRange, so the flag has to be put back during unwinding and
  // not just on a normal return.
  EXPECT_FALSE(link.hold_escape);
}

}  // namespace
}  // namespace memkite
