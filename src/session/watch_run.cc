// SPDX-License-Identifier: MIT
#include "session/watch_run.h"

#include "platform/number_text.h"
#include "watch/watch_io.h"

namespace memkite {

// The entry is changed through a reference into the list, so `i` must be in range: nothing here
// checks it.
bool LockWatchEntry(Session& s, size_t i, uint32_t bits, Link* write_now, std::string* message) {
  WatchEntry& e = s.watch()[i];
  e.locked = true;
  e.value = bits;
  s.watch_unsaved() = true;
  if (write_now != nullptr) WriteValue(*write_now, e.address, e.type, bits);
  *message = "locked " + DollarHex8(e.address) + " at " + FormatDecimal(bits, e.type);
  return true;
}

size_t WatchEntryFor(Session& s, uint32_t address, WatchType type) {
  WatchList& list = s.watch();
  for (size_t i = 0; i < list.size(); ++i) {
    // Both must match: $80100028 as kU16 and as kU8 are two entries. With duplicates, the lowest
    // index wins.
    if (list[i].address == address && list[i].type == type) return i;
  }
  WatchEntry e;
  e.address = address;
  e.type = type;
  s.watch_unsaved() = true;
  return list.Add(e);
}

bool UnlockWatchEntry(Session& s, size_t i, std::string* message) {
  WatchEntry& e = s.watch()[i];
  if (!e.locked) {
    *message = DollarHex8(e.address) + " is not locked";
    return false;
  }
  // Only the flag is cleared; a value of 300 stays for the next lock.
  e.locked = false;
  s.watch_unsaved() = true;
  *message = "unlocked " + DollarHex8(e.address);
  return true;
}

int UnlockWatchAddress(Session& s, uint32_t address) {
  // Matches the entry's own address, not the bytes it covers: a kU16 at $80100028 is not found by
  // $8010002A.
  const int n = s.watch().Unlock(address);
  if (n > 0) s.watch_unsaved() = true;
  return n;
}

bool SetLockRate(Session& s, std::string_view text, std::string* message) {
  uint64_t rate = 0;
  // SetRate runs only once the text has parsed, so refused text leaves the rate alone.
  if (!ParseDecimalText(text, LockClock::kMaxRate, &rate) || !s.locks().SetRate(static_cast<int>(rate))) {
    *message = "the rate " + Quoted(text) + " is not a number from 1 to " + std::to_string(LockClock::kMaxRate) +
               " (a second)";
    return false;
  }
  // Read back from the clock, so "0050" is reported as 50.
  const int now = s.locks().rate();
  *message = "locks written " + (now == 1 ? std::string("once") : std::to_string(now) + " times") + " a second";
  return true;
}

std::vector<size_t> ImportCodes(Session& s, CodeImport got) {
  s.watch().LockAll(got.entries);
  if (!got.entries.empty()) s.watch_unsaved() = true;
  std::vector<size_t> added;
  // `got` is this function's own copy, so its cheats can be moved out.
  for (Cheat& c : got.cheats) added.push_back(s.cheats().Add(std::move(c)));
  return added;
}

}  // namespace memkite
