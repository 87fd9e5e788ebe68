// SPDX-License-Identifier: MIT
#include "hunt/hunt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "hunt/hunt_session.h"
#include "testing/tools_test_util.h"
#include "platform/exit.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;
using Offsets = std::vector<uint32_t>;

constexpr uint32_t kBase = 0x80010000;

struct HuntTest : ::testing::Test, SimLinkRig {
  void Poke(uint32_t off, const Bytes& bytes) {
    if (bytes.empty()) return;  // memcpy wants a real pointer even for no bytes
    std::memcpy(sim.console.ram() + ((kBase + off) & 0x1FFFFF), bytes.data(), bytes.size());
  }
  // The candidates as offsets from kBase.
  Offsets Candidates() const {
    Offsets out;
    for (uint64_t r = 0; r < hunt.count(); ++r) out.push_back(hunt.AddressAt(r) - kBase);
    return out;
  }
  void Range(uint32_t len) {
    std::string error;
    ASSERT_TRUE(hunt.SetRange(kBase, kBase + len - 1, &error)) << error;
  }
  Hunt hunt;
};

HuntFilter F(HuntOp op, int64_t a = 0, int64_t b = 0, std::string than = {}) {
  return HuntFilter{op, a, b, std::move(than)};
}

struct FilterCase {
  const char* name;
  HuntType type;
  uint32_t align;  // 0: natural
  Bytes before;
  HuntFilter first;
  std::optional<Bytes> after;  // RAM for the next scan
  HuntFilter next;
  Offsets want;
};

// Every filter over a 16-byte image. A next scan compares against the values
// of the first.
TEST_F(HuntTest, FiltersKeepTheRightAddresses) {
  using T = HuntType;
  using O = HuntOp;
  const Bytes edges8 = {0x00, 0xFF, 0x7F, 0x80};
  const Bytes edges16 = {0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00};
  const Bytes edges32 = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F};
  const Bytes counters = {10, 20, 30, 40, 250};
  const Bytes moved = {11, 20, 29, 42, 4};
  const FilterCase cases[] = {
      {"u8 = 255", T::kU8, 0, edges8, F(O::kEqual, 255), {}, {}, {1}},
      {"s8 = -1", T::kS8, 0, edges8, F(O::kEqual, -1), {}, {}, {1}},
      {"s8 < 0", T::kS8, 0, edges8, F(O::kLess, 0), {}, {}, {1, 3}},
      {"u8 > 127", T::kU8, 0, edges8, F(O::kGreater, 127), {}, {}, {1, 3}},
      {"u8 != 0", T::kU8, 0, edges8, F(O::kNotEqual, 0), {}, {}, Offsets{1, 2, 3}},
      {"s8 = -128", T::kS8, 0, edges8, F(O::kEqual, -128), {}, {}, {3}},
      {"u8 between 128 127", T::kU8, 0, edges8, F(O::kBetween, 128, 127), {}, {}, {2, 3}},
      {"s8 between -1 -128", T::kS8, 0, edges8, F(O::kBetween, -1, -128), {}, {}, Offsets{1, 3}},
      {"u16 = 65535", T::kU16, 0, edges16, F(O::kEqual, 65535), {}, {}, {0}},
      {"u16 > 32767", T::kU16, 0, edges16, F(O::kGreater, 32767), {}, {}, {0, 2}},
      {"s16 < 0", T::kS16, 0, edges16, F(O::kLess, 0), {}, {}, {0, 2}},
      {"s16 = -32768", T::kS16, 0, edges16, F(O::kEqual, -32768), {}, {}, {2}},
      {"s16 = 32767", T::kS16, 0, edges16, F(O::kEqual, 32767), {}, {}, {4}},
      {"u32 = max", T::kU32, 0, edges32, F(O::kEqual, 4294967295), {}, {}, {0}},
      {"s32 = -1", T::kS32, 0, edges32, F(O::kEqual, -1), {}, {}, {0}},
      {"s32 < 0", T::kS32, 0, edges32, F(O::kLess, 0), {}, {}, {0, 4}},
      {"s32 = min", T::kS32, 0, edges32, F(O::kEqual, -2147483648LL), {}, {}, {4}},
      {"u32 > 2^31-1", T::kU32, 0, edges32, F(O::kGreater, 2147483647), {}, {}, {0, 4}},
      {"u16 aligned 2", T::kU16, 0, {0x34, 0x12, 0x34, 0x12}, F(O::kEqual, 0x1234), {}, {}, {0, 2}},
      {"u16 misaligned", T::kU16, 0, {0x34, 0x12, 0x34, 0x12}, F(O::kEqual, 0x3412), {}, {}, {}},
      {"u16 align 1", T::kU16, 1, {0x34, 0x12, 0x34, 0x12}, F(O::kEqual, 0x3412), {}, {}, {1}},
      {"u32 align 1 across", T::kU32, 1, {0, 0x78, 0x56, 0x34, 0x12}, F(O::kEqual, 0x12345678), {},
       {}, {1}},
      {"unknown u8", T::kU8, 0, {}, F(O::kUnknown), {}, {}, {}},  // all 16, checked by count below
      {"changed", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kChanged), {0, 2, 3, 4}},
      {"unchanged", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kUnchanged),
       Offsets{1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"u8 increased", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kIncreased), {0, 3}},
      {"u8 decreased", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kDecreased), {2, 4}},
      {"s8 increased: 250 is -6", T::kS8, 0, counters, F(O::kUnknown), moved, F(O::kIncreased),
       {0, 3, 4}},
      {"s8 decreased", T::kS8, 0, counters, F(O::kUnknown), moved, F(O::kDecreased), {2}},
      {"increased-by 1", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kIncreasedBy, 1), {0}},
      {"increased-by wraps", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kIncreasedBy, 10),
       {4}},
      {"decreased-by 246", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kDecreasedBy, 246),
       {4}},
      {"decreased-by 1", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kDecreasedBy, 1), {2}},
      {"next = V", T::kU8, 0, counters, F(O::kGreater, 15), moved, F(O::kEqual, 20), {1}},
      {"next between", T::kU8, 0, counters, F(O::kUnknown), moved, F(O::kBetween, 4, 11), {0, 4}},
      {"s16 increased across the sign", T::kS16, 0, {0xFF, 0xFF}, F(O::kUnknown), Bytes{0x01, 0x00},
       F(O::kIncreased), {0}},
      {"u16 decreased across the sign", T::kU16, 0, {0xFF, 0xFF}, F(O::kUnknown), Bytes{0x01, 0x00},
       F(O::kDecreased), {0}},
  };
  for (const FilterCase& c : cases) {
    Poke(0, Bytes(16, 0));
    Poke(0, c.before);
    Range(16);
    std::string error;
    ASSERT_TRUE(hunt.SetAlign(c.align, &error));
    ASSERT_EQ(hunt.First(link, c.type, c.first), ReadOutcome::kFinished) << c.name;
    if (c.after) {
      Poke(0, *c.after);
      ASSERT_EQ(hunt.Next(link, c.next), ReadOutcome::kFinished) << c.name;
    }
    if (c.first.op == HuntOp::kUnknown && !c.after) {
      EXPECT_EQ(hunt.count(), 16u) << c.name;
    } else {
      EXPECT_EQ(Candidates(), c.want) << c.name;
    }
  }
}

