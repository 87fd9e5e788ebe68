// SPDX-License-Identifier: MIT
#include "watch/watch_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/sim_link_rig.h"
#include "platform/sim/demo_program.h"

namespace memkite {
namespace {

using T = WatchType;
using Bytes = std::vector<uint8_t>;

struct WatchIo : ::testing::Test, SimLinkRig {
  uint8_t* ram() { return sim.console.ram(); }
};

// The write command as it goes on the link: 00 69 69 6E 09, the address and
// the length MSB first, 00, the data, the closing 00.
Bytes WriteCommand(uint32_t address, const Bytes& data) {
  Bytes w = {0x00, 0x69, 0x69, 0x6E, kCmdWrite,
             uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
             0, 0, 0, uint8_t(data.size()), 0x00};
  w.reserve(w.size() + data.size() + 1);  // GCC 12 at -O3 warns falsely on the insert otherwise
  w.insert(w.end(), data.begin(), data.end());
  w.push_back(0x00);
  return w;
}
const Bytes kResume = {0x00, 0x69, 0x69, 0x6E, kCmdResume, 0x00};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(WatchIo, AValueEditIsOneWriteOfExactlyItsBytes) {
  std::memset(ram() + 0x100000, 0xEE, 320);
  WriteValue(link, 0x80100029, T::kU16, 0xBEEF);
  EXPECT_EQ(Written(), Cat({WriteCommand(0x80100029, {0xEF, 0xBE}), kResume}));
  for (int k = 0; k < 320; ++k) {
    const uint8_t want = k == 0x29 ? 0xEF : k == 0x2A ? 0xBE : 0xEE;
    ASSERT_EQ(ram()[0x100000 + k], want) << "byte " << k;
  }
  trace.Clear();
  link.SetResume(0);  // frozen: no resume
  WriteValue(link, 0x80100014, T::kS32, 0xFFFFFFFE);
  EXPECT_EQ(Written(), WriteCommand(0x80100014, {0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(WatchIo, LocksAreOneWriteEachAndOneResumeARound) {
  WatchList list;
  list.Add({0x80100028, T::kU16, "timer", true, 300});
  list.Add({0x80100014, T::kU32, "score", false, 7});  // not locked: not written
  list.Add({0x8010001E, T::kU8, "lives", true, 9});
  EXPECT_EQ(WriteLocks(link, list), 2);
  EXPECT_EQ(Written(), Cat({WriteCommand(0x80100028, {0x2C, 0x01}),
                            WriteCommand(0x8010001E, {0x09}), kResume}));
  EXPECT_EQ(link.resume(), 1);
  EXPECT_EQ(ram()[0x100014], 0) << "an unlocked entry is left alone";

  trace.Clear();
  link.SetResume(0);
  EXPECT_EQ(WriteLocks(link, list), 2);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdWrite, kCmdWrite})) << "frozen: no resume";
  EXPECT_EQ(link.resume(), 0);

  trace.Clear();
  EXPECT_EQ(WriteLocks(link, WatchList{}), 0);
  EXPECT_TRUE(trace.entries().empty()) << "no lock, nothing sent";
}

TEST_F(WatchIo, ReadingValuesReadsOnlyTheirBytes) {
  WatchList list;
  list.Add({0x80100028, T::kU16, "", false, 0});
  list.Add({0x8010001C, T::kS8, "", false, 0});
  ram()[0x100028] = 0x2C;
  ram()[0x100029] = 0x01;
  ram()[0x10001C] = 0xFE;
  uint32_t values[2] = {};
  ReadValues(link, list.entries(), 0, 2, values);
  EXPECT_EQ(values[0], 300u);
  EXPECT_EQ(FormatDecimal(values[1], T::kS8), "-2");
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdRead, kCmdResume}));
  EXPECT_EQ(Written().size(), size_t{(29 + 2) + (29 + 1) + 6});
}

