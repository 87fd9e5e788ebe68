// SPDX-License-Identifier: MIT
#include "memory/range_reader.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "link/hold_halted.h"

namespace memkite {

// Reads console memory over the link in commands of a bounded size, with one resume at the end for
// the whole read. ReadRange turns the wanted pages into runs, and the two Into functions set up
// hooks that aim the bytes at the caller's buffer; all of them end in ReadRuns, which alone sends
// commands, reports progress and picks the outcome. RunBuilder prepares runs for sparse reads, and
// the stream operator prints an outcome.
std::ostream& operator<<(std::ostream& out, const ReadOutcome& outcome) {
  switch (outcome.end) {
    case ReadOutcome::kFinished: return out << "finished";
    case ReadOutcome::kCancelled: return out << "cancelled";
    case ReadOutcome::kFailed: break;
  }
  return out << "failed: " << outcome.error;
}

void RunBuilder::Add(uint64_t offset, uint64_t len) {
  if (len == 0) return;
  if (!runs_.empty()) {
    ByteRun& last = runs_.back();
    const uint64_t last_end = last.offset + last.len;
    // The overlap test comes first because the subtraction is unsigned and would wrap for an
    // offset before last_end. A gap of 26 costs 78 accesses, under the 80 of a new command; 27
    // costs 81.
    if (offset <= last_end || (offset - last_end) * kReadByteAccesses < kReadFramingAccesses) {
      // The maximum keeps a run from shrinking when the new span lies inside it: {2, 2} after {0,
      // 8} still ends at 8.
      last.len = std::max(last_end, offset + len) - last.offset;
      return;
    }
  }
  runs_.push_back({offset, len});
}

ReadOutcome ReadRuns(Link& link, uint32_t start, std::span<const ByteRun> runs,
                     const RangeReadHooks& hooks) {
  uint64_t total = 0;
  for (const ByteRun& run : runs) total += run.len;
  // Lives to the end of the function, so it spans the progress calls and the resume as well as the
  // reads.
  HoldEscape hold(link);
  ReadOutcome outcome = ReadOutcome::kFinished;
  uint64_t done = 0;
  bool read_any = false;
  if (hooks.progress && !hooks.progress(0, total)) {
    outcome = ReadOutcome::kCancelled;
  } else {
    const auto size = static_cast<uint64_t>(link.read_size());
    std::vector<uchar> page(hooks.into != nullptr ? 0 : size);
    for (const ByteRun& run : runs) {
      for (uint64_t off = run.offset; off < run.offset + run.len; off += size) {
        const uint64_t left = run.offset + run.len - off;
        const int n = static_cast<int>(left < size ? left : size);
        const auto adr = static_cast<uint32_t>(start + off);
        // Being inside the loop also guarantees that runs.back() exists.
        if (!read_any) {
          // From here to the end of the last run: a far end that fetches in
          // large requests may take them all at once.
          const ByteRun& last = runs.back();
          link.AnnounceReads(adr, last.offset + last.len - off);
        }
        // The count runs on from earlier reads, so a change during this command is what matters,
        // not a value above zero.
        const uint64_t before = link.mismatches();
        uchar* const bytes = hooks.into != nullptr ? hooks.into + off : page.data();
        GetRamArea(link, static_cast<int32_t>(adr), static_cast<int16_t>(n), bytes);
        read_any = true;
        if (link.mismatches() != before) {
          outcome = ReadOutcome::Failed(kWrongAnswerDuringRead);
          break;
        }
        if (hooks.page) hooks.page(adr, bytes, n);
        done += static_cast<uint64_t>(n);
        // Progress is called after the last command too, but with done == total its answer no
        // longer cancels: everything has been read.
        if (hooks.progress && !hooks.progress(done, total) && done < total) {
          outcome = ReadOutcome::kCancelled;
          break;
        }
      }
      // The breaks above leave just the inner loop; this one stops the remaining runs.
      if (outcome != ReadOutcome::kFinished) break;
    }
  }
  // Nothing read, nothing halted: no resume either.
  if (read_any && link.resume() != 0) ResumePSX(link);
  return outcome;
}

ReadOutcome ReadRange(Link& link, uint32_t start, uint64_t len, const RangeReadHooks& hooks) {
  // The wanted pages as runs of whole pages: a run of neighbours is read in
  // the same page commands as page by page.
  std::vector<ByteRun> runs;
  for (uint64_t off = 0; off < len; off += kRangePage) {
    if (hooks.wanted && !hooks.wanted(off)) continue;
    const uint64_t n = len - off < kRangePage ? len - off : kRangePage;
    // Pages that touch merge, so a command may cross page borders. A len of 700 with every page
    // wanted gives 320, 640, then 700 in a single run.
    if (!runs.empty() && runs.back().offset + runs.back().len == off) {
      runs.back().len += n;
    } else {
      runs.push_back({off, n});
    }
  }
  return ReadRuns(link, start, runs, hooks);
}

ReadOutcome ReadRunsInto(Link& link, uint32_t start, std::span<const ByteRun> runs, uchar* out,
                         std::function<bool(uint64_t done, uint64_t total)> progress) {
  RangeReadHooks hooks;
  hooks.into = out;
  hooks.progress = std::move(progress);
  return ReadRuns(link, start, runs, hooks);
}

ReadOutcome ReadRangeInto(Link& link, uint32_t start, uint64_t len, uchar* out,
                          std::function<bool(uint64_t done, uint64_t total)> progress,
                          std::function<bool(uint64_t offset)> wanted) {
  RangeReadHooks hooks;
  hooks.into = out;
  hooks.progress = std::move(progress);
  hooks.wanted = std::move(wanted);
  return ReadRange(link, start, len, hooks);
}

}  // namespace memkite
