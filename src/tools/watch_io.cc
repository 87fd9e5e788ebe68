// SPDX-License-Identifier: MIT
#include "tools/watch_io.h"

#include "tools/hold_halted.h"

namespace memkite {

// Carries typed values between watch entries and console memory, and paces the repeated writing of
// the locked ones. Reads go entry by entry and end in one resume command. Lock writes share one
// halt, with the resume setting given back to the link just before the last write. LockClock says
// when the next round is due.
void WriteValue(Link& link, uint32_t address, WatchType type, uint32_t bits) {
  uchar bytes[4];
  EncodeValue(bits, type, bytes);
  SendRamArea(link, static_cast<int32_t>(address), static_cast<int16_t>(TypeSize(type)), bytes);
}

void ReadValues(Link& link, const std::vector<WatchEntry>& entries, size_t first, size_t count,
                uint32_t* out) {
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    const WatchEntry& e = entries[first + i];
    uchar bytes[4] = {};
    GetRamArea(link, static_cast<int32_t>(e.address), static_cast<int16_t>(TypeSize(e.type)), bytes);
    out[i] = DecodeValue(bytes, e.type);
  }
  if (link.resume != 0) ResumePSX(link);
}

int WriteLocks(Link& link, const WatchList& list) {
  const int total = list.LockedCount();
  if (total == 0) return 0;
  int written = 0;
  {
    HoldHalted hold(link);
    for (const WatchEntry& e : list.entries()) {
      if (!e.locked) continue;
      // The last write sends the resume command itself when the console runs.
      if (++written == total) link.resume = hold.resume();
      WriteValue(link, e.address, e.type, e.value);
    }
  }
  return written;
}

bool LockClock::SetRate(int per_second) {
  if (per_second < 1 || per_second > kMaxRate) return false;
  rate_ = per_second;
  return true;
}

bool LockClock::Due(uint64_t now) {
  if (now < next_) return false;
  const uint64_t period = period_micros();
  next_ += period;
  // With a period of 100 and next_ at 100, a call at 130 sets 200 and keeps the beat. A call at
  // 350 finds 200 already past and sets 450, so missed rounds are dropped instead of running in a
  // burst.
  if (next_ <= now) next_ = now + period;
  return true;
}

}  // namespace memkite
