// SPDX-License-Identifier: MIT
// Watch entries as PlayStation cheat codes, and back. Two code types:
//
//   30AAAAAA 00VV   writes the byte VV at $80AAAAAA
//   80AAAAAA VVVV   writes the 16-bit value VVVV at $80AAAAAA (AAAAAA even)
//
// The address is the RAM address's low 24 bits, so only $80000000-$801FFFFF
// can be written. A 32-bit value becomes two 16-bit codes, the low half at
// the address and the high half two bytes above. Codes are written in upper
// case and read in either case.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "watch/watch_list.h"

namespace memkite {

// The codes that write `bits` as `type` at `address`, one line each without a
// line break ("80100028 012C"). On success returns true and appends them to
// *codes; on failure (an address outside RAM, an odd address for 16 or 32
// bits) returns false with the reason in *error and appends nothing.
bool ValueToCodes(uint32_t address, WatchType type, uint32_t bits, std::vector<std::string>* codes,
                  std::string* error);

// The codes for a list: for every entry (or only the locked ones), its lock
// value when locked, else its value now, values_now[i] for entry i (REQUIRES:
// values_now.size() == entries.size() when any unlocked entry is exported).
// With `titles`, an entry's name stands on its own line before its codes and
// a blank line between entries: the plain cheat list (cheat_file.h). On success returns true with the text (a line break
// after every line) in *text; when any entry cannot be a code returns false
// with "NAME ($ADDRESS): reason" in *error and *text unchanged: nothing half
// exported.
bool ExportCodes(const std::vector<WatchEntry>& entries, bool locked_only,
                 const std::vector<uint32_t>& values_now, bool titles, std::string* text,
                 std::string* error);

// What an import found.
struct CodeImport {
  std::vector<WatchEntry> entries;  // one locked entry a code, in file order
  std::vector<std::string> skipped; // "line N: ..." for lines of other code types
  std::vector<int> skipped_lines;   // their line numbers, from 1
};

// Reads a list of codes: one code a line, "#" comments and blank lines
// skipped; a line that is text and no code names the codes after it up to the
// next blank line (a title). A sectioned or key-value cheat list (see
// cheat_file.h) is read in its own format: its cheats' names name their codes,
// its keys are neither names nor codes, and a code with '?' digits is skipped.
// Codes of the two types become locked entries (u8 and u16); codes of other
// types are listed in skipped and left out. On success returns true with
// *out filled; when a code of the two types cannot be taken (an address
// outside RAM, an odd address, a byte code whose value is over 00FF) returns
// false with "line N: reason" in *error and *out unchanged: nothing of the
// file is applied.
bool ParseCodes(std::string_view text, CodeImport* out, std::string* error);

}  // namespace memkite
