// SPDX-License-Identifier: MIT
// The recent values of watched entries, for the pictures of how a value
// moved: a timer climbs in steps, a health bar falls and refills, a position
// wanders.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "watch/watch_list.h"

namespace memkite {

// A minute at the watch list's ten reads a second.
inline constexpr int kHistorySamples = 600;
inline constexpr uint64_t kHistoryPeriodUs = 100'000;

// The last kHistorySamples reads of one value, oldest first. A read that
// failed is kept as a gap, so that the time between samples stays even.
// A fixed ring: adding never allocates.
class ValueHistory {
 public:
  void Add(int64_t value);
  void AddGap();
  void Clear() { start_ = size_ = 0; }
  // Samples held, 0 to kHistorySamples.
  int size() const { return size_; }
  // Sample i (0 the oldest held): true with *value, or false for a gap.
  // REQUIRES: 0 <= i < size().
  bool At(int i, int64_t* value) const;
  // The smallest and the largest value of the last n samples (all of them
  // when n >= size()). False when those are all gaps or there are none.
  bool Range(int n, int64_t* lo, int64_t* hi) const;

 private:
  static constexpr int64_t kGap = INT64_MIN;  // no value of any type
  std::array<int64_t, kHistorySamples> ring_{};
  int start_ = 0;
  int size_ = 0;
};

// Which history an entry's values go to: the same address and type (or the
// same pointer chain and type) share one, so that a renamed, locked or moved
// entry keeps its picture, and a type change starts a new one.
std::string HistoryKey(const WatchEntry& entry);

// The histories of the entries of a watch list.
class WatchHistories {
 public:
  // The entry's history, new and empty the first time.
  ValueHistory& For(const WatchEntry& entry) { return by_key_[HistoryKey(entry)].history; }
  // Adds the entry's value read at `now_us` (`known` false: the read failed,
  // a gap), unless its history took a sample less than half a period ago:
  // the watch list and the panel may both read it, and a minute stays a
  // minute.
  void Record(const WatchEntry& entry, uint64_t now_us, bool known, uint32_t bits);
  // The entry's history, or nullptr when nothing was recorded for it.
  const ValueHistory* Find(const WatchEntry& entry) const;
  // Drops the histories no entry of `entries` uses (after a delete or a load).
  void Prune(const std::vector<WatchEntry>& entries);
  size_t size() const { return by_key_.size(); }

 private:
  struct Timed {
    ValueHistory history;
    uint64_t last_us = 0;
    bool any = false;
  };
  std::map<std::string, Timed> by_key_;
};

}  // namespace memkite
