// SPDX-License-Identifier: MIT
#include "memory/dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "link/hold_halted.h"
#include "link/memory_map.h"
#include "memory/range_reader.h"

namespace memkite {

std::ostream& operator<<(std::ostream& out, const TransferOutcome& outcome) {
  switch (outcome.end) {
    case TransferOutcome::kDone: return out << "done";
    case TransferOutcome::kCancelled: return out << "cancelled";
    // Leaves the switch so that the line after it ends the function on every path that has not
    // returned yet.
    case TransferOutcome::kFailed: break;
  }
  return out << "failed: " << outcome.error;
}

namespace {

constexpr uint32_t kChunk = kRangePage;  // the page view's read and write


}  // namespace

namespace {

bool CheckDumpRange(uint32_t start, uint64_t len, std::string* error) {
  if (len == 0) {
    *error = "nothing to dump: the length is 0";
    return false;
  }
  // The sum is taken in 64 bits, so a range may end exactly at the top of the address space:
  // $ffffff00 with a length of 0x100 gives 2^32 and passes, 0x101 is refused.
  if (start + len > (uint64_t{1} << 32)) {
    *error = "the range " + DollarHex8(start) + " + " + DollarHex8(len) + " runs past $ffffffff";
    return false;
  }
  return true;
}

}  // namespace

TransferOutcome DumpRange(Link& link, uint32_t start, uint64_t len, const std::string& path,
                          const TransferProgress& progress, Replace replace) {
  std::string error;
  // Checked before the file is opened, so a refused range never touches the disk.
  if (!CheckDumpRange(start, len, &error)) return TransferOutcome::Failed(error);
  AtomicFile file;
  if (!file.Open(path, &error, replace)) return TransferOutcome::Failed(error);
  // Shared by the two hooks: the page hook clears it when a write fails, and the progress hook
  // then answers false, which ends the read early.
  bool written = true;
  RangeReadHooks hooks;
  hooks.page = [&](uint32_t, const uchar* bytes, int n) {
    if (written) written = file.Write(bytes, static_cast<size_t>(n), &error);
  };
  hooks.progress = [&](uint64_t done, uint64_t total) {
    // The caller is not asked while done is 0; such a call just lets the read go on.
    return written && (!progress || done == 0 || progress(done, total));
  };
  const ReadOutcome read = ReadRange(link, start, len, hooks);
  // Tested before the read's own outcome: a failed write stops the read through the progress hook,
  // as a cancel does, and would otherwise lose its reason.
  if (!written) return TransferOutcome::Failed(error);  // the temporary goes with `file`
  if (read == ReadOutcome::kCancelled) return TransferOutcome::kCancelled;
  if (read == ReadOutcome::kFailed) return TransferOutcome::Failed(read.error + "; " + path + " was not written");
  return file.Commit(&error) ? TransferOutcome::kDone : TransferOutcome::Failed(error);
}

namespace {

// The page of the range that starts `offset` bytes into it, as read each
// time, and how the page is settled.
struct PageReads {
  std::vector<std::vector<uchar>> reads;  // the first two, then each read again