TEST_F(HuntTest, SlotsStayInsideTheRangeAndFollowAbsoluteAlignment) {
  std::string error;
  // Offsets 1 to 10: a u32 at +8 would need +11.
  ASSERT_TRUE(hunt.SetRange(kBase + 1, kBase + 10, &error));
  ASSERT_EQ(hunt.First(link, HuntType::kU32, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{4}));
  ASSERT_TRUE(hunt.SetAlign(2, &error));
  ASSERT_EQ(hunt.First(link, HuntType::kU32, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{2, 4, 6}));
  EXPECT_EQ(hunt.align(), 2u);
}

TEST_F(HuntTest, UndoWalksBackToTheStartWithTheValuesOfEachScan) {
  Poke(0, {5, 5, 5, 5});
  Range(4);
  ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  Poke(0, {6, 5, 4, 6});
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kChanged)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 2, 3}));
  Poke(0, {7, 5, 4, 5});
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kIncreased)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0}));
  EXPECT_EQ(hunt.PreviousAt(0), 7);
  EXPECT_EQ(hunt.undo_depth(), 3u);

  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(Candidates(), (Offsets{0, 2, 3}));
  EXPECT_EQ(hunt.PreviousAt(0), 6);
  EXPECT_EQ(hunt.PreviousAt(2), 6);
  EXPECT_EQ(hunt.last_filter().op, HuntOp::kChanged);
  // A next scan from here compares against the values of the scan undone to.
  Poke(0, {6, 5, 3, 7});
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kDecreasedBy, 1)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{2}));
  ASSERT_TRUE(hunt.Undo());
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(Candidates(), (Offsets{0, 1, 2, 3}));
  EXPECT_EQ(hunt.PreviousAt(0), 5);
  ASSERT_TRUE(hunt.Undo());
  EXPECT_FALSE(hunt.active());
  EXPECT_EQ(hunt.count(), 0u);
  EXPECT_FALSE(hunt.Undo());
}

TEST_F(HuntTest, UndoRestoresSharedBytesOfOverlappingCandidates) {
  std::string error;
  ASSERT_TRUE(hunt.SetAlign(1, &error));
  Poke(0, {0x01, 0x02, 0x03});
  Range(3);
  ASSERT_EQ(hunt.First(link, HuntType::kU16, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  // +0 (0x0201) drops, +1 (0x0302 -> 0x0309) stays and rewrites the byte
  // +0 shared with it.
  Poke(0, {0x01, 0x02, 0x09});
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kChanged)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{1}));
  EXPECT_EQ(hunt.PreviousAt(0), 0x0902);
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(hunt.PreviousAt(0), 0x0201);
  EXPECT_EQ(hunt.PreviousAt(1), 0x0302);
}

// Dropping by rank: the ranks after it close up, a next scan does not bring
// it back, and undo takes the drop back like a scan.
TEST_F(HuntTest, DropRemovesOneCandidateAsAStepOfItsOwn) {
  Range(200);
  Poke(0, Bytes(200, 0));
  for (uint32_t off : {1u, 64u, 130u, 199u}) Poke(off, {9});
  ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kEqual, 9)), ReadOutcome::kFinished);
  ASSERT_EQ(Candidates(), (Offsets{1, 64, 130, 199}));
  hunt.Drop(1);
  EXPECT_EQ(Candidates(), (Offsets{1, 130, 199}));
  EXPECT_EQ(hunt.count(), 3u);
  EXPECT_EQ(hunt.RankOf(kBase + 2), 1u);
  hunt.Drop(2);
  EXPECT_EQ(Candidates(), (Offsets{1, 130}));
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kUnchanged)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{1, 130}));
  EXPECT_EQ(hunt.undo_depth(), 4u);
  ASSERT_TRUE(hunt.Undo());
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(Candidates(), (Offsets{1, 130, 199}));
  EXPECT_EQ(hunt.last_filter().op, HuntOp::kEqual);
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(Candidates(), (Offsets{1, 64, 130, 199}));
  EXPECT_EQ(hunt.PreviousAt(1), 9);
}

