// SPDX-License-Identifier: MIT
#include "watch/watch_io.h"

#include "link/hold_halted.h"

namespace memkite {

// Four bytes hold the widest type, and only the first TypeSize(type) of them are sent. For 0xBEEF
// as u16 these are EF BE, low byte first.
void WriteValue(Link& link, uint32_t address, WatchType type, uint32_t bits) {
  uchar bytes[4];
  EncodeValue(bits, type, bytes);
  SendRamArea(link, static_cast<int32_t>(address), static_cast<int16_t>(TypeSize(type)), bytes);
}

bool ResolveEntry(Link& link, const WatchEntry& entry, uint32_t* address) {
  if (entry.chain.empty()) {
    *address = entry.address;
    return true;
  }
  return ResolveChain(entry.chain,
                      [&link](uint32_t adr, uint32_t* word) {
                        // A chain word is a pointer, so it is read as 4 bytes whatever the entry's
                        // own type. This callback has no failure of its own to report; a false
                        // result comes from ResolveChain.
                        uchar bytes[4];
                        GetRamArea(link, static_cast<int32_t>(adr), 4, bytes);
                        *word = DecodeValue(bytes, ValueType::kU32);
                        return true;
                      },
                      address);
}

void ReadValues(Link& link, const std::vector<WatchEntry>& entries, size_t first, size_t count,
                uint32_t* out, uint32_t* at) {
  // Without this, an empty range would still send a resume command.
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    const WatchEntry& e = entries[first + i];
    uint32_t address = 0;
    // Zeroed for each entry, so a lost chain decodes to 0 and not to the bytes of the entry before
    // it.
    uchar bytes[4] = {};
    const bool found = ResolveEntry(link, e, &address);
    if (found) {
      GetRamArea(link, static_cast<int32_t>(address), static_cast<int16_t>(TypeSize(e.type)), bytes);
    }
    out[i] = DecodeValue(bytes, e.type);
    if (at != nullptr) at[i] = found ? address : kChainLost;
  }
  // Resuming only after the last read keeps the console halted in between, so the values of one
  // call belong to the same moment.
  if (link.resume() != 0) ResumePSX(link);
}

int WriteLocks(Link& link, const WatchList& list) {
  if (list.LockedCount() == 0) return 0;
  int written = 0;
  int resume = 0;
  {
    // While `hold` lives, the writes below do not send a resume each. The block ends its life
    // before ResumePSX, and `resume` keeps the link's setting for that test.
    HoldHalted hold(link);
    resume = hold.resume();
    for (const WatchEntry& e : list.entries()) {
      if (!e.locked) continue;
      uint32_t address = 0;
      if (!ResolveEntry(link, e, &address)) continue;
      WriteValue(link, address, e.type, e.value);
      ++written;
    }
  }
  // The same bytes as the last write sending it itself. With every lock on
  // a lost chain, the chains' reads were sent, and the console runs on too.
  if (resume != 0) ResumePSX(link);
  return written;
}

bool LockClock::SetRate(int per_second) {
  // Refusing 0 also keeps period_micros from dividing by zero. A refused rate leaves the old one
  // in force.
  if (per_second < 1 || per_second > kMaxRate) return false;
  rate_ = per_second;
  return true;
}

bool LockClock::Due(uint64_t now) {
  if (now < next_) return false;
  const uint64_t period = period_micros();
  next_ += period;
  // At 20 a second the period is 50,000. A call at 50,010 for the round due at 50,000 books
  // 100,000. A call at 1,000,000 would book 150,000, already past, so the next round becomes
  // 1,050,000.
  if (next_ <= now) next_ = now + period;
  return true;
}

}  // namespace memkite
