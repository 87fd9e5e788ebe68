// SPDX-License-Identifier: MIT
// Reading a range of console memory page by page, for the long work of the
// tools (hunt scans, dumps): progress after every page and a cancel between
// pages.
#pragma once
#include <cstdint>
#include <functional>

#include "link/link.h"

namespace memkite {

// Bytes per read command: the page view's own read, so any console side that
// serves the page view serves the tools too.
inline constexpr int kRangePage = 320;

enum class ReadOutcome {
  kFinished,   // every page asked for was read
  kCancelled,  // the progress callback returned false; the pages after it were not read
  kLinkFault,  // the console gave a wrong answer during a page; that page was not delivered
};

struct RangeReadHooks {
  // Gets each page as it arrives: its console address, its bytes and their
  // count (kRangePage, or less for the last page of the range).
  std::function<void(uint32_t adr, const uchar* bytes, int n)> page;
  // Called once before the first read with (0, total) and after each page with
  // the bytes read so far and the bytes to read in all; returning false
  // cancels the read before its next page. Null: never cancels.
  std::function<bool(uint64_t done, uint64_t total)> progress;
  // Whether to read the page that starts `offset` bytes into the range (a
  // multiple of kRangePage). Null: every page.
  std::function<bool(uint64_t offset)> wanted;
};

// Reads [start, start + len) in read commands of kRangePage bytes (the last
// one shorter when len is not a multiple), skipping the pages `wanted` turns
// down. The console stays halted from the first read to the last, so the
// pages make one consistent picture; one resume command follows at the end
// (finished, cancelled or faulted) unless link.resume is 0. While the read
// runs, ESC typed while the card is merely slow is left for the progress
// callback (Link::hold_escape). Addresses wrap modulo 2^32.
// REQUIRES: len <= 2^32.
// Returns kFinished, kCancelled or kLinkFault (stops at the first page during
// which link.mismatches grew). ESC in a wait for a console that stopped
// answering ends the program as in every link wait (ExitRequest): callers
// change their own state only after a kFinished return.
ReadOutcome ReadRange(Link& link, uint32_t start, uint64_t len, const RangeReadHooks& hooks);

// ReadRange into out[0..len-1]; bytes of pages not wanted are left as they are.
ReadOutcome ReadRangeInto(Link& link, uint32_t start, uint64_t len, uchar* out,
                          std::function<bool(uint64_t done, uint64_t total)> progress = {},
                          std::function<bool(uint64_t offset)> wanted = {});

}  // namespace memkite