TEST_F(HuntTest, NextScanReadsOnlyTheCandidatesBytes) {
  // Ten pages; the value 0x5A sits in page 2, and as a u32 across the end of
  // page 6 and the start of page 7.
  Range(10 * 320);
  Poke(2 * 320 + 8, {0x5A, 0, 0, 0});
  Poke(7 * 320 - 2, {0x5A, 0, 0, 0});
  std::string error;
  ASSERT_TRUE(hunt.SetAlign(2, &error));
  ASSERT_EQ(hunt.First(link, HuntType::kU32, F(HuntOp::kEqual, 0x5A)), ReadOutcome::kFinished);
  ASSERT_EQ(Candidates(), (Offsets{2 * 320 + 8, 7 * 320 - 2}));
  trace.Clear();
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kUnchanged)), ReadOutcome::kFinished);
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase + 2 * 320 + 8, 4},
                                                        {kBase + 7 * 320 - 2, 4},
                                                        {kCmdResume, 0xFFFFFFFF}}));
  EXPECT_EQ(hunt.count(), 2u);
}

struct Snapshot {
  bool active;
  uint64_t count;
  size_t depth;
  Offsets candidates;
  std::vector<int64_t> previous;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const HuntTest& t) {
  Snapshot s{t.hunt.active(), t.hunt.count(), t.hunt.undo_depth(), t.Candidates(), {}};
  for (uint64_t r = 0; r < t.hunt.count(); ++r) s.previous.push_back(t.hunt.PreviousAt(r));
  return s;
}

// A hunt with two scans behind it over 4 pages, the values moved since.
struct InterruptedScanTest : HuntTest {
  void SetUp() override {
    Range(4 * 320);
    for (uint32_t i = 0; i < 4 * 320; i += 64) Poke(i, {static_cast<uint8_t>(i / 64)});
    ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
    for (uint32_t i = 0; i < 4 * 320; i += 64) Poke(i, {static_cast<uint8_t>(i / 64 + 1)});
    ASSERT_EQ(hunt.Next(link, F(HuntOp::kIncreased)), ReadOutcome::kFinished);
    for (uint32_t i = 0; i < 4 * 320; i += 64) Poke(i, {static_cast<uint8_t>(i / 64 + 3)});
    before = Take(*this);
    ASSERT_EQ(before.count, 20u);
  }
  Snapshot before;
};

TEST_F(InterruptedScanTest, CancelInANextScanLeavesTheHuntAsItWas) {
  int pages = 0;
  EXPECT_EQ(hunt.Next(link, F(HuntOp::kIncreasedBy, 1), [&](uint64_t, uint64_t) { return ++pages < 3; }),
            ReadOutcome::kCancelled);
  EXPECT_EQ(Take(*this), before);
  // The hunt goes on from there as if nothing had happened.
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kIncreasedBy, 2)), ReadOutcome::kFinished);
  EXPECT_EQ(hunt.count(), 20u);
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(Take(*this), before);
}

TEST_F(InterruptedScanTest, CancelInAFirstScanKeepsTheOldHunt) {
  EXPECT_EQ(hunt.First(link, HuntType::kU32, F(HuntOp::kUnknown),
                       [](uint64_t done, uint64_t) { return done < 320; }),
            ReadOutcome::kCancelled);
  EXPECT_EQ(Take(*this), before);
  EXPECT_EQ(hunt.type(), HuntType::kU8);
}

TEST_F(InterruptedScanTest, AWrongAnswerLeavesTheHuntAsItWas) {
  // The command code of the second page read.
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 349 + 4;
  EXPECT_EQ(hunt.Next(link, F(HuntOp::kChanged)), ReadOutcome::kFailed);
  EXPECT_EQ(Take(*this), before);
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  EXPECT_EQ(hunt.First(link, HuntType::kU16, F(HuntOp::kUnknown)), ReadOutcome::kFailed);
  EXPECT_EQ(Take(*this), before);
}

TEST_F(InterruptedScanTest, AConsoleThatDiesMidScanLeavesTheHuntAsItWas) {
  sim.card.faults().never_ready = true;
  keyboard.FeedAfterPolls(40000, "\x1b");
  EXPECT_THROW(hunt.Next(link, F(HuntOp::kChanged)), ExitRequest);
  EXPECT_EQ(Take(*this), before);
}

TEST_F(HuntTest, RanksAddressesAndBlocks) {
  Range(1000);
  Poke(0, Bytes(1000, 0));
  Poke(3, {7});
  Poke(999, {7});
  ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kEqual, 7)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{3, 999}));
  EXPECT_EQ(hunt.RankOf(kBase), 0u);
  EXPECT_EQ(hunt.RankOf(kBase + 3), 0u);
  EXPECT_EQ(hunt.RankOf(kBase + 4), 1u);
  EXPECT_EQ(hunt.RankOf(kBase + 999), 1u);
  EXPECT_EQ(hunt.RankOf(kBase + 1000), 2u);
  EXPECT_EQ(hunt.CountPerBlock(500), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(hunt.CountPerBlock(300), (std::vector<uint32_t>{1, 0, 0, 1}));
}

TEST_F(HuntTest, RanksHoldAcrossManyWordsOfTheBitmap) {
  // 2 MiB of u8, every 1000th byte 1: ranks cross many runs of 64 words.
  Range(Hunt::kDefaultEnd - kBase + 1);
  std::memset(sim.console.ram() + (kBase & 0x1FFFFF), 0, 0x1FFFFF - (kBase & 0x1FFFFF) + 1);
  for (uint32_t off = 0; off + kBase <= Hunt::kDefaultEnd; off += 1000) Poke(off, {1});
  ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kEqual, 1)), ReadOutcome::kFinished);
  const uint64_t n = hunt.count();
  ASSERT_GT(n, 1000u);
  for (uint64_t r = 0; r < n; r += 97) {
    EXPECT_EQ(hunt.AddressAt(r), kBase + r * 1000) << r;
    EXPECT_EQ(hunt.RankOf(static_cast<uint32_t>(kBase + r * 1000)), r);
  }
  EXPECT_EQ(hunt.AddressAt(n - 1), kBase + (n - 1) * 1000);
}

