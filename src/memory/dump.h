// SPDX-License-Identifier: MIT
// RAM dumps: a range of console memory to a file of raw bytes, and a file
// back into console RAM.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"
#include "platform/atomic_file.h"

namespace memkite {

// Told the bytes done so far and the total after every page; returns false to
// cancel (the caller's ESC).
using TransferProgress = std::function<bool(uint64_t done, uint64_t total)>;

// How a dump or a load ended. As with ReadOutcome, a cancel (the progress
// callback returned false) is not an error and says nothing; a failure says
// why in `error`. Compared with an end: r == TransferOutcome::kDone.
struct TransferOutcome {
  enum End { kDone, kCancelled, kFailed };
  // An end without a reason converts: return TransferOutcome::kCancelled.
  TransferOutcome(End how = kDone, std::string why = {}) : end(how), error(std::move(why)) {}
  static TransferOutcome Failed(std::string why) { return {kFailed, std::move(why)}; }
  bool operator==(End e) const { return end == e; }

  End end;
  std::string error;  // why it failed; empty unless kFailed
};
// "done", "cancelled" or "failed: " and the reason (test failure messages).
std::ostream& operator<<(std::ostream& out, const TransferOutcome& outcome);

// Reads [start, start + len) in page reads (320 bytes, the page view's read)
// with the console halted for the whole read and one resume command at the
// end unless frozen (link.resume() 0), and writes the bytes to `path`. The file
// is written under a temporary name and renamed when whole: after a cancel
// or a failure nothing is left under `path` that was not there before.
// kFailed says why: a length of 0, a range past $ffffffff, a file that
// cannot be written, a wrong answer from the console.
// `progress` is not called before the first page. With Replace::kNever (the
// user was not asked, as no file was there) a file under `path`, also one
// that appears while the dump runs, is left as it is: kFailed.
TransferOutcome DumpRange(Link& link, uint32_t start, uint64_t len, const std::string& path,
                          const TransferProgress& progress, Replace replace = Replace::kAllowed);

// How many times a page whose two reads differ is read again, and how many
// addresses of bytes that never settled a message names.
inline constexpr int kDumpReadsAgain = 3;
inline constexpr size_t kDumpDifferingShown = 8;

// What a checked dump found.
struct DumpCheck {
  uint64_t pages_read_again = 0;  // pages whose first two reads differed
  uint64_t bytes_differing = 0;   // bytes on which no two reads agreed
  std::vector<uint32_t> differing;  // the first kDumpDifferingShown of them
};

// DumpRange, checked: the range is read twice with the console halted from
// the first read to the last (one resume at the end unless frozen), and the
// second read compared with what the first wrote. A page whose two reads
// differ is read again up to kDumpReadsAgain times, until a read agrees byte
// for byte with an earlier one; that version goes into the file. When no two
// reads of a page agree, each byte takes the value two or more reads gave
// (and no other value as often); a byte without one is reported, and then
// nothing is written: kFailed, with the addresses in its error and *check.
// Progress counts both reads (2 * len).
TransferOutcome DumpRangeVerified(Link& link, uint32_t start, uint64_t len, const std::string& path,
                                  const TransferProgress& progress, DumpCheck* check,
                                  Replace replace = Replace::kAllowed);

// Checks that the file at `path` can go into RAM at `address`: it exists, is
// not empty, and [address, address + size) lies inside $80000000-$801fffff.
// On success returns true with the file's size in *size; on failure false
// with the reason in *error (for a file that runs past the end of RAM, the
// range it would need).
bool CheckLoad(const std::string& path, uint32_t address, uint64_t* size, std::string* error);

// Writes the file at `path` into RAM at `address` (checked as CheckLoad
// does) with page-sized write commands, the console halted in between and one
// resume command after the last unless frozen. A cancel stops between two
// writes: the bytes before it are in RAM (as many as `progress` was last
// told). A wrong answer from the console stops the load after that write
// (kFailed, naming the address).
TransferOutcome LoadFile(Link& link, const std::string& path, uint32_t address,
                         const TransferProgress& progress);

}  // namespace memkite