// An entry with a chain: each round reads the chain's words (4 bytes each)
// and then the value where they lead now; when the game moves its data, the
// next round follows. A chain that leads outside RAM is neither read nor
// written there, and the round still lets the console run.
TEST_F(WatchIo, AChainIsFollowedAfreshEachRoundAndALostOneIsNotWritten) {
  auto poke32 = [this](uint32_t adr, uint32_t v) { std::memcpy(ram() + (adr & 0x1FFFFF), &v, 4); };
  poke32(0x80010000, 0x80100000);  // the level's block
  poke32(0x80100010, 0x80150000);  // its player record
  WatchList list;
  list.Add({0, T::kU16, "hp", true, 99, PointerChain{0x80010000, {0x10, 0x4}}});
  EXPECT_EQ(WriteLocks(link, list), 1);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdRead, kCmdWrite, kCmdResume}));
  EXPECT_EQ(ram()[0x150004], 99);

  // The next level: the block and the record move.
  poke32(0x80010000, 0x80120000);
  poke32(0x80120010, 0x80160000);
  ram()[0x160004] = 7;
  uint32_t value = 0, at = 0;
  trace.Clear();
  ReadValues(link, list.entries(), 0, 1, &value, &at);
  EXPECT_EQ(at, 0x80160004u);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdRead, kCmdRead, kCmdResume}));
  EXPECT_EQ(WriteLocks(link, list), 1);
  EXPECT_EQ(ram()[0x160004], 99);

  // Between levels the block pointer is null: lost.
  poke32(0x80010000, 0);
  std::memset(ram(), 0xAA, 4);
  trace.Clear();
  EXPECT_EQ(WriteLocks(link, list), 0);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdRead, kCmdResume})) << "its first word only";
  EXPECT_EQ(ram()[0], 0xAA);
  ReadValues(link, list.entries(), 0, 1, &value, &at);
  EXPECT_EQ(at, kChainLost);
  EXPECT_EQ(value, 0u);
}

// The running demo counts its timer down every second and its frame counter
// up every frame; locked, they stay where they were put.
TEST_F(WatchIo, ALockHoldsAValueTheRunningDemoChanges) {
  sim.console.SetDemo(true);
  WatchList list;
  list.Add({0x80100028, T::kU16, "timer", true, 300});
  list.Add({0x80100010, T::kU32, "frames", true, 5});
  LockClock clock_of_locks;
  uint64_t rounds = 0;
  for (int ms = 0; ms <= 10000; ++ms) {
    if (clock_of_locks.Due(clock.NowMicros())) {
      WriteLocks(link, list);
      ++rounds;
    }
    clock.Advance(1000);
  }
  EXPECT_EQ(rounds, 201u) << "20 a second for 10 s, and the first at once";
  uint16_t timer;
  std::memcpy(&timer, ram() + 0x100028, 2);
  EXPECT_GE(timer, 299) << "the demo's countdown is held at 300";
  uint32_t frames;
  std::memcpy(&frames, ram() + 0x100010, 4);
  EXPECT_LE(frames, 5u + 3u) << "at most a lock period of frames past the value";
  // Unlocked, the demo takes over again.
  list.Unlock(0x80100028);
  clock.Advance(3'000'000);
  std::memcpy(&timer, ram() + 0x100028, 2);
  EXPECT_LT(timer, 299);
}

TEST(LockClock, KeepsASteadyRateAndDropsMissedRounds) {
  LockClock c;
  EXPECT_FALSE(c.SetRate(0));
  EXPECT_FALSE(c.SetRate(1001));
  EXPECT_EQ(c.rate(), 20);
  EXPECT_TRUE(c.Due(0));
  EXPECT_FALSE(c.Due(49'999));
  EXPECT_TRUE(c.Due(50'010));
  EXPECT_EQ(c.next(), 100'000u) << "booked from the round due, not from when it ran";
  EXPECT_TRUE(c.Due(1'000'000));  // the program was busy for 0.9 s
  EXPECT_EQ(c.next(), 1'050'000u) << "missed rounds are not made up in a burst";
  ASSERT_TRUE(c.SetRate(100));
  EXPECT_EQ(c.period_micros(), 10'000u);
}

}  // namespace
}  // namespace memkite
