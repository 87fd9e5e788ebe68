// SPDX-License-Identifier: MIT
// The watch list's locks as the user drives them: one verb each, the same
// for the watch list screen's keys and for the command mode's `lock`,
// `unlock` and `locks`, and the list's `i` and `import` for codes. A lock is kept in the watch list's file, so each
// verb that locks or unlocks marks the list not saved. The front end finds
// the entry or the address and the value (the screen: the value last read;
// the command: the value typed) and shows or prints the outcome.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_codes.h"
#include "link/link.h"
#include "session/session.h"
#include "watch/watch_list.h"

namespace memkite {

// Locks watch entry `i` at `bits`: the lock rounds hold it there from then
// on. With `write_now`, the value is written to the entry's address at once
// too (the lock round writes it otherwise); a wrong answer goes to the
// link's observer. The list is then not saved. Returns true with
// "locked $ADDR at VALUE" in *message. REQUIRES: i < s.watch().size().
bool LockWatchEntry(Session& s, size_t i, uint32_t bits, Link* write_now, std::string* message);

// The entry of `address` and `type` that `lock ADDR` locks: the first one
// of the list, or a new one (not locked, no name) added at its end, the
// list then not saved. Returns its index.
size_t WatchEntryFor(Session& s, uint32_t address, WatchType type);

// Unlocks watch entry `i`, its value kept; the list is then not saved.
// Returns true with "unlocked $ADDR" in *message; false with "$ADDR is not
// locked" when it is not, nothing changed. REQUIRES: i < s.watch().size().
bool UnlockWatchEntry(Session& s, size_t i, std::string* message);

// Unlocks every entry at `address` (Unlock on each that is locked). Returns
// how many were locked.
int UnlockWatchAddress(Session& s, uint32_t address);

// Sets the locks' rate from `text` as typed, a decimal count of writes a
// second from 1 to LockClock::kMaxRate. Returns true with "locks written N
// times a second" ("once a second" for 1) in *message; false with "the rate 'TEXT' is not a number
// from 1 to 1000 (a second)", the rate as it was.
bool SetLockRate(Session& s, std::string_view text, std::string* message);

// Takes in the codes of a list read with ParseCodes: each code of plain
// writes becomes a locked watch entry (LockAll: an entry of that address and
// type is locked in place), the list then not saved when there was one;
// every other cheat goes whole into the cheat list, off, where the cheat
// screen and `cheats` show it (the cheat list then differs from its file).
// Returns the cheat list's indices of the cheats added, in file order.
std::vector<size_t> ImportCodes(Session& s, CodeImport got);

}  // namespace memkite
