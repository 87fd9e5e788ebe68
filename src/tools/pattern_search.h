// SPDX-License-Identifier: MIT
// Finding every occurrence of a byte pattern in a range, from page reads: the
// command mode's search.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "tools/range_reader.h"

namespace memkite {

inline constexpr size_t kMaxPatternBytes = 64;

// A text pattern (letters match in either case) or a hex pattern whose pairs
// may be wildcards.
struct BytePattern {
  std::vector<uchar> bytes;  // text: upper-cased; hex: the byte of each pair
  std::vector<bool> wild;    // hex: pair k matches any byte
  bool text = false;
};

// Parses "text:CHARS" (at least one character) or a hex pattern as the search
// dialog takes it: pairs of hex digits in either case, a pair with '?' in
// either place matching any byte, and '-' standing for a "??" pair.
// On success returns true with *out set. On failure (empty, an odd number of
// digits, a character that is not a digit, '?' or '-', more than
// kMaxPatternBytes bytes) returns false with a message in *error.
bool ParseBytePattern(std::string_view text, BytePattern* out, std::string* error);

// Whether the pattern matches bytes[0..pattern size - 1].
bool PatternMatches(const BytePattern& pattern, const uchar* bytes);

// Calls found(adr) for every start address from sstart to send (signed
// order, inclusive; none when sstart comes after send) where the pattern
// matches, in address order. The bytes compared may lie past send. Reads
// [sstart, send + size - 1] with ReadRange (progress and cancel as there).
ReadOutcome FindPattern(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                        const std::function<void(uint32_t adr)>& found,
                        std::function<bool(uint64_t done, uint64_t total)> progress = {});

}  // namespace memkite
