// SPDX-License-Identifier: MIT
// Naming the hunt's candidates wherever an address goes: "@N" is the N-th
// candidate as `list` shows them (counted from 1), "@N..M" the N-th to the
// M-th, "@all" every candidate. A plain address is hex, with or without "$"
// or "0x". Every front end reads its address words here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hunt/hunt.h"

namespace memkite {

// The most candidates "@all" names at once: for a command that writes each
// one once (set, write), and for one that keeps costing link time while it
// stands (lock, watch: a command per candidate at every round).
inline constexpr uint64_t kMaxAllOnce = 4096;
inline constexpr uint64_t kMaxAllHeld = 64;

// What an address word names.
struct AddressTargets {
  std::vector<uint32_t> addresses;  // in rank order for candidates
  std::vector<uint64_t> ranks;      // the candidates' ranks (from 0); empty for an address
  bool candidates() const { return !ranks.empty(); }
};

// Whether `word` is meant as a candidate ("@..."), right or wrong.
inline bool IsCandidateWord(std::string_view word) { return !word.empty() && word[0] == '@'; }

// Resolves `word`: a hex address, "@N", "@N..M" or "@all" against `hunt`,
// "@all" and "@N..M" naming at most `max_all` candidates. On success returns
// true with *out set. On failure returns false with a message in *error and
// *out untouched: no hunt under way, N past the candidates, a range the wrong
// way round, too many at once, not a number.
bool ResolveAddressWord(std::string_view word, const Hunt& hunt, uint64_t max_all,
                        AddressTargets* out, std::string* error);

// One address from `word` for a slot that takes one (a start, a dump's
// address): a hex address, or a candidate word that names exactly one. `what`
// names the slot in messages ("the address", "the start").
// On success returns true with *out set; on failure false with *error.
bool ResolveOneAddress(std::string_view word, const Hunt& hunt, const char* what, uint32_t* out,
                       std::string* error);

}  // namespace memkite
