// SPDX-License-Identifier: MIT
// The watch list's console accesses: reading entries' values, writing a value
// and holding the locks. Each value is one small command of exactly its
// bytes, so nothing else in RAM is touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/link.h"
#include "watch/watch_list.h"

namespace memkite {

// Writes `bits` as `type` at `address`: one write command of the value's 1, 2
// or 4 bytes, then the resume command when link.resume() is 1.
void WriteValue(Link& link, uint32_t address, WatchType type, uint32_t bits);

// The address an entry stands for now: its own, or where its pointer chain
// leads (one read command of 4 bytes for each word of the chain, leaving the
// console halted). Returns false for a chain that leads outside RAM.
bool ResolveEntry(Link& link, const WatchEntry& entry, uint32_t* address);

// Reads the values of entries [first, first + count) into out[0..count-1]:
// one read command of exactly each entry's bytes (after its chain's words),
// then one resume command when link.resume() is 1. at[i], when `at` is given,
// gets the address read, or kChainLost for an entry whose chain leads outside
// RAM (its value is then 0 and nothing is read there).
// REQUIRES: first + count <= entries.size().
inline constexpr uint32_t kChainLost = 0xFFFFFFFFu;
void ReadValues(Link& link, const std::vector<WatchEntry>& entries, size_t first, size_t count,
                uint32_t* out, uint32_t* at = nullptr);

// Writes the value of every locked entry: one write command each, then one
// resume command after the last when link.resume() is 1 (so the console runs
// between the rounds, and stays frozen when it is frozen). An entry with a
// chain is written where the chain leads now, and not at all when it leads
// outside RAM. Returns the number of locks written; with none locked, sends
// nothing.
int WriteLocks(Link& link, const WatchList& list);

// When the locks are due: a steady rate, set in writes a second.
class LockClock {
 public:
  static constexpr int kDefaultRate = 20;
  static constexpr int kMaxRate = 1000;

  // Sets the rate; values outside 1..kMaxRate are refused (false).
  bool SetRate(int per_second);
  int rate() const { return rate_; }
  uint64_t period_micros() const { return 1000000u / static_cast<uint64_t>(rate_); }
  // True when a round is due at `now`, and books the next one a period after
  // the one just due, so the rate holds steady; a round missed by more than a
  // period (the program was busy) is not made up.
  bool Due(uint64_t now);
  // The time of the next round.
  uint64_t next() const { return next_; }

 private:
  int rate_ = kDefaultRate;
  uint64_t next_ = 0;
};

}  // namespace memkite