// Millions of candidates are a bitmap, not millions of objects.
TEST_F(HuntTest, MemoryStaysAFewCopiesOfTheRange) {
  std::string error;
  ASSERT_TRUE(hunt.SetRange(Hunt::kDefaultStart, Hunt::kDefaultEnd, &error));
  ASSERT_TRUE(hunt.SetAlign(1, &error));
  ASSERT_EQ(hunt.First(link, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(hunt.count(), 2u << 20);
  for (uint32_t i = 0; i < (1u << 20); ++i) sim.console.ram()[i * 2] ^= 0xFF;  // half the bytes
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kChanged)), ReadOutcome::kFinished);
  EXPECT_EQ(hunt.count(), 1u << 20);
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kUnchanged)), ReadOutcome::kFinished);
  // Picture, scratch, bitmap, and the records of two scans: the first
  // changed half the bitmap's bits and 1 Mi bytes of the picture.
  EXPECT_LT(hunt.memory_bytes(), 3u * (2u << 20) + 2 * (2u << 20) / 8 + 65536);
  ASSERT_TRUE(hunt.Undo());
  ASSERT_TRUE(hunt.Undo());
  EXPECT_EQ(hunt.count(), 2u << 20);
  EXPECT_EQ(hunt.PreviousAt(0), static_cast<uint8_t>(sim.console.ram()[0] ^ 0xFF));
}

TEST_F(HuntTest, SettingsAreChecked) {
  std::string error;
  EXPECT_FALSE(hunt.SetRange(0x80000010, 0x8000000F, &error));
  EXPECT_FALSE(hunt.SetRange(0x80000000, 0x80800000, &error));
  EXPECT_TRUE(hunt.SetRange(0x80000000, 0x807FFFFF, &error));
  EXPECT_FALSE(hunt.SetAlign(4097, &error));
  EXPECT_EQ(hunt.next_start(), 0x80000000u);
  EXPECT_EQ(hunt.next_end(), 0x807FFFFFu);
}

struct ValueCase {
  const char* text;
  HuntType type;
  bool difference;
  std::optional<int64_t> want;
};

