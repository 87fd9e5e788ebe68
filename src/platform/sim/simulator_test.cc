// SPDX-License-Identifier: MIT
#include "platform/sim/simulator.h"

#include <gtest/gtest.h>

#include "testing/sim_test_util.h"

namespace memkite {
namespace {

using namespace simtest;

// Reads `n` bytes at `addr` through the card, as the link's read command does.
std::vector<uint8_t> LinkRead(SimCard& card, uint32_t addr, uint32_t n) {
  Script s = Opening(0x01) + Ex(1, 0x12) + Ex(2, 0x34) + Ex(3, 0x56) + Ex(4, 0x78) + Long(addr) + Long(n);
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < n; ++i) s.push_back(Any(0xFF));
  s = s + Send(0) + Long(0) + Long(0) + Ex(0, 0x4F) + Ex(0, 0x4B) + Send(0);
  // Plays the script by hand instead of through RunScript, because the replies to the data steps
  // have to be kept.
  for (const Step& st : s) {
    card.Out(0x0310, st.out);
    if (st.op == Op::kSend) continue;
    // Bit 0 of the status port stays set until the card has taken the byte's exchange to its end;
    // the reply is read only after it clears.
    while (card.In(0x0312) & 1) {
    }
    // A data step is known only by its out byte, so a 0xFF sent anywhere else in the script would
    // add its reply to the data; the caller's size check would show it.
    if (st.out == 0xFF) data.push_back(card.In(0x0310));
  }
  return data;
}

uint32_t Frames(const std::vector<uint8_t>& page) {
  // Little-endian: 3C 00 00 00 gives 60.
  return static_cast<uint32_t>(page[0x10] | page[0x11] << 8 | page[0x12] << 16 | page[0x13] << 24);
}

// The first page through the link: it moves only while the console runs,
// which only the resume command allows after a read.
TEST(SimulatorTest, DemoMovesThroughTheLinkOnlyWhileRunning) {
  FakeClock clock;
  Simulator sim(clock);
  clock.Advance(1000000);
  std::vector<uint8_t> first = LinkRead(sim.card, 0x80100000u, 320);
  ASSERT_EQ(first.size(), 320u);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 12), "MEMKITE DEMO");
  EXPECT_EQ(Frames(first), 60u);
  clock.Advance(1000000);
  EXPECT_EQ(LinkRead(sim.card, 0x80100000u, 320), first) << "halted by the read: frozen";
  ASSERT_EQ(RunScript(sim.card, ResumeCommand()), "");
  clock.Advance(1000000);
  std::vector<uint8_t> later = LinkRead(sim.card, 0x80100000u, 320);
  EXPECT_EQ(Frames(later), 120u) << "resumed: runs on, without the halted second";
  EXPECT_NE(later, first);
  // The counter, score, position, timer and message all lie below 0x40; the remaining 256 bytes
  // are fixed.
  EXPECT_EQ(std::vector<uint8_t>(later.begin() + 0x40, later.end()),
            std::vector<uint8_t>(first.begin() + 0x40, first.end()))
      << "the byte table stays";
}

TEST(SimulatorTest, WriteThroughTheLinkIsTakenUpByTheRunningDemo) {
  FakeClock clock;
  Simulator sim(clock);
  ASSERT_EQ(RunScript(sim.card, WriteCommand(0x80100014u, {0x00, 0x10, 0x00, 0x00}) + ResumeCommand()), "");
  // 1000000 / 60 truncates to 16666, and 15 of those, 249990, fall short of the 15th frame at
  // 250000. With the + 1 the clock reaches 250005, past that frame but well before the 16th, so
  // the score rises exactly once.
  clock.Advance(15 * (1000000 / 60 + 1));
  std::vector<uint8_t> page = LinkRead(sim.card, 0x80100000u, 0x18);
  // The low two bytes suffice: 0x1000 + 10 is 0x100A.
  EXPECT_EQ(page[0x14] | page[0x15] << 8, 0x1000 + 10);
}

}  // namespace
}  // namespace memkite
