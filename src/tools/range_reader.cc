// SPDX-License-Identifier: MIT
#include "tools/range_reader.h"

namespace memkite {
namespace {

// Sets link.hold_escape for as long as it lives, also when a link wait ends
// the program from inside the read.
class HoldEscape {
 public:
  // Keeps the earlier value, so a hold inside another one does not end the outer one.
  explicit HoldEscape(Link& link) : link_(link), was_(link.hold_escape) { link.hold_escape = true; }
  ~HoldEscape() { link_.hold_escape = was_; }
  HoldEscape(const HoldEscape&) = delete;
  HoldEscape& operator=(const HoldEscape&) = delete;

 private:
  Link& link_;
  bool was_;
};

}  // namespace

ReadOutcome ReadRange(Link& link, uint32_t start, uint64_t len, const RangeReadHooks& hooks) {
  // Adds up only the wanted pages, the last perhaps short. wanted is asked again in the read loop
  // and must answer the same, or done and total would not meet.
  uint64_t total = 0;
  for (uint64_t off = 0; off < len; off += kRangePage) {
    if (!hooks.wanted || hooks.wanted(off)) total += len - off < kRangePage ? len - off : kRangePage;
  }
  HoldEscape hold(link);
  ReadOutcome outcome = ReadOutcome::kFinished;
  uint64_t done = 0;
  bool read_any = false;
  // Asked before any command is sent, so a cancel here leaves the console alone.
  if (hooks.progress && !hooks.progress(0, total)) {
    outcome = ReadOutcome::kCancelled;
  } else {
    uchar page[kRangePage];
    for (uint64_t off = 0; off < len; off += kRangePage) {
      if (hooks.wanted && !hooks.wanted(off)) continue;
      const int n = static_cast<int>(len - off < kRangePage ? len - off : kRangePage);
      const auto adr = static_cast<uint32_t>(start + off);
      // The count runs on across reads, so only a change during this page is a fault; that page is
      // not handed to hooks.page.
      const uint64_t before = link.mismatches;
      GetRamArea(link, static_cast<int32_t>(adr), static_cast<int16_t>(n), page);
      read_any = true;
      if (link.mismatches != before) {
        outcome = ReadOutcome::kLinkFault;
        break;
      }
      if (hooks.page) hooks.page(adr, page, n);
      done += static_cast<uint64_t>(n);
      // False after the last wanted page does not count as a cancel, since all the data has been
      // delivered.
      if (hooks.progress && !hooks.progress(done, total) && done < total) {
        outcome = ReadOutcome::kCancelled;
        break;
      }
    }
  }
  // Nothing read, nothing halted: no resume either.
  if (read_any && link.resume != 0) ResumePSX(link);
  return outcome;
}

// Each page is stored at its distance from start, so skipped pages leave their part of out
// unchanged. The 32-bit difference also holds across the top: with start $fffff000, address 0 goes
// to offset $1000.
ReadOutcome ReadRangeInto(Link& link, uint32_t start, uint64_t len, uchar* out,
                          std::function<bool(uint64_t done, uint64_t total)> progress,
                          std::function<bool(uint64_t offset)> wanted) {
  RangeReadHooks hooks;
  hooks.page = [out, start](uint32_t adr, const uchar* bytes, int n) {
    uchar* dst = out + (adr - start);
    for (int i = 0; i < n; ++i) dst[i] = bytes[i];
  };
  hooks.progress = std::move(progress);
  hooks.wanted = std::move(wanted);
  return ReadRange(link, start, len, hooks);
}

}  // namespace memkite