TEST(HuntValues, ParseInTheTypesRange) {
  using T = HuntType;
  const ValueCase cases[] = {
      {"255", T::kU8, false, 255},        {"256", T::kU8, false, {}},
      {"-1", T::kU8, false, {}},          {"0", T::kU8, false, 0},
      {"-128", T::kS8, false, -128},      {"-129", T::kS8, false, {}},
      {"127", T::kS8, false, 127},        {"128", T::kS8, false, {}},
      {"$ff", T::kU8, false, 255},        {"0xFFFF", T::kU16, false, 65535},
      {"$80", T::kS8, false, {}},         {"-$80", T::kS8, false, -128},
      {"65536", T::kU16, false, {}},      {"-32768", T::kS16, false, -32768},
      {"4294967295", T::kU32, false, 4294967295LL}, {"4294967296", T::kU32, false, {}},
      {"-2147483648", T::kS32, false, -2147483648LL}, {"2147483648", T::kS32, false, {}},
      {"99999999999999999999999", T::kU32, false, {}},
      {"abc", T::kU8, false, {}},         {"", T::kU8, false, {}},
      {"$", T::kU8, false, {}},           {"12x", T::kU8, false, {}},
      {"1.5", T::kU8, false, {}},         {"$1g", T::kU8, false, {}},
      {"255", T::kS8, true, 255},         {"256", T::kS8, true, {}},
      {"-1", T::kU8, true, {}},
  };
  for (const ValueCase& c : cases) {
    int64_t v = 12345;
    std::string error;
    const bool ok = ParseHuntValue(c.text, c.type, c.difference, &v, &error);
    EXPECT_EQ(ok, c.want.has_value()) << c.text << " " << TypeName(c.type);
    if (c.want && ok) {
      EXPECT_EQ(v, *c.want) << c.text;
    }
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  std::string error;
  int64_t v;
  ParseHuntValue("300", HuntType::kU8, false, &v, &error);
  EXPECT_EQ(error, "'300' is out of range for u8 (0 to 255)");
  ParseHuntValue("x", HuntType::kU8, false, &v, &error);
  EXPECT_EQ(error, "'x' is not a number (decimal, or hex with $ or 0x)");
}

TEST(HuntValues, NamesRoundTrip) {
  for (HuntType t : kValueTypes) {
    HuntType back;
    ASSERT_TRUE(ParseHuntType(TypeName(t), &back));
    EXPECT_EQ(back, t);
  }
  for (HuntOp op : kHuntOps) {
    HuntOp back;
    ASSERT_TRUE(ParseHuntOp(HuntOpName(op), &back));
    EXPECT_EQ(back, op);
  }
  HuntType t;
  EXPECT_FALSE(ParseHuntType("U8", &t));
  EXPECT_FALSE(ParseHuntType("u64", &t));
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// Scans that change everything fill the undo records fastest: past the
// budget the oldest go, and what is left still undoes exactly.
TEST_F(HuntTest, UndoRecordsPastTheBudgetDropTheOldest) {
  constexpr uint32_t kLen = 64 * 1024;
  Range(kLen);
  std::string error;
  ASSERT_TRUE(hunt.SetAlign(1, &error));
  uint8_t* ram = sim.console.ram() + (kBase & 0x1FFFFF);
  std::memset(ram, 0, kLen);
  ASSERT_EQ(hunt.First(link, HuntType::kU8, HuntFilter{HuntOp::kUnknown, 0, 0}), ReadOutcome::kFinished);
  constexpr int kScans = 40;
  for (int i = 1; i <= kScans; ++i) {
    std::memset(ram, i, kLen);
    ASSERT_EQ(hunt.Next(link, HuntFilter{HuntOp::kIncreasedBy, 1, 0}), ReadOutcome::kFinished) << i;
    ASSERT_EQ(hunt.count(), kLen);
  }
  EXPECT_TRUE(hunt.undo_trimmed());
  EXPECT_LT(hunt.undo_depth(), static_cast<size_t>(kScans + 1));
  EXPECT_GT(hunt.undo_depth(), 2u);
  // The records held stay within their budget (1 MiB for a range this small).
  EXPECT_LT(hunt.memory_bytes(), 2 * kLen + (1u << 20) + 64 * 1024);
  const size_t depth = hunt.undo_depth();
  for (size_t k = 1; k < depth; ++k) {
    ASSERT_TRUE(hunt.Undo());
    EXPECT_EQ(hunt.PreviousAt(0), kScans - static_cast<int>(k)) << k;
    EXPECT_EQ(hunt.PreviousAt(kLen - 1), kScans - static_cast<int>(k)) << k;
  }
  // The last record left is a next scan's, not the first scan's: undoing it
  // keeps a hunt, and then nothing is left to undo.
  ASSERT_TRUE(hunt.Undo());
  EXPECT_TRUE(hunt.active());
  EXPECT_FALSE(hunt.Undo());
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// The values now of some candidates: only their bytes are read (a value
// across a page end in one command), and a wrong answer reports none.
TEST_F(HuntTest, ReadNowReadsOnlyTheCandidatesBytes) {
  Range(4000);
  std::string error;
  ASSERT_TRUE(hunt.SetAlign(1, &error)) << error;
  for (uint32_t off : {10u, 959u, 3000u}) Poke(off, {0x34, 0x12});
  ASSERT_EQ(hunt.First(link, HuntType::kU16, F(HuntOp::kEqual, 0x1234)), ReadOutcome::kFinished);
  ASSERT_EQ(hunt.count(), 3u);
  Poke(959, {0xFF, 0xFF});
  Poke(3000, {0x01, 0x00});
  trace.Clear();
  std::vector<std::pair<uint32_t, int64_t>> got;
  auto each = [&got](uint64_t, uint32_t adr, int64_t v) { got.emplace_back(adr - kBase, v); };
  ASSERT_EQ(hunt.ReadNow(link, 1, 2, each), ReadOutcome::kFinished);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int64_t>>{{959, 0xFFFF}, {3000, 1}}));
  EXPECT_EQ(Commands(Written()), (std::vector<ReadCmd>{{kBase + 959, 2}, {kBase + 3000, 2},
                                                        {kCmdResume, 0xFFFFFFFF}}));
  EXPECT_EQ(hunt.PreviousAt(1), 0x1234) << "the hunt keeps its picture";

  got.clear();
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  EXPECT_EQ(hunt.ReadNow(link, 0, 3, each), ReadOutcome::kFailed);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// A next scan over 1,000 scattered u16 candidates in 2 MiB: the runs of just
// their bytes find what reading each candidate's whole page finds, for a
// fraction of the port accesses.
TEST_F(HuntTest, SparseNextScanMatchesPageReadsWithFewerAccesses) {
  constexpr uint32_t kRam = 0x80000000, kLen = 0x200000;
  std::memset(sim.console.ram(), 0, kLen);
  std::vector<uint32_t> spots;
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t off = (i * 2097u + i * i % 600u) & ~1u;  // scattered, even
    sim.console.ram()[off] = 0x77;
    spots.push_back(off);
  }
  std::string error;
  ASSERT_TRUE(hunt.SetRange(kRam, kRam + kLen - 1, &error)) << error;
  ASSERT_EQ(hunt.First(link, HuntType::kU16, F(HuntOp::kEqual, 0x77)), ReadOutcome::kFinished);
  ASSERT_EQ(hunt.count(), 1000u);
  for (size_t i = 0; i < spots.size(); i += 3) sim.console.ram()[spots[i]] = 0x78;

  // The pages that hold a candidate, read as the range reader reads pages.
  std::vector<bool> page(kLen / kRangePage + 1, false);
  for (uint32_t off : spots) page[off / kRangePage] = page[(off + 1) / kRangePage] = true;
  std::vector<uchar> paged(kLen);
  trace.Clear();
  ASSERT_EQ(ReadRangeInto(link, kRam, kLen, paged.data(), {},
                          [&](uint64_t off) { return page[off / kRangePage]; }),
            ReadOutcome::kFinished);
  const size_t page_accesses = trace.entries().size();
  Offsets by_pages;
  for (uint64_t r = 0; r < hunt.count(); ++r) {
    const uint32_t off = hunt.AddressAt(r) - kRam;
    if (paged[off] != hunt.PreviousAt(r)) by_pages.push_back(off);
  }

  trace.Clear();
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kChanged)), ReadOutcome::kFinished);
  const size_t sparse_accesses = trace.entries().size();
  Offsets sparse;
  for (uint64_t r = 0; r < hunt.count(); ++r) sparse.push_back(hunt.AddressAt(r) - kRam);
  EXPECT_EQ(sparse, by_pages);
  EXPECT_EQ(sparse.size(), 334u);
  EXPECT_LT(sparse_accesses, 100000u) << "page reads took " << page_accesses;
  EXPECT_GT(page_accesses, 10 * sparse_accesses);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// Four u8 values over four pictures: the first scan (A), a snapshot (B),
