// SPDX-License-Identifier: MIT
#include "watch/value_history.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

// Copies a history into a vector in index order so that one comparison checks size, order and gaps
// together. A sample for which At returns false comes out as -999, so no test that uses this may
// add -999 as a real value.
std::vector<int64_t> Values(const ValueHistory& h) {
  std::vector<int64_t> out;
  for (int i = 0; i < h.size(); ++i) {
    int64_t v;
    // `v` starts without a value and is read only when At has returned true.
    out.push_back(h.At(i, &v) ? v : -999);
  }
  return out;
}

TEST(ValueHistory, KeepsTheLastMinuteOldestFirstWithGapsInPlace) {
  ValueHistory h;
  EXPECT_EQ(h.size(), 0);
  int64_t lo = 1, hi = 2;
  EXPECT_FALSE(h.Range(10, &lo, &hi));
  h.Add(5);
  h.AddGap();
  h.Add(-3);
  EXPECT_EQ(Values(h), (std::vector<int64_t>{5, -999, -3}));
  // Past the ring's end the oldest go first.
  for (int i = 0; i < kHistorySamples; ++i) h.Add(i);
  ASSERT_EQ(h.size(), kHistorySamples);
  const std::vector<int64_t> v = Values(h);
  // The loop adds kHistorySamples values starting at 0, which pushes out all three earlier
  // samples, the gap among them.
  EXPECT_EQ(v.front(), 0);
  EXPECT_EQ(v.back(), kHistorySamples - 1);
  h.Clear();
  EXPECT_EQ(h.size(), 0);
}

TEST(ValueHistory, RangeOfTheLastSamplesSkipsGaps) {
  ValueHistory h;
  // 4294967295 is the largest u32 and needs more than 32 bits as a signed number, so it shows that
  // samples are kept as int64_t.
  for (int64_t v : {int64_t{100}, int64_t{-7}, int64_t{4294967295}, int64_t{3}}) h.Add(v);
  h.AddGap();
  h.Add(9);
  // From the newest back the samples are 9, gap, 3, 4294967295, -7, 100. A gap uses up one of the
  // n places: n = 2 sees only 9, n = 3 reaches the 3, and n = 5 stops just before the 100. An n
  // beyond the size takes what there is.
  struct Case {
    int n;
    bool any;
    int64_t lo, hi;
  } const cases[] = {
      {1, true, 9, 9}, {2, true, 9, 9}, {3, true, 3, 9}, {5, true, -7, 4294967295}, {100, true, -7, 4294967295},
  };
  for (const Case& c : cases) {
    int64_t lo = 0, hi = 0;
    EXPECT_EQ(h.Range(c.n, &lo, &hi), c.any) << c.n;
    EXPECT_EQ(lo, c.lo) << c.n;
    EXPECT_EQ(hi, c.hi) << c.n;
  }
  ValueHistory gaps;
  gaps.AddGap();
  gaps.AddGap();
  int64_t lo, hi;
  EXPECT_FALSE(gaps.Range(2, &lo, &hi));
}

TEST(WatchHistories, OneHistoryPerAddressAndTypeDroppedWithItsLastEntry) {
  WatchEntry a{.address = 0x80010000, .type = WatchType::kU16, .name = "timer"};
  WatchEntry renamed = a;
  renamed.name = "other";
  renamed.locked = true;
  WatchEntry other_type = a;
  other_type.type = WatchType::kS16;
  WatchEntry chained = a;
  chained.chain = PointerChain{0x800a0000, {0x10}};

  WatchHistories hs;
  EXPECT_EQ(hs.Find(a), nullptr);
  // For makes the history on first use, while Find above only looks and gives null.
  hs.For(a).Add(1);
  EXPECT_EQ(&hs.For(renamed), &hs.For(a)) << "a name or a lock is no new value";
  EXPECT_NE(&hs.For(other_type), &hs.For(a)) << "another type reads another value";
  EXPECT_NE(&hs.For(chained), &hs.For(a)) << "a chain may lead elsewhere";
  ASSERT_NE(hs.Find(a), nullptr);
  EXPECT_EQ(hs.Find(a)->size(), 1);

  // Three histories exist here, as `a` and `renamed` share one. The list passed holds `renamed`
  // and not `a`, yet the shared history stays, because it is matched by what is read and not by
  // the name.
  hs.Prune({renamed, chained});
  EXPECT_EQ(hs.size(), 2u);
  EXPECT_NE(hs.Find(a), nullptr);
  EXPECT_EQ(hs.Find(other_type), nullptr);
  hs.Prune({});
  EXPECT_EQ(hs.size(), 0u);
}

// Two readers of one value (the watch list and the panel) make one sample a
// period; signed types come out below zero.
TEST(WatchHistories, RecordTakesOneSampleAPeriodAsANumber) {
  WatchEntry s16;
  s16.address = 0x80010000;
  s16.type = WatchType::kS16;
  WatchHistories hs;
  // As s16, 0xFFFF is -1 and 0x8000 is -32768. The sample 10 ms after the first is dropped, and
  // the failed read at 100 ms takes its place in the row as a gap.
  hs.Record(s16, 1'000'000, true, 0xFFFF);
  hs.Record(s16, 1'010'000, true, 0x0005);  // the second reader, 10 ms later
  hs.Record(s16, 1'100'000, false, 0);
  hs.Record(s16, 1'200'000, true, 0x8000);
  const ValueHistory* h = hs.Find(s16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Values(*h), (std::vector<int64_t>{-1, -999, -32768}));
}

}  // namespace
}  // namespace memkite
