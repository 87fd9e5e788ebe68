// SPDX-License-Identifier: MIT
#include "hunt/value_follow.h"

#include <algorithm>

#include "platform/number_text.h"
#include "watch/watch_io.h"

namespace memkite {

// Each pass reads into two buffers shared by all rounds, hands them to `round`, then picks the
// next start from a grid fixed at t0, so delays do not add up. The spans in FollowRound point into
// those buffers: a callback that keeps readings must copy them.
FollowEnd FollowValues(Link& link, Clock& clock, const std::vector<WatchEntry>& entries,
                       const FollowTiming& timing, const std::function<bool(uint64_t)>& wait,
                       const std::function<bool(const FollowRound&)>& round) {
  // A period of 0 is raised too, which keeps the divisions below valid.
  const uint64_t period = std::max<uint64_t>(timing.period_us, kMinFollowPeriodMs * 1000);
  std::vector<uint32_t> values(entries.size()), addresses(entries.size());
  const uint64_t t0 = clock.NowMicros();
  uint64_t start = t0;  // of the round about to be read
  for (;;) {
    FollowRound r;
    r.time_ms = (start - t0) / 1000;
    ReadValues(link, entries, 0, entries.size(), values.data(), addresses.data());
    r.values = values;
    r.addresses = addresses;
    if (!round(r)) return FollowEnd::kStopped;
    // The next start on the period's grid, after now and in a later
    // millisecond than this round's.
    const uint64_t now = clock.NowMicros();
    uint64_t next = t0 + ((start - t0) / period + 1) * period;
    // With a 10 ms period, a round begun at 0 and done at 25 ms skips 10 and 20 and goes on at 30.
    if (next <= now) next = t0 + ((now - t0) / period + 1) * period;
    // With a period of 1100 us, a round that began late at 2150 us has its next grid point at
    // 2200, still in millisecond 2; this moves it to 3000.
    next = std::max(next, t0 + (r.time_ms + 1) * 1000);
    if (timing.duration_us != 0 && next - t0 >= timing.duration_us) return FollowEnd::kTimeUp;
    if (!wait(next)) return FollowEnd::kInterrupted;
    start = std::max(next, clock.NowMicros());
  }
}

int64_t ValueNumber(uint32_t bits, WatchType type) {
  uint8_t bytes[4];
  EncodeValue(bits, type, bytes);
  return DecodeNumber(bytes, type);
}

std::string ChangeLines::Lines(const FollowRound& round) {
  const bool first = values_.empty();
  if (first) {
    values_.assign(entries_.size(), 0);
    addresses_.assign(entries_.size(), kChainLost);
  }
  std::string text;
  const std::string time = std::to_string(round.time_ms);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint32_t v = round.values[i], at = round.addresses[i];
    // The address is remembered even when the chain is lost, so coming back to the same address
    // with the same value still counts as a change.
    const bool changed = first || v != values_[i] || at != addresses_[i];
    values_[i] = v;
    addresses_[i] = at;
    if (!changed || at == kChainLost) continue;
    text += time + "\t" + Hex8(at) + "\t" + FormatDecimal(v, entries_[i].type) + "\n";
  }
  return text;
}

UntilResult WaitForValue(Link& link, Clock& clock, const WatchEntry& entry,
                         const HuntFilter& filter, const FollowTiming& timing,
                         const std::function<bool(uint64_t)>& wait) {
  const std::vector<WatchEntry> entries = {entry};
  UntilResult result;
  bool have_first = false;
  int64_t first = 0;
  // The result is filled before the reading is judged, so a timeout or an interruption also
  // returns the last reading.
  result.end = FollowValues(link, clock, entries, timing, wait, [&](const FollowRound& r) {
    result.time_ms = r.time_ms;
    result.bits = r.values[0];
    result.address = r.addresses[0];
    // A lost chain does not set `first` either; the comparison starts from the first real reading.
    if (r.addresses[0] == kChainLost) return true;  // nothing to judge
    const int64_t now = ValueNumber(r.values[0], entry.type);
    if (!have_first) {
      have_first = true;
      first = now;
    }
    return !HuntFilterPasses(entry.type, filter, now, first);
  });
  return result;
}

}  // namespace memkite
