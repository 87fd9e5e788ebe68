// SPDX-License-Identifier: MIT
#include "hunt/triage.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

struct TriageTest : ::testing::Test, SimLinkRig {
  // A copy of the 2 MiB from 0x80000000, indexed by address minus that base, so comparing two
  // copies shows a stray write anywhere in it.
  std::vector<uint8_t> RamCopy() { return std::vector<uint8_t>(Ram(0x80000000), Ram(0x80000000) + 0x200000); }
  Triage triage;
  std::string error;
};

// Three u16 candidates, two of them side by side: each gets its own value,
// and undo puts back exactly the bytes that were there, nothing else touched.
TEST_F(TriageTest, WritesDistinctValuesAndPutsBackExactlyTheOriginalBytes) {
  // The first two addresses touch, so a write wider than two bytes would spill into the neighbour.
  const std::vector<uint32_t> at = {0x80100000, 0x80100002, 0x80150010};
  Ram(0x80100000)[0] = 0x11, Ram(0x80100000)[1] = 0x22, Ram(0x80100000)[2] = 0x33;
  Ram(0x80100000)[3] = 0x44, Ram(0x80150010)[0] = 0x55;
  const Bytes before = RamCopy();
  // From here the trace holds only what Start sends.
  trace.Clear();
  ASSERT_TRUE(triage.Start(link, at, NumberType{ValueType::kU16, 0}, 500, &error)) << error;
  // Reading and writing candidate by candidate would end with the same RAM but fail here, as would
  // a resume between commands.
  EXPECT_EQ(CommandCodes(Written()),
            (Bytes{kCmdRead, kCmdRead, kCmdRead, kCmdWrite, kCmdWrite, kCmdWrite, kCmdResume}))
      << "halted from the first read to the last write";
  EXPECT_EQ(Ram16(0x80100000), 500);
  EXPECT_EQ(Ram16(0x80100002), 501);
  EXPECT_EQ(Ram16(0x80150010), 502);
  Bytes during = RamCopy();
  // Puts the two old bytes of each candidate back into the copy; what still differs from `before`
  // was written outside them.
  for (uint32_t a : at) during[a - 0x80000000] = before[a - 0x80000000], during[a - 0x80000000 + 1] = before[a - 0x80000000 + 1];
  EXPECT_EQ(during, before) << "only the candidates' bytes were written";
  ASSERT_EQ(triage.slots().size(), 3u);
  EXPECT_EQ(triage.slots()[1].original, (Bytes{0x33, 0x44}));

  // This byte lies just past the third candidate's two, so an undo that restored more than it had
  // saved would wipe out the 0x99.
  Ram(0x80150010)[2] = 0x99;  // the game runs on beside them
  trace.Clear();
  ASSERT_TRUE(triage.Undo(link, &error)) << error;
  EXPECT_EQ(CommandCodes(Written()), (Bytes{kCmdWrite, kCmdWrite, kCmdWrite, kCmdResume}));
  Bytes after = RamCopy();
  EXPECT_EQ(after[0x150012], 0x99);
  // The game's own change is taken out of the copy so that the rest can be compared whole.
  after[0x150012] = before[0x150012];
  EXPECT_EQ(after, before);
  EXPECT_FALSE(triage.active());
  EXPECT_FALSE(triage.Undo(link, &error));
  EXPECT_EQ(error, "no triage under way");
}

TEST_F(TriageTest, FixedPointStepsByWholeUnitsAndBadRequestsWriteNothing) {
  // Taken from the rig as it stands, so the later check does not depend on what the RAM starts
  // with.
  const uint16_t was = Ram16(0x80100000);
  // 12 fraction bits make the step 0x1000: the raw values are -0x1000 and -0x1000 + 0x1000 = 0.
  ASSERT_TRUE(triage.Start(link, {0x80100000, 0x80100004}, NumberType{ValueType::kS16, 12}, -0x1000, &error));
  EXPECT_EQ(static_cast<int16_t>(Ram16(0x80100000)), -0x1000);  // -1.0
  EXPECT_EQ(Ram16(0x80100004), 0);                              // 0.0
  // A new triage puts the old one back first.
  Ram(0x80100010)[0] = 7;
  // The type changes from two bytes to one here; the old slots still go back at full width,
  // because Undo takes the size from the saved bytes.
  ASSERT_TRUE(triage.Start(link, {0x80100010}, NumberType{ValueType::kU8, 0}, 1, &error));
  EXPECT_EQ(Ram16(0x80100000), was);
  EXPECT_EQ(Ram(0x80100010)[0], 1);
  EXPECT_EQ(triage.slots()[0].original, Bytes{7});

  // Each case fails a check that runs before the old triage is undone. The 17 equal addresses show
  // that the limit counts entries, not distinct places; 255 + 1 is one past u8.
  struct Case {
    std::vector<uint32_t> at;
    NumberType type;
    int64_t base;
    const char* error;
  } cases[] = {
      {{}, {ValueType::kU8, 0}, 0, "no candidates to try"},
      {std::vector<uint32_t>(17, 0x80100000), {ValueType::kU8, 0}, 0,
       "triage tries at most 16 candidates at once (17 listed)"},
      {{0x80100000, 0x80100001}, {ValueType::kU8, 0}, 255, "the values 255 to 256 do not all fit in u8"},
      {{0x80100000, 0x80100002}, {ValueType::kS16, 12}, 0x7000, "the values 7 to 8 do not all fit in fxs4.12"},
  };
  for (const Case& c : cases) {
    trace.Clear();
    EXPECT_FALSE(triage.Start(link, c.at, c.type, c.base, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Written().empty()) << c.error;
  }
  EXPECT_EQ(Ram(0x80100010)[0], 1) << "the triage under way stays";
  // Clears the slots first, so the next Start has no undo of its own to send and the fault can
  // meet its read.
  ASSERT_TRUE(triage.Undo(link, &error));
  // Set relative to the writes counted so far, so the traffic above does not shift it. The
  // expected message shows that it strikes while the candidates are being read.
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  const uint8_t there = Ram(0x80100020)[0];
  EXPECT_FALSE(triage.Start(link, {0x80100020}, NumberType{ValueType::kU8, 0}, 9, &error));
  EXPECT_EQ(error, "the console gave a wrong answer reading the candidates; nothing was written");
  EXPECT_EQ(Ram(0x80100020)[0], there);
  // Start returned before storing its slots, so there is nothing to undo.
  EXPECT_FALSE(triage.active());
}

}  // namespace
}  // namespace memkite
