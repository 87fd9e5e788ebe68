// SPDX-License-Identifier: MIT
#include "hunt/value_follow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "platform/sim/demo_program.h"
#include "watch/watch_io.h"

namespace memkite {
namespace {

using T = WatchType;

// The byte that `changes` pokes; most tests below follow it.
constexpr uint32_t kAt = 0x80030000;

// The clock moves only in the waits; `changes` pokes RAM when the clock
// reaches a time (in ms), as the console would change it.
struct FollowTest : ::testing::Test, SimLinkRig {
  // Time advances in steps of 100 us, and a poke is applied as soon as its time is reached. One
  // due exactly when a round starts is therefore already in RAM for that round.
  bool Wait(uint64_t until_us) {
    ++waits;
    EXPECT_GE(until_us, clock.NowMicros()) << "a wait into the past";
    while (clock.NowMicros() < until_us) {
      clock.Advance(100);
      // The map is ordered by time, so the loop can stop at the first poke still to come.
      for (auto it = changes.begin(); it != changes.end() && it->first * 1000 <= clock.NowMicros();) {
        *Ram(kAt) = it->second;
        it = changes.erase(it);
      }
    }
    // `waits` counts over the whole test, not per FollowValues call, and once the limit is reached
    // every further wait fails too.
    return interrupt_after == 0 || waits < interrupt_after;
  }
  std::function<bool(uint64_t)> Waiter() {
    return [this](uint64_t us) { return Wait(us); };
  }
  std::map<uint64_t, uint8_t> changes;
  int waits = 0;
  int interrupt_after = 0;  // 0: never
};

TEST_F(FollowTest, ALinePerChangeAtTheRoundThatSawIt) {
  *Ram(kAt) = 1;
  // Rounds fall on multiples of 10 ms: the poke at 25 shows at 30, those at 32 and 33 together at
  // 40, and the one at 71 at 80.
  changes = {{25, 2}, {32, 3}, {33, 3}, {71, 200}};
  // One byte read as two types: 200 as u8 is 200 - 256 = -56 as s8.
  const std::vector<WatchEntry> entries = {{kAt, T::kU8, "", false, 0},
                                           {kAt, T::kS8, "", false, 0}};
  // ChangeLines keeps a reference to the entries, so they must outlive it.
  ChangeLines lines(entries);
  std::string text;
  int rounds = 0;
  const FollowEnd end = FollowValues(link, clock, entries, {10000, 100000}, Waiter(),
                                     [&](const FollowRound& r) {
                                       ++rounds;
                                       text += lines.Lines(r);
                                       return true;
                                     });
  EXPECT_EQ(end, FollowEnd::kTimeUp);
  EXPECT_EQ(rounds, 10) << "rounds at 0, 10, ... 90 ms; none at the duration's end";
  EXPECT_EQ(text,
            "0\t80030000\t1\n0\t80030000\t1\n"
            "30\t80030000\t2\n30\t80030000\t2\n"
            "40\t80030000\t3\n40\t80030000\t3\n"
            "80\t80030000\t200\n80\t80030000\t-56\n");
}

// A round costs what one read of the entries costs: a read command each and
// one resume.
TEST_F(FollowTest, EachRoundIsOneReadOfTheEntries) {
  const std::vector<WatchEntry> entries = {{kAt, T::kU32, "", false, 0},
                                           {kAt + 8, T::kU16, "", false, 0}};
  int rounds = 0;
  (void)FollowValues(link, clock, entries, {5000, 20000}, Waiter(), [&](const FollowRound&) {
    ++rounds;
    return true;
  });
  // Rounds start at 0, 5, 10 and 15 ms; one at 20 would be at the duration's end.
  ASSERT_EQ(rounds, 4);
  std::vector<uint8_t> want;
  // The resume after each pair of reads lets the console run on between rounds.
  for (int i = 0; i < rounds; ++i) want.insert(want.end(), {kCmdRead, kCmdRead, kCmdResume});
  EXPECT_EQ(CommandCodes(Written()), want);
}

// A slow link: a round that ends past the next start is not made up, and no
// two rounds share a millisecond.
TEST_F(FollowTest, LateRoundsAreSkippedAndTimesStayStrictlyIncreasing) {
  const std::vector<WatchEntry> entries = {{kAt, T::kU8, "", false, 0}};
  std::vector<uint64_t> times;
  (void)FollowValues(link, clock, entries, {1000, 40000}, Waiter(), [&](const FollowRound& r) {
    times.push_back(r.time_ms);
    // The size already includes this round, so the first takes 2500 us and the second 300. Starts
    // run 0, 3, 4, 7 ms: a gap of three after a slow round, of one after a quick one.
    clock.Advance(times.size() % 2 == 1 ? 2500 : 300);  // the reads take this long
    return true;
  });
  ASSERT_GE(times.size(), 5u);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GT(times[i], times[i - 1]) << i;
    EXPECT_LE(times[i] - times[i - 1], 3u) << "at most the read's time and a period: " << i;
  }
  EXPECT_EQ(times[1], 3u) << "0 took 2.5 ms: 1 and 2 are skipped";
}

TEST_F(FollowTest, TheRoundCallbackOrAnInterruptedWaitEndsIt) {
  const std::vector<WatchEntry> entries = {{kAt, T::kU8, "", false, 0}};
  int rounds = 0;
  // A duration of 0 sets no end, so only the callback can stop this run.
  EXPECT_EQ(FollowValues(link, clock, entries, {1000, 0}, Waiter(),
                         [&](const FollowRound&) { return ++rounds < 3; }),
            FollowEnd::kStopped);
  EXPECT_EQ(rounds, 3);
  // The first run used two waits, one after each round that returned true, and the counter is not
  // reset.
  interrupt_after = 4;
  rounds = 0;
  EXPECT_EQ(FollowValues(link, clock, entries, {1000, 0}, Waiter(),
                         [&](const FollowRound&) { return ++rounds > 0; }),
            FollowEnd::kInterrupted);
  EXPECT_EQ(rounds, 2) << "waits 3 and 4 of the test; the fourth is interrupted";
}

// The running demo's frame counter, followed every 5 ms for half a second:
// one line per frame, each one more than the last, at strictly increasing
// times about a frame apart.
TEST_F(FollowTest, TheRunningDemosFrameCounterChangesEveryFrame) {
  sim.console.SetDemo(true);
  const std::vector<WatchEntry> entries = {{0x80000000 + demo::kFrames, T::kU32, "", false, 0}};
  ChangeLines lines(entries);
  std::string text;
  (void)FollowValues(link, clock, entries, {5000, 500000}, Waiter(), [&](const FollowRound& r) {
    text += lines.Lines(r);
    return true;
  });
  std::istringstream in(text);
  std::vector<uint64_t> times, values;
  std::string time, address, value;
  // The address and value are read only if the field before them was, so the loop ends cleanly at
  // the end of the text.
  while (std::getline(in, time, '\t') && std::getline(in, address, '\t') &&
         std::getline(in, value)) {
    EXPECT_EQ(address, "80100010");
    times.push_back(std::stoull(time));
    values.push_back(std::stoull(value));
  }
  // About 30 lines in 500 ms is one per 16.7 ms or so.
  ASSERT_GE(values.size(), 28u) << text;
  ASSERT_LE(values.size(), 31u) << text;
  for (size_t i = 1; i < values.size(); ++i) {
    // A step of exactly one shows that no frame was missed, as the 5 ms period is well below a
    // frame.
    EXPECT_EQ(values[i], values[i - 1] + 1) << i;
    EXPECT_GT(times[i], times[i - 1]) << i;
    // Times fall on the 5 ms grid, so a frame of about 16.7 ms shows as a gap of 15 or 20.
    EXPECT_LE(times[i] - times[i - 1], 20u) << i;
  }
}

// Times here count from the start of the case, and `bits` is the last reading whether or not it
// passed.
struct UntilCase {
  const char* name;
  HuntFilter filter;
  std::map<uint64_t, uint8_t> changes;
  FollowEnd end;
  uint64_t time_ms;
  uint32_t bits;
};

TEST_F(FollowTest, UntilWaitsForTheConditionOrTheTimeout) {
  using O = HuntOp;
  // The byte starts at 5 in each case. In the changed case the poke at 33 writes 5 again and does
  // not count; the 6 from 61 is seen at 70. For increased-by, 5 + 254 = 259, which wraps to 3 in
  // u8, so the 4 seen at 10 fails and the 3 seen at 20 passes. The case that times out reports
  // 190, the last round before 200.
  const UntilCase cases[] = {
      {"true at once", {O::kEqual, 5, 0}, {}, FollowEnd::kStopped, 0, 5},
      {"reaches the value", {O::kEqual, 9, 0}, {{12, 7}, {47, 9}}, FollowEnd::kStopped, 50, 9},
      {"never reaches it", {O::kEqual, 9, 0}, {{12, 7}}, FollowEnd::kTimeUp, 190, 7},
      {"changed, against the first reading", {O::kChanged, 0, 0}, {{33, 5}, {61, 6}},
       FollowEnd::kStopped, 70, 6},
      {"increased-by wraps with the type", {O::kIncreasedBy, 254, 0}, {{5, 4}, {15, 3}},
       FollowEnd::kStopped, 20, 3},
      {"between, either order", {O::kBetween, 20, 10}, {{90, 15}}, FollowEnd::kStopped, 90, 15},
  };
  for (const UntilCase& c : cases) {
    *Ram(kAt) = 5;
    changes.clear();
    // Pokes are set on the running clock, while time_ms counts from each wait's own first round,
    // so only the pokes need this offset.
    const uint64_t base_ms = clock.NowMicros() / 1000;  // the cases share the clock
    for (const auto& [ms, value] : c.changes) changes[base_ms + ms] = value;
    const UntilResult r = WaitForValue(link, clock, {kAt, T::kU8, "", false, 0}, c.filter,
                                       {10000, 200000}, Waiter());
    EXPECT_EQ(r.end, c.end) << c.name;
    EXPECT_EQ(r.time_ms, c.time_ms) << c.name;
    EXPECT_EQ(r.bits, c.bits) << c.name;
    EXPECT_EQ(r.address, kAt) << c.name;
  }
}

TEST(ValueNumber, SignedTypesReadBelowZero) {
  EXPECT_EQ(ValueNumber(0xFF, T::kS8), -1);
  EXPECT_EQ(ValueNumber(0xFF, T::kU8), 255);
  EXPECT_EQ(ValueNumber(0x8000, T::kS16), -32768);
  EXPECT_EQ(ValueNumber(0xFFFFFFFF, T::kS32), -1);
  // The largest u32 does not fit a signed 32-bit number, hence the 64-bit result.
  EXPECT_EQ(ValueNumber(0xFFFFFFFF, T::kU32), 4294967295);
}

}  // namespace
}  // namespace memkite