  // The read that agrees byte for byte with an earlier one, or -1.
  int Agreed() const {
    // Only the newest read is compared, as the earlier ones were already found to differ from each
    // other. With reads A, B, A the last index is 2, it matches read 0, and 2 is returned. There
    // must be at least one read, or the subtraction wraps.
    const size_t last = reads.size() - 1;
    for (size_t i = 0; i < last; ++i) {
      if (reads[i] == reads[last]) return static_cast<int>(last);
    }
    return -1;
  }
};

}  // namespace

TransferOutcome DumpRangeVerified(Link& link, uint32_t start, uint64_t len, const std::string& path,
                                  const TransferProgress& progress, DumpCheck* check,
                                  Replace replace) {
  std::string error;
  *check = DumpCheck{};
  if (!CheckDumpRange(start, len, &error)) return TransferOutcome::Failed(error);
  AtomicFile file;
  if (!file.Open(path, &error, replace)) return TransferOutcome::Failed(error);
  // The first pass reports 1 to len of this total, the second len + done, so the caller sees one
  // count that keeps rising.
  const uint64_t total = 2 * len;
  bool written = true;
  bool faulted = false;
  {
    // Halted from the first read to the last: the RAM cannot change between
    // the two reads, so bytes that differ came wrong over the link.
    HoldHalted hold(link);
    HoldEscape escape(link);
    RangeReadHooks first;
    first.page = [&](uint32_t, const uchar* bytes, int n) {
      if (written) written = file.Write(bytes, static_cast<size_t>(n), &error);
    };
    first.progress = [&](uint64_t done, uint64_t) {
      return written && (!progress || done == 0 || progress(done, total));
    };
    ReadOutcome read = ReadRange(link, start, len, first);
    // The second pass compares against the file, so it needs a first pass that finished with each
    // page written.
    if (read == ReadOutcome::kFinished && written) {
      std::vector<uchar> before(static_cast<size_t>(link.read_size()));
      RangeReadHooks second;
      second.page = [&](uint32_t adr, const uchar* bytes, int n) {
        // Once something has failed, later pages are ignored until the progress hook stops the
        // read.
        if (!written || faulted) return;
        // The page's place in the file: with start $80010000, a page at $80010140 lies at offset
        // 0x140.
        const uint64_t offset = adr - start;
        const size_t count = static_cast<size_t>(n);
        if (!file.ReadAt(offset, before.data(), count, &error)) {
          written = false;
          return;
        }
        if (std::memcmp(before.data(), bytes, count) == 0) return;
        ++check->pages_read_again;
        PageReads page;
        // The buffer has room for a full page, so only the first n bytes belong to this one; a
        // short last page leaves old bytes behind them.
        page.reads.emplace_back(before.begin(), before.begin() + n);
        page.reads.emplace_back(bytes, bytes + n);
        int agreed = -1;
        for (int again = 0; again < kDumpReadsAgain && agreed < 0; ++again) {
          std::vector<uchar> more(count);
          // GetRamArea's result is not looked at here, so a wrong answer shows only as a change in
          // the link's mismatch count.
          const uint64_t mismatches = link.mismatches();
          GetRamArea(link, static_cast<int32_t>(adr), static_cast<int16_t>(n), more.data());
          if (link.mismatches() != mismatches) {
            faulted = true;
            return;
          }
          page.reads.push_back(std::move(more));
          agreed = page.Agreed();
        }
        // Starts as the first read, which is what the file holds at this offset.
        std::vector<uchar> settled = page.reads[0];
        if (agreed >= 0) {
          settled = page.reads[static_cast<size_t>(agreed)];
        } else {
          // No read agrees with another as a whole: each byte takes a value
          // that two reads gave and no other value matched; the rest are
          // reported.
          for (size_t i = 0; i < count; ++i) {
            // Each read votes for its own byte, so a value seen once has one vote. Reads 10, 12,
            // 10, 14, 13 settle on 10 with two votes; 10, 12, 10, 14, 12 tie at two each and
            // settle nothing. A value with more votes clears a tie among weaker ones.
            int best = -1, best_votes = 0;
            bool tie = false;
            for (const auto& r : page.reads) {
              int votes = 0;
              for (const auto& other : page.reads) votes += other[i] == r[i] ? 1 : 0;
              if (votes > best_votes) {
                best_votes = votes;
                best = r[i];
                tie = false;
              } else if (votes == best_votes && r[i] != best) {
                tie = true;
              }
            }
            if (best_votes >= 2 && !tie) {
              settled[i] = static_cast<uchar>(best);
            } else {
              // Counts each unsettled byte, ties included, while the address list stops at its
              // limit.
              ++check->bytes_differing;
              if (check->differing.size() < kDumpDifferingShown) {
                check->differing.push_back(static_cast<uint32_t>(adr + i));
              }
            }
          }
        }
        // The file is corrected in place, and only when the settled page differs from what the
        // first pass wrote.
        if (settled != page.reads[0] && !file.WriteAt(offset, settled.data(), count, &error)) {
          written = false;
        }
      };
      second.progress = [&](uint64_t done, uint64_t) {
        return written && !faulted && (!progress || done == 0 || progress(len + done, total));
      };
      read = ReadRange(link, start, len, second);
    }
    // Stands before the returns below, so a failed or cancelled dump lets the console run on too,
    // unless it was frozen.
    if (hold.resume() != 0) ResumePSX(link);
    if (!written) return TransferOutcome::Failed(error);
    // Replaces the outcome before the cancel test, because a fault also stops the second pass
    // through its progress hook.
    if (faulted) read = ReadOutcome::Failed(kWrongAnswerDuringRead);
    if (read == ReadOutcome::kCancelled) return TransferOutcome::kCancelled;
    if (read == ReadOutcome::kFailed) return TransferOutcome::Failed(read.error + "; " + path + " was not written");
  }
  // Returning without Commit leaves the path untouched. With 11 such bytes the message names eight
  // addresses and ends in " ...".
  if (check->bytes_differing != 0) {
    error = std::to_string(check->bytes_differing) +
            (check->bytes_differing == 1 ? " byte" : " bytes") + " differed in every read:";
    for (const uint32_t a : check->differing) error += " " + DollarHex8(a);
    if (check->bytes_differing > check->differing.size()) error += " ...";
    error += "; " + path + " was not written";
    return TransferOutcome::Failed(error);
  }
  return file.Commit(&error) ? TransferOutcome::kDone : TransferOutcome::Failed(error);
}

bool CheckLoad(const std::string& path, uint32_t address, uint64_t* size, std::string* error) {
  // Opened only to learn the size: the range below is the bound, and its
  // message says more than "too large" would.
  uint64_t n = 0;
  const int fd = OpenForReading(path, ReadBound{UINT64_MAX, "a file"}, &n, error);
  if (fd < 0) return false;
  ProgramFileSystem().Close(fd);
  if (n == 0) {
    *error = path + " is empty: nothing to load";
    return false;
  }
  if (address < kRamStart || address >= kRamEnd) {
    *error = DollarHex8(address) + " is outside RAM ($80000000-$801fffff)";
    return false;
  }
  // A file may fill RAM to its last byte: 0x100 bytes at $801fff00 fit, while 0x101 would end at
  // $80200000 and are refused.
  if (address + n > kRamEnd) {
    *error = path + " (" + std::to_string(n) + " bytes) would need " + DollarHex8(address) + "-" +
             DollarHex8(address + n - 1) + ", past the end of RAM at $801fffff";
    return false;
  }
  *size = n;
  return true;
}

TransferOutcome LoadFile(Link& link, const std::string& path, uint32_t address,
                         const TransferProgress& progress) {
  std::string error;
  uint64_t size = 0;
  if (!CheckLoad(path, address, &size, &error)) return TransferOutcome::Failed(error);
  std::string data;
  if (!ReadWholeFile(path, &data, &error, kRamFileBound)) return TransferOutcome::Failed(error);
  // The range was checked for the earlier size, so data of another length must not be sent.
  if (data.size() != size) return TransferOutcome::Failed(path + " changed while it was read");
  uint64_t done = 0;
  {
    HoldHalted hold(link);
    while (done < size) {
      // The last piece may be short: 700 bytes go out as 320, 320 and 60.
      const uint32_t n = static_cast<uint32_t>(size - done < kChunk ? size - done : kChunk);
      if (done + n == size) link.SetResume(hold.resume());  // the last write lets it run on
      const uint64_t mismatches = link.mismatches();
      SendRamArea(link, static_cast<int32_t>(address + done), static_cast<int16_t>(n),
                  reinterpret_cast<const uchar*>(data.data() + done));
      if (link.mismatches() != mismatches) {
        // If the failing write was the last one, the link was already set to resume after it, so a
        // second resume is sent only when it was not.
        if (link.resume() == 0 && hold.resume() != 0) ResumePSX(link);
        return TransferOutcome::Failed("the console gave a wrong answer during the write at " +
                                       DollarHex8(address + done) + "; the load stopped there");
      }
      done += n;
      // A cancel after the last write is ignored: the whole file is in RAM by then, and the load
      // counts as done.
      if (progress && !progress(done, size) && done < size) {
        if (hold.resume() != 0) ResumePSX(link);
        return TransferOutcome::kCancelled;
      }
    }
  }
  return TransferOutcome::kDone;
}

}  // namespace memkite
