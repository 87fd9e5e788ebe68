// SPDX-License-Identifier: MIT
// Reading a range of console memory page by page, or in runs of just the
// bytes wanted, for the long work of the tools (hunt scans, dumps): progress
// after every read command and a cancel between them.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"

namespace memkite {

// The pages that `wanted` is asked about. Read commands carry
// link.read_size() bytes each: the page view's own read unless set, so any
// console side that serves the page view serves the tools too.
inline constexpr int kRangePage = 320;

// How a long read ended. A cancel is the caller's own wish (its progress
// callback returned false), not an error, and says nothing; a failure says
// why in `error`. Compared with an end as before: r == ReadOutcome::kFinished.
struct ReadOutcome {
  enum End {
    kFinished,   // every page asked for was read
    kCancelled,  // the progress callback returned false; the pages after it were not read
    kFailed,     // a page could not be read (that page was not delivered): `error` says why
  };
  // An end without a reason converts: return ReadOutcome::kCancelled.
  ReadOutcome(End how = kFinished, std::string why = {}) : end(how), error(std::move(why)) {}
  static ReadOutcome Failed(std::string why) { return {kFailed, std::move(why)}; }
  bool operator==(End e) const { return end == e; }

  End end;
  std::string error;  // why it failed; empty unless kFailed
};
// What a failed read of the console says: the text that the dumps' own
// messages begin with.
inline constexpr const char* kWrongAnswerDuringRead = "the console gave a wrong answer during the read";
// "finished", "cancelled" or "failed: " and the reason (test failure messages).
std::ostream& operator<<(std::ostream& out, const ReadOutcome& outcome);

struct RangeReadHooks {
  // Gets each read command's bytes as they arrive: their console address,
  // the bytes and their count (link.read_size(), or less at the end of a run
  // of wanted pages).
  std::function<void(uint32_t adr, const uchar* bytes, int n)> page;
  // Called once before the first read with (0, total) and after each page with
  // the bytes read so far and the bytes to read in all; returning false
  // cancels the read before its next page. Null: never cancels.
  std::function<bool(uint64_t done, uint64_t total)> progress;
  // Whether to read the page that starts `offset` bytes into the range (a
  // multiple of kRangePage). Null: every page.
  std::function<bool(uint64_t offset)> wanted;
  // Where each command's bytes go: into[offset into the range]; page, when
  // set, gets them from there. Null: a buffer of the reader's own. The bytes
  // of a command during which the console gave a wrong answer are there too
  // (not delivered to page).
  uchar* into = nullptr;
};

// Reads [start, start + len) in read commands of link.read_size() bytes (the
// last of each run of wanted pages shorter), skipping the pages of
// kRangePage bytes that `wanted` turns down. The console stays halted from the first read to the last, so the
// pages make one consistent picture; one resume command follows at the end
// (finished, cancelled or faulted) unless link.resume() is 0. While the read
// runs, ESC typed while the card is merely slow is left for the progress
// callback (HoldEscape). Addresses wrap modulo 2^32.
// REQUIRES: len <= 2^32.
// Returns kFinished, kCancelled or kFailed (stops at the first page during
// which link.mismatches() grew; the error is kWrongAnswerDuringRead). ESC in a wait for a console that stopped
// answering ends the program as in every link wait (ExitRequest): callers
// change their own state only after a kFinished return.
ReadOutcome ReadRange(Link& link, uint32_t start, uint64_t len, const RangeReadHooks& hooks);

// A run of bytes to read: its offset from the range's start and its length.
struct ByteRun {
  uint64_t offset = 0;
  uint64_t len = 0;
  bool operator==(const ByteRun&) const = default;
};

// What a read command costs in port accesses while the card answers at once:
// kReadFramingAccesses for the command around the data, kReadByteAccesses for
// each data byte (a write, a status poll and a read).
inline constexpr uint64_t kReadFramingAccesses = 80;
inline constexpr uint64_t kReadByteAccesses = 3;

// Builds the runs of a sparse read from byte spans given in address order
// (they may overlap or touch): a span joins the run before it while the gap
// between them costs fewer accesses to read than a read command's framing.
class RunBuilder {
 public:
  // REQUIRES: offset >= the offset of the span added before.
  void Add(uint64_t offset, uint64_t len);
  const std::vector<ByteRun>& runs() const { return runs_; }
  std::vector<ByteRun> Take() { return std::move(runs_); }

 private:
  std::vector<ByteRun> runs_;
};

// Reads the runs (in offset order, not overlapping) of the range that starts
// at `start`: each run in read commands of at most link.read_size() bytes, with the
// console halted throughout and one resume at the end, progress after each
// command (counting only the runs' bytes) and the outcomes of ReadRange.
// hooks.page gets each command's bytes; hooks.wanted is not used.
ReadOutcome ReadRuns(Link& link, uint32_t start, std::span<const ByteRun> runs,
                     const RangeReadHooks& hooks);
// ReadRuns into out[offset..]: `out` covers the whole range; the bytes
// outside the runs are left as they are. After any outcome but kFinished
// the runs' bytes in out are a mix of old and new: callers drop them.
ReadOutcome ReadRunsInto(Link& link, uint32_t start, std::span<const ByteRun> runs, uchar* out,
                         std::function<bool(uint64_t done, uint64_t total)> progress = {});

// ReadRange into out[0..len-1]; bytes of pages not wanted are left as they
// are. As with ReadRunsInto, out is whole only after kFinished.
ReadOutcome ReadRangeInto(Link& link, uint32_t start, uint64_t len, uchar* out,
                          std::function<bool(uint64_t done, uint64_t total)> progress = {},
                          std::function<bool(uint64_t offset)> wanted = {});

}  // namespace memkite
