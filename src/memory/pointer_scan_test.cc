// SPDX-License-Identifier: MIT
#include "memory/pointer_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace memkite {

void PrintTo(const PointerChain& chain, std::ostream* os) { *os << FormatChain(chain); }

namespace {

constexpr uint32_t kRam = 0x80000000;

struct Ram {
  std::vector<uchar> bytes = std::vector<uchar>(0x200000, 0);
  void Word(uint32_t adr, uint32_t v) { std::memcpy(bytes.data() + (adr - kRam), &v, 4); }
  ImageSource Image() const { return ImageSource(kRam, bytes); }
};

// A game that keeps a pointer to its level's block, and in the block a
// pointer to the player's record, whose hp is at +4.
TEST(PointerScan, FindsTheChainsAndKeepsOnlyThoseThatStillLeadAfterTheDataMoves) {
  Ram level1;
  level1.Word(0x80010000, 0x80100000);  // the level's block
  level1.Word(0x80100010, 0x80150000);  // its player record
  level1.Word(0x80020000, 0x80150008);  // after the value: no chain
  level1.Word(0x80030000, 0x80150004 - 0x1001);  // too far before it
  level1.Word(0x80040000, 0x80150004 - 0x1000);  // just near enough
  level1.Word(0x80050001, 0x80150000);  // not on a word boundary
  const PointerScanResult found = FindPointerChains(level1.Image(), 0x80150004, {});
  EXPECT_FALSE(found.truncated);
  const std::vector<PointerChain> want = {
      {0x80100010, {0x4}},
      {0x80040000, {0x1000}},
      {0x80010000, {0x10, 0x4}},
  };
  EXPECT_EQ(found.chains, want);

  // The next level: the block and the record move; the old record's pointer
  // is left behind, stale.
  Ram level2 = level1;
  level2.Word(0x80010000, 0x80120000);
  level2.Word(0x80120010, 0x80160000);
  const std::vector<PointerChain> kept = KeepChains(found.chains, level2.Image(), 0x80160004);
  EXPECT_EQ(kept, (std::vector<PointerChain>{{0x80010000, {0x10, 0x4}}}));
  uint32_t at = 0;
  ASSERT_TRUE(ResolveInImage(kept[0], level2.Image(), &at));
  EXPECT_EQ(at, 0x80160004u);

  // Between levels the block pointer is null: the chain leads nowhere.
  Ram loading = level2;
  loading.Word(0x80010000, 0);
  EXPECT_FALSE(ResolveInImage(kept[0], loading.Image(), &at));
  EXPECT_TRUE(KeepChains(kept, loading.Image(), 0x80160004).empty());
}

TEST(PointerScan, DepthOffsetAndTheCapBoundTheScan) {
  Ram ram;
  ram.Word(0x80001000, 0x80002000);
  ram.Word(0x80002000, 0x80003000);
  ram.Word(0x80003000, 0x80004000);  // three words to 0x80004000
  PointerScanOptions one;
  one.depth = 1;
  one.max_offset = 0x10;
  EXPECT_EQ(FindPointerChains(ram.Image(), 0x80004000, one).chains,
            (std::vector<PointerChain>{{0x80003000, {0}}}));
  PointerScanOptions three;
  three.depth = 3;
  three.max_offset = 0x10;
  EXPECT_EQ(FindPointerChains(ram.Image(), 0x80004000, three).chains,
            (std::vector<PointerChain>{{0x80003000, {0}}, {0x80002000, {0, 0}}, {0x80001000, {0, 0, 0}}}));
  PointerScanOptions narrow;
  narrow.max_offset = 0xF;
  EXPECT_TRUE(FindPointerChains(ram.Image(), 0x80004010, narrow).chains.empty());
  for (uint32_t i = 0; i < 10; ++i) ram.Word(0x80100000 + 4 * i, 0x80004000);
  PointerScanOptions capped;
  capped.max_chains = 5;
  const PointerScanResult r = FindPointerChains(ram.Image(), 0x80004000, capped);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.chains.size(), 5u);
}

}  // namespace
}  // namespace memkite