// a next scan (C), and the scan that compares (D).
//   slot  A  B  C  D
//   0     1  1  1  2
//   1     3  1  2  2
//   2     2  3  2  2
//   3     1  2  3  2
struct CompareTest : ::testing::Test {
  static ImageSource Image(const Bytes& b) { return ImageSource(kBase, b); }
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(hunt.SetRange(kBase, kBase + 3, &error)) << error;
    ImageSource a = Image({1, 3, 2, 1}), b = Image({1, 1, 3, 2}), c = Image({1, 2, 2, 3});
    ASSERT_EQ(hunt.First(a, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
    ASSERT_EQ(hunt.Snap(b, "mid"), ReadOutcome::kFinished);
    ASSERT_EQ(hunt.Next(c, F(HuntOp::kBetween, 0, 255)), ReadOutcome::kFinished);
    ASSERT_EQ(hunt.count(), 4u);
  }
  Offsets Candidates() const {
    Offsets out;
    for (uint64_t r = 0; r < hunt.count(); ++r) out.push_back(hunt.AddressAt(r) - kBase);
    return out;
  }
  ImageSource d = Image({2, 2, 2, 2});
  Hunt hunt;
};

TEST_F(CompareTest, NextScansCompareWithTheLastTheFirstOrASnapshot) {
  struct Case {
    HuntOp op;
    const char* than;
    Offsets want;
  } cases[] = {
      {HuntOp::kIncreased, "", {0}},
      {HuntOp::kIncreased, "last", {0}},
      {HuntOp::kIncreased, "first", {0, 3}},
      {HuntOp::kIncreased, "mid", {0, 1}},
      {HuntOp::kUnchanged, "", {1, 2}},
      {HuntOp::kUnchanged, "first", {2}},
      {HuntOp::kUnchanged, "mid", {3}},
      {HuntOp::kDecreased, "", {3}},
      {HuntOp::kDecreased, "first", {1}},
      {HuntOp::kDecreased, "mid", {2}},
      {HuntOp::kChanged, "first", {0, 1, 3}},
      {HuntOp::kIncreasedBy, "first", {0, 3}},
      {HuntOp::kDecreasedBy, "mid", {2}},
      {HuntOp::kEqual, "first", {0, 1, 2, 3}},  // = compares with its value only
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(hunt.CheckThan(c.than, &error)) << error;
    const int64_t by = c.op == HuntOp::kEqual ? 2 : 1;
    ASSERT_EQ(hunt.Next(d, F(c.op, by, 0, c.than)), ReadOutcome::kFinished);
    EXPECT_EQ(Candidates(), c.want) << HuntOpName(c.op) << " than '" << c.than << "'";
    // The last scan's picture is D's whatever was compared; the first's stays.
    for (uint64_t r = 0; r < hunt.count(); ++r) {
      EXPECT_EQ(hunt.PreviousAt(r), 2);
      EXPECT_EQ(hunt.FirstAt(r), (Bytes{1, 3, 2, 1}[hunt.AddressAt(r) - kBase]));
    }
    ASSERT_TRUE(hunt.Undo());
    ASSERT_EQ(hunt.count(), 4u);
    EXPECT_EQ(hunt.PreviousAt(3), 3) << "undo puts back C's values";
  }
}

TEST_F(CompareTest, ComparisonsAndSnapshotsAreChecked) {
  std::string error;
  EXPECT_FALSE(hunt.CheckThan("later", &error));
  EXPECT_EQ(error, "no snapshot named later");
  ASSERT_TRUE(hunt.SetRange(kBase, kBase + 7, &error));
  ImageSource wide = ImageSource(kBase - 4, Bytes(12, 0));
  ASSERT_EQ(hunt.First(wide, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_FALSE(hunt.CheckThan("mid", &error)) << "mid holds 4 bytes, the hunt 8";
  EXPECT_EQ(error, "snapshot mid covers $80010000-$80010003, not the hunt's range $80010000-$80010007");
  ASSERT_EQ(hunt.Snap(wide, "mid"), ReadOutcome::kFinished);
  EXPECT_TRUE(hunt.CheckThan("mid", &error)) << "a snapshot of the same name is replaced";
  EXPECT_EQ(hunt.snapshots().size(), 1u);
  EXPECT_TRUE(hunt.DropSnapshot("mid"));
  EXPECT_FALSE(hunt.DropSnapshot("mid"));

  for (const char* bad : {"", "first", "last", "a b", "x/y", "123456789012345678901234567890123"}) {
    EXPECT_FALSE(Hunt::CheckSnapshotName(bad, &error)) << bad;
  }
  EXPECT_TRUE(Hunt::CheckSnapshotName("level-2.start_A", &error));

  // A picture that does not cover the range reads as a fault; the hunt stays.
  ImageSource small = ImageSource(kBase, Bytes(4, 0));
  EXPECT_FALSE(small.Covers(kBase, 8, &error));
  EXPECT_EQ(error, "the dump holds $80010000-$80010003, not all of $80010000-$80010007");
  EXPECT_EQ(hunt.Next(small, F(HuntOp::kChanged)), ReadOutcome::kFailed);
  EXPECT_EQ(hunt.Snap(small, "x"), ReadOutcome::kFailed);
  EXPECT_EQ(hunt.Snap(small, "x").error, error) << "the picture's reason comes through";
  EXPECT_TRUE(hunt.snapshots().empty());
  EXPECT_EQ(hunt.count(), 8u);
  ASSERT_TRUE(hunt.Undo());
  EXPECT_FALSE(hunt.CheckThan("first", &error)) << "no hunt";
}

// A snapshot of the whole of RAM, over the link: one read of the range at
// the first scan's cost, and its memory the range's size and a few bytes.
TEST_F(HuntTest, ASnapshotIsOneReadOfTheRangeAndItsSizeInMemory) {
  std::string error;
  ASSERT_TRUE(hunt.SetRange(Hunt::kDefaultStart, Hunt::kDefaultEnd, &error));
  LinkSource source(link);
  trace.Clear();
  ASSERT_EQ(hunt.Snap(source, "before"), ReadOutcome::kFinished);
  const size_t snap_accesses = trace.entries().size();
  EXPECT_EQ(hunt.snapshot_bytes() - (2u << 20), sizeof(HuntSnapshot) + hunt.snapshots()[0].name.capacity());
  trace.Clear();
  ASSERT_EQ(hunt.First(link, HuntType::kU16, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(trace.entries().size(), snap_accesses);
  EXPECT_LT(hunt.snapshot_bytes(), 2 * (2u << 20) + 256u) << "the first scan's picture and the snapshot";
  Ram(0x80100000)[0] = 0x42;
  ASSERT_EQ(hunt.Next(link, F(HuntOp::kChanged, 0, 0, "before")), ReadOutcome::kFinished);
  ASSERT_EQ(hunt.count(), 1u);
  EXPECT_EQ(hunt.AddressAt(0), 0x80100000u);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

ScanType Scan(std::vector<std::string> words) {
  ScanType t;
  std::string error;
  EXPECT_TRUE(ParseScanType(words, &t, &error)) << error;
  return t;
}

struct TypedHuntTest : ::testing::Test {
  void Range(uint32_t len) {
    std::string error;
    ASSERT_TRUE(hunt.SetRange(kBase, kBase + len - 1, &error)) << error;
  }
  Offsets Candidates() const {
    Offsets out;
    for (uint64_t r = 0; r < hunt.count(); ++r) out.push_back(hunt.AddressAt(r) - kBase);
    return out;
  }
  Hunt hunt;
};

// Fixed point: values compare as the numbers they stand for, negative ones
// below positive ones, and the list shows them as decimals.
TEST_F(TypedHuntTest, FixedPointComparesAsNumbers) {
  Range(8);
  ImageSource a(kBase, {0x00, 0x18, 0x00, 0xE8, 0xFF, 0x7F, 0x00, 0x80});  // 1.5 -1.5 max min
  const ScanType fx = Scan({"fxs4.12"});
  int64_t zero = 0;
  std::string error;
  ASSERT_TRUE(ParseNumber("-1.5", fx.number, false, &zero, &error));
  ASSERT_EQ(hunt.First(a, fx, F(HuntOp::kGreater, zero)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 4})) << "1.5 and the largest";
  EXPECT_EQ(FormatScanValue(hunt.scan_type(), hunt.PreviousBytesAt(1)), "7.9998");
  ImageSource b(kBase, {0x01, 0x18, 0x00, 0xE8, 0x00, 0x80, 0x00, 0x80});
  ASSERT_EQ(hunt.Next(b, F(HuntOp::kIncreasedBy, 1)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 4})) << "a step up, the largest wrapping to the smallest";
  ASSERT_EQ(hunt.Next(b, F(HuntOp::kLess, 0, 0)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{4}));
  EXPECT_EQ(FormatScanValue(hunt.scan_type(), hunt.PreviousBytesAt(0)), "-8");
  EXPECT_EQ(FormatScanValue(hunt.scan_type(), hunt.FirstBytesAt(0)), "7.9998");
}

// Byte arrays and text: the first scan finds every match at any address,
// the next keeps those that still match, or whose bytes changed.
TEST_F(TypedHuntTest, BytesAndTextFindEveryMatchAndNarrowByMatchOrChange) {
  Range(12);
  const std::string ram = "hp1 HP2 xHP3";
  ImageSource a(kBase, std::vector<uchar>(ram.begin(), ram.end()));
  ASSERT_EQ(hunt.First(a, Scan({"text", "hp?"}), F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 4, 9}));
  std::string later = "hp1 HQ2 xHP4";
  ImageSource b(kBase, std::vector<uchar>(later.begin(), later.end()));
  HuntFilter still(HuntOp::kEqual);
  ASSERT_EQ(hunt.Next(b, still), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 9}));
  ASSERT_EQ(hunt.Next(b, F(HuntOp::kChanged, 0, 0, "first")), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{9}));
  EXPECT_EQ(FormatScanValue(hunt.scan_type(), hunt.PreviousBytesAt(0)), "\"HP4\"");

