// SPDX-License-Identifier: MIT
#include "watch/value_history.h"

#include <set>

#include "platform/number_text.h"
#include "memory/pointer_chain.h"

namespace memkite {

void ValueHistory::Add(int64_t value) {
  // Once the ring is full this is the oldest sample's slot: with start_ 0 and size_ 600, slot 0 is
  // overwritten and start_ becomes 1.
  const int at = (start_ + size_) % kHistorySamples;
  ring_[at] = value;
  if (size_ < kHistorySamples) {
    ++size_;
  } else {
    start_ = (start_ + 1) % kHistorySamples;
  }
}

void ValueHistory::AddGap() { Add(kGap); }

bool ValueHistory::At(int i, int64_t* value) const {
  const int64_t v = ring_[(start_ + i) % kHistorySamples];
  if (v == kGap) return false;
  *value = v;
  return true;
}

bool ValueHistory::Range(int n, int64_t* lo, int64_t* hi) const {
  bool any = false;
  // Size 10 and n 3 start at sample 7.
  for (int i = n >= size_ ? 0 : size_ - n; i < size_; ++i) {
    int64_t v;
    if (!At(i, &v)) continue;
    // The first value that is no gap sets both bounds, so the caller need not initialise them;
    // with no such value they stay untouched.
    if (!any || v < *lo) *lo = v;
    if (!any || v > *hi) *hi = v;
    any = true;
  }
  return any;
}

std::string HistoryKey(const WatchEntry& entry) {
  // A chain is keyed by its own text, not by where it leads, so the history goes on when the
  // pointer moves.
  const std::string where = entry.chain.empty() ? DollarHex8(entry.address) : FormatChain(entry.chain, true);
  return where + " " + TypeName(entry.type);
}

const ValueHistory* WatchHistories::Find(const WatchEntry& entry) const {
  const auto it = by_key_.find(HistoryKey(entry));
  return it == by_key_.end() ? nullptr : &it->second.history;
}

void WatchHistories::Record(const WatchEntry& entry, uint64_t now_us, bool known, uint32_t bits) {
  Timed& t = by_key_[HistoryKey(entry)];
  // A read 49,999 us after the last one kept is dropped, one at 50,000 is kept. `any` lets the
  // first through whatever the clock says.
  if (t.any && now_us < t.last_us + kHistoryPeriodUs / 2) return;
  t.any = true;
  t.last_us = now_us;
  if (!known) {
    t.history.AddGap();
    return;
  }
  // The round trip through bytes gives the raw bits their type's sign: 0xFE as s8 becomes -2.
  uint8_t bytes[4];
  EncodeValue(bits, entry.type, bytes);
  t.history.Add(DecodeNumber(bytes, entry.type));
}

void WatchHistories::Prune(const std::vector<WatchEntry>& entries) {
  std::set<std::string> used;
  for (const WatchEntry& e : entries) used.insert(HistoryKey(e));
  for (auto it = by_key_.begin(); it != by_key_.end();) {
    // erase returns the next iterator, as the erased one can't be advanced. Pointers from Find to
    // a dropped history dangle afterwards.
    it = used.count(it->first) != 0 ? std::next(it) : by_key_.erase(it);
  }
}

}  // namespace memkite
