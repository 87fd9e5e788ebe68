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

#include "cheats/cheat.h"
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
  std::vector<WatchEntry> entries;  // the locks: one locked entry a code, in file order
  std::vector<Cheat> cheats;        // every other cheat, whole and off, in file order
  std::vector<std::string> problems;  // the list's lines not understood (see ReadCheats)
  size_t problem_count = 0;           // all of them, those in `problems` too
};

// Whether a lock holds all the cheat means: every line a plain write, 30
// (00VV) or 80 (at an even address), of 4 value digits, no '?' digits, in
// RAM, held round after round (not applied once), nothing not understood.
bool PlainWrites(const Cheat& cheat);

// Reads a list of codes in any cheat list format (cheat_file.h; in a plain
// list "#" and ";" lines are comments and a text line names the codes after
// it up to the next blank line). A cheat whose lines are all plain writes
// (PlainWrites) becomes locked entries (u8 and u16), named for it; any other
// cheat is never split: it goes whole to `cheats` (off; one without a name
// is called "codes at line N").
CodeImport ParseCodes(std::string_view text);

}  // namespace memkite
