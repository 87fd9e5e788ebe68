// SPDX-License-Identifier: MIT
// A pointer chain: how to find a value whose address the game changes (a new
// level, a restart) through words that point to it. Read the word at `base`,
// add offsets[0]; while offsets remain, read the word there and add the next.
// Written as "[$800a1234]+$10 -> [..]+$4".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace memkite {

struct PointerChain {
  uint32_t base = 0;
  std::vector<uint32_t> offsets;  // one per word read; empty: no chain
  bool empty() const { return offsets.empty(); }
  bool operator==(const PointerChain&) const = default;
};

// Whether a word may point into console main RAM ($80000000-$801fffff, the
// cached view the games use).
bool InRam(uint32_t adr);

// "[$800a1234]+$10 -> [..]+$4"; with `compact`, no blanks and no "$"
// ("[800a1234]+10->[..]+4"), for fields of files split at blanks.
std::string FormatChain(const PointerChain& chain, bool compact = false);
// Takes either form ("$" and blanks optional, hex digits in either case). On
// success returns true with *out set; on failure false with the reason in
// *error.
bool ParseChain(std::string_view text, PointerChain* out, std::string* error);

// The address the chain leads to now, reading the words with `read_word`
// (which returns false when it cannot read). Returns false when a word read
// is not a pointer into RAM, cannot be read, or the chain ends outside RAM:
// the chain is lost.
// REQUIRES: !chain.empty().
bool ResolveChain(const PointerChain& chain, const std::function<bool(uint32_t adr, uint32_t* word)>& read_word,
                  uint32_t* out);

}  // namespace memkite