  ImageSource c(kBase, {0x12, 0x00, 0x34, 0x12, 0x55, 0x34, 0, 0, 0, 0, 0x12, 0x34});
  ASSERT_EQ(hunt.First(c, Scan({"bytes", "12??34"}), F(HuntOp::kEqual)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0, 3})) << "the pattern runs past the range's end at 10";

  EXPECT_FALSE(ScanOpAllowed(Scan({"bytes", "12"}), HuntOp::kGreater, true));
  EXPECT_FALSE(ScanOpAllowed(Scan({"bytes", "12"}), HuntOp::kIncreased, false));
  EXPECT_TRUE(ScanOpAllowed(Scan({"bytes", "12"}), HuntOp::kUnchanged, false));
  EXPECT_TRUE(ScanOpAllowed(Scan({"fxs4.12"}), HuntOp::kIncreased, false));
}

// A record of lives, x and a flag: the group is found where all its valued
// members hold, aligned as its first member; when the member left free
// moves, the group still matches, and a next scan for a change keeps it.
TEST_F(TypedHuntTest, AGroupIsFoundWhereItsMembersHoldAndFollowedAsOneMoves) {
  Range(64);
  std::vector<uchar> ram(64, 0);
  auto record = [&ram](size_t at, uint16_t lives, uint16_t hp, uint8_t x) {
    ram[at] = static_cast<uchar>(lives);
    ram[at + 1] = static_cast<uchar>(lives >> 8);
    ram[at + 4] = static_cast<uchar>(hp);
    ram[at + 5] = static_cast<uchar>(hp >> 8);
    ram[at + 8] = x;
  };
  record(0x04, 3, 100, 10);  // the player
  record(0x11, 3, 100, 10);  // odd: not aligned as the u16 it starts with
  record(0x20, 3, 99, 10);   // hp differs
  record(0x30, 3, 100, 50);  // a second match
  const ScanType group = Scan({"group", "u16:3", "+4", "u16:100", "+8", "u8:*"});
  ImageSource a(kBase, ram);
  ASSERT_EQ(hunt.First(a, group, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0x04, 0x30}));
  EXPECT_EQ(FormatScanValue(group, hunt.PreviousBytesAt(0)), "3 100 10");

  ram[0x04 + 8] = 11;  // the player steps right
  ImageSource b(kBase, ram);
  ASSERT_EQ(hunt.Next(b, HuntFilter(HuntOp::kEqual)), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0x04, 0x30}));
  ASSERT_EQ(hunt.Next(b, HuntFilter(HuntOp::kChanged, 0, 0, "first")), ReadOutcome::kFinished);
  EXPECT_EQ(Candidates(), (Offsets{0x04}));
  EXPECT_EQ(FormatScanValue(group, hunt.FirstBytesAt(0)), "3 100 10");
  EXPECT_EQ(FormatScanValue(group, hunt.PreviousBytesAt(0)), "3 100 11");
  ram[0x04 + 4] = 90;  // hit: the group no longer holds
  ImageSource c(kBase, ram);
  ASSERT_EQ(hunt.Next(c, HuntFilter(HuntOp::kEqual)), ReadOutcome::kFinished);
  EXPECT_EQ(hunt.count(), 0u);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// The first scan's verdicts for every type and test against the same test
