// SPDX-License-Identifier: MIT
// Following values over time: the same watch entries read again and again at
// a steady period, for a line per change (watch --every) and for a wait on a
// condition (until). Each round is the watch list's own read (ReadValues: one
// read command of each entry's bytes, then one resume), so a round costs the
// same port accesses as reading the entries once.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "hunt/hunt.h"
#include "watch/watch_list.h"

namespace memkite {

// The shortest period between two rounds, and the longest.
inline constexpr uint64_t kMinFollowPeriodMs = 1;
inline constexpr uint64_t kMaxFollowPeriodMs = 3600 * 1000;

struct FollowTiming {
  uint64_t period_us = 100000;  // from the start of one round to the next; >= 1000
  uint64_t duration_us = 0;     // no round starts this long after the first (0: no end)
};

// One round's readings.
struct FollowRound {
  // Milliseconds from the first round's start to this round's start: 0 for
  // the first, strictly increasing. A round that came too late (the link was
  // slow) is not made up: the next starts on the period's grid after it.
  uint64_t time_ms = 0;
  std::span<const uint32_t> values;     // each entry's bits
  std::span<const uint32_t> addresses;  // where each was read, or kChainLost
};

enum class FollowEnd {
  kStopped,      // the round callback returned false
  kTimeUp,       // the duration ran out
  kInterrupted,  // a wait returned false
};

// Reads `entries` every period until `round` returns false, the duration
// runs out or `wait` returns false. wait(until_us) waits until the clock
// reads `until_us` (doing what else must go on meanwhile, such as the locks)
// and returns false when the wait was interrupted. The link's own errors
// (exceptions from its waits) pass through. REQUIRES: !entries.empty().
FollowEnd FollowValues(Link& link, Clock& clock, const std::vector<WatchEntry>& entries,
                       const FollowTiming& timing, const std::function<bool(uint64_t)>& wait,
                       const std::function<bool(const FollowRound&)>& round);

// The changes of the rounds as lines of tab-separated text that plotting
// tools read: "time_ms<TAB>address<TAB>value" (the address as 8 hex digits,
// the value in decimal as its type reads it). The first round gives a line
// for every entry; later ones for each entry whose value or address changed.
// An entry whose pointer chain leads nowhere gives no line until it leads
// somewhere again.
class ChangeLines {
 public:
  explicit ChangeLines(const std::vector<WatchEntry>& entries) : entries_(entries) {}
  std::string Lines(const FollowRound& round);

 private:
  const std::vector<WatchEntry>& entries_;
  std::vector<uint32_t> values_, addresses_;
};

// The value an entry's bits stand for, the signed types' below zero.
int64_t ValueNumber(uint32_t bits, WatchType type);

// A wait for one value to pass a filter, read every `timing.period_us` for at
// most `timing.duration_us` (0: no limit). The operations that compare two
// readings (changed, increased, increased-by N ...) compare against the
// first reading.
struct UntilResult {
  FollowEnd end = FollowEnd::kTimeUp;  // kStopped: the value passed
  uint64_t time_ms = 0;                // of the last reading
  uint32_t bits = 0;                   // the last reading
  uint32_t address = 0;                // where it was read (kChainLost: nowhere)
};
UntilResult WaitForValue(Link& link, Clock& clock, const WatchEntry& entry,
                         const HuntFilter& filter, const FollowTiming& timing,
                         const std::function<bool(uint64_t)>& wait);

}  // namespace memkite
