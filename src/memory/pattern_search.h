// SPDX-License-Identifier: MIT
// The memory search: a byte pattern and the walks that look for it in a
// range of console memory. Two front ends stand on it: the search dialog and
// search next of the screen (first match, a key stops the walk) and the
// command mode's search (every match).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "memory/range_reader.h"

namespace memkite {

inline constexpr size_t kMaxPatternBytes = 64;

// A text pattern (letters match in either case) or a hex pattern whose pairs
// may be wildcards.
struct BytePattern {
  std::vector<uchar> bytes;  // text: upper-cased; hex: the byte of each pair
  std::vector<bool> wild;    // pair k matches any byte
  bool text = false;
  // Left empty by ParseBytePattern; the search dialog's patterns fill them.
  // mask[k]: the bits of byte k compared (F0 for a lone last hex digit, whose
  // low digit is free; empty: all FF). none[k]: byte k fits no console byte
  // (a pair holding a character that is no hex digit; empty: no such byte).
  std::vector<uchar> mask;
  std::vector<bool> none;

  size_t size() const { return bytes.size(); }
  // True when some byte fits no console byte: nothing can match.
  bool FitsNothing() const;
  // Whether console byte `b` fits byte k (a wildcard fits any).
  bool Fits(size_t k, uchar b) const;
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

// --- The walks for the first match ------------------------------------------

// What the front end hears of a walk, and how it stops one.
struct WalkHooks {
  // Asked before each step (the byte walk: each start address; the block
  // walk: each page): true ends the walk there (the screen: a key was typed,
  // and its first byte taken). Null: never.
  std::function<bool()> stop;
  // The start address about to be compared (byte walk) or the address of the
  // page about to be read (block walk). Null: not told.
  std::function<void(uint32_t adr)> at;
  // The start address the walk ended at (WalkResult::end), told at its end,
  // before the block walk's resume command. Null: not told.
  std::function<void(uint32_t adr)> ended;
};

// Where a walk for the first match ended.
struct WalkResult {
  bool found = false;
  uint32_t match = 0;       // the match; 0 when none
  bool stopped = false;     // hooks.stop ended the walk
  uint32_t stopped_at = 0;  // then: the first start address not compared yet
  uint32_t end = 0;         // the start address the walk ended at: the match, else send
};

// The byte walk: the start addresses sstart..send (signed order, inclusive;
// a start after the end walks nothing, and `end` is then 0) one at a time,
// until the first match. Every compared byte is fetched by a read command of
// its own; once the first byte of a start fits, all pattern bytes are read,
// also after a misfit; a wildcard's byte is fetched twice and compared with
// itself (under its mask). An empty pattern compares nothing but steps
// through the range all the same. When hooks.stop ends the walk, the pattern
// is still compared once, at send.
WalkResult ByteWalk(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                    const WalkHooks& hooks);

// The block walk: the byte walk's outcome (the first match, or none; a stop
// with one compare at send), from read commands of up to link.read_size() bytes
// from sstart on, through the last byte a start at send compares, compared
// on the PC. hooks.stop is asked before each page. The console stays halted
// from the first read to the last and gets one resume command at the end
// unless link.resume() is 0. An empty pattern, or one that fits nothing,
// reads nothing: hooks.stop is asked once and the walk ends at send.
WalkResult BlockWalk(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                     const WalkHooks& hooks);

// --- Every match -------------------------------------------------------------

// Calls found(adr) for every start address from sstart to send (signed
// order, inclusive; none when sstart comes after send) where the pattern
// matches, in address order. The bytes compared may lie past send. Reads
// [sstart, send + size - 1] (at most 2^32 bytes) in the block walk's pages,
// with ESC typed while the card is slow left waiting (HoldEscape), halted
// throughout and one resume at the end; `progress` is called before each
// page with the bytes read so far and in all, and returning false cancels
// (kCancelled). Stops at the first page during which the console gave a
// wrong answer (kFailed with kWrongAnswerDuringRead; that page is not
// compared).
ReadOutcome FindPattern(Link& link, const BytePattern& pattern, int32_t sstart, int32_t send,
                        const std::function<void(uint32_t adr)>& found,
                        std::function<bool(uint64_t done, uint64_t total)> progress = {});

}  // namespace memkite