// made slot by slot: values of every sign and size, a slot count that is not
// a whole number of 64-bit words, a range that starts off the alignment.
TEST(FirstScanVerdicts, EveryTypeAndTestAgreesWithTheFilterSlotBySlot) {
  Bytes image(1000);
  uint32_t x = 7;
  for (uint8_t& b : image) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>((x >> 16) % 5 == 0 ? 0x80 : x >> 24);  // 0x80: each type's sign bit
  }
  const uint32_t start = kBase + 1;
  const HuntOp ops[] = {HuntOp::kEqual, HuntOp::kNotEqual, HuntOp::kLess, HuntOp::kGreater,
                        HuntOp::kBetween, HuntOp::kUnknown};
  for (HuntType type : kValueTypes) {
    // A value the image holds, and values just outside the type's range.
    for (const int64_t pivot : {DecodeNumber(image.data() + 17, type), TypeMax(type) + 1, TypeMin(type) - 1})
    for (HuntOp op : ops) {
      for (uint32_t align : {1u, 0u}) {
        const HuntFilter filter = F(op, pivot, op == HuntOp::kBetween ? TypeMin(type) / 3 : 0);
        Hunt hunt;
        std::string error;
        ASSERT_TRUE(hunt.SetRange(start, start + 900 - 1, &error)) << error;
        ASSERT_TRUE(hunt.SetAlign(align, &error)) << error;
        ImageSource source(start, Bytes(image.begin(), image.begin() + 900));
        ASSERT_EQ(hunt.First(source, type, filter), ReadOutcome::kFinished);
        const uint32_t step = align != 0 ? align : static_cast<uint32_t>(TypeSize(type));
        Offsets want;
        for (uint32_t adr = (start + step - 1) / step * step; adr + TypeSize(type) <= start + 900; adr += step) {
          if (HuntFilterPasses(type, filter, DecodeNumber(image.data() + (adr - start), type), 0))
            want.push_back(adr - start);
        }
        Offsets got;
        for (uint64_t r = 0; r < hunt.count(); ++r) got.push_back(hunt.AddressAt(r) - start);
        EXPECT_EQ(got, want) << TypeName(type) << " " << HuntOpName(op) << " " << pivot << " align " << align;
      }
    }
  }
}

// The first scan's picture is kept as it was however the next scans move
// on: compared with straight after the scan, after a next scan has changed
// the last picture, after its undo, and in a session saved before any next
// scan.
TEST(FirstScanPicture, StaysAsTheFirstScanSawIt) {
  Hunt hunt;
  std::string error;
  ASSERT_TRUE(hunt.SetRange(kBase, kBase + 3, &error)) << error;
  ImageSource a(kBase, Bytes{1, 2, 3, 4}), b(kBase, Bytes{1, 5, 3, 6}), c(kBase, Bytes{9, 5, 3, 4});
  ASSERT_EQ(hunt.First(a, HuntType::kU8, F(HuntOp::kUnknown)), ReadOutcome::kFinished);
  HuntSession session;
  const std::string saved = FormatSession(hunt, session, 10);
  // Straight after the first scan the first picture is the last one.
  ASSERT_EQ(hunt.Next(b, F(HuntOp::kChanged, 0, 0, "first")), ReadOutcome::kFinished);
  EXPECT_EQ(hunt.count(), 2u);
  for (uint64_t r = 0; r < hunt.count(); ++r)
    EXPECT_EQ(hunt.FirstAt(r), (Bytes{1, 2, 3, 4}[hunt.AddressAt(r) - kBase]));
  ASSERT_TRUE(hunt.Undo());
  ASSERT_EQ(hunt.Next(c, F(HuntOp::kUnchanged, 0, 0, "first")), ReadOutcome::kFinished);
  EXPECT_EQ((Offsets{static_cast<uint32_t>(hunt.AddressAt(0) - kBase), static_cast<uint32_t>(hunt.AddressAt(1) - kBase)}),
            (Offsets{2, 3}));
  // A session saved before any next scan carries the first picture too.
  Hunt loaded;
  HuntSession loaded_session;
  ASSERT_TRUE(ParseSession(saved, &loaded, &loaded_session, &error)) << error;
  ASSERT_EQ(loaded.Next(c, F(HuntOp::kChanged, 0, 0, "first")), ReadOutcome::kFinished);
  ASSERT_EQ(loaded.count(), 2u);
  EXPECT_EQ(loaded.FirstAt(0), 1);
  EXPECT_EQ(loaded.FirstAt(1), 2);
}

}  // namespace
}  // namespace memkite
