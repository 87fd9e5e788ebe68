// SPDX-License-Identifier: MIT
#include "tools/dump.h"

#include <cstdint>
#include <cstdio>

#include "tools/atomic_file.h"
#include "tools/number_text.h"
#include "link/hold_halted.h"
#include "tools/range_reader.h"
#include "tools/watch_list.h"

namespace memkite {

namespace {

// Moves bytes between console RAM and files. DumpRange streams the pages from ReadRange into an
// AtomicFile and commits only after a finished read, so any other outcome leaves the target path
// as it was. LoadFile goes the other way: CheckLoad tests size and address, the whole file is read
// into memory, and only then are chunks of at most kChunk bytes sent with the console held halted.
// A load stopped midway leaves the chunks already sent in RAM.
constexpr uint32_t kChunk = kRangePage;  // the page view's read and write


}  // namespace

TransferOutcome DumpRange(Link& link, uint32_t start, uint64_t len, const std::string& path,
                          const TransferProgress& progress, std::string* error) {
  if (len == 0) {
    *error = "nothing to dump: the length is 0";
    return TransferOutcome::kFailed;
  }
  // The end may touch the top of the address space: $fffff000 + $1000 is exactly 2^32 and passes.
  if (start + len > (uint64_t{1} << 32)) {
    *error = "the range " + DollarHex8(start) + " + " + DollarHex8(len) + " runs past $ffffffff";
    return TransferOutcome::kFailed;
  }
  AtomicFile file;
  if (!file.Open(path, error)) return TransferOutcome::kFailed;
  bool written = true;
  RangeReadHooks hooks;
  hooks.page = [&](uint32_t, const uchar* bytes, int n) {
    if (written) written = file.Write(bytes, static_cast<size_t>(n), error);
  };
  // False after a failed write makes ReadRange stop early. The call with done 0 is not passed on,
  // so the caller can first cancel after a page.
  hooks.progress = [&](uint64_t done, uint64_t total) {
    return written && (!progress || done == 0 || progress(done, total));
  };
  const ReadOutcome read = ReadRange(link, start, len, hooks);
  // Tested before the read's outcome, because a failed write shows there as kCancelled, or as
  // kFinished when it hit the last page. *error already holds the write's message.
  if (!written) return TransferOutcome::kFailed;  // the temporary goes with `file`
  if (read == ReadOutcome::kCancelled) return TransferOutcome::kCancelled;
  if (read == ReadOutcome::kLinkFault) {
    *error = "the console gave a wrong answer during the read; " + path + " was not written";
    return TransferOutcome::kFailed;
  }
  return file.Commit(error) ? TransferOutcome::kDone : TransferOutcome::kFailed;
}

bool CheckLoad(const std::string& path, uint32_t address, uint64_t* size, std::string* error) {
  // Opened only to learn the size: the range below is the bound, and its
  // message says more than "too large" would.
  uint64_t n = 0;
  const int fd = OpenForReading(path, ReadBound{UINT64_MAX, "a file"}, &n, error);
  if (fd < 0) return false;
  RealFileSystem().Close(fd);
  if (n == 0) {
    *error = path + " is empty: nothing to load";
    return false;
  }
  if (address < kRamStart || address >= kRamEnd) {
    *error = DollarHex8(address) + " is outside RAM ($80000000-$801fffff)";
    return false;
  }
  if (address + n > kRamEnd) {
    *error = path + " (" + std::to_string(n) + " bytes) would need " + DollarHex8(address) + "-" +
             DollarHex8(address + n - 1) + ", past the end of RAM at $801fffff";
    return false;
  }
  *size = n;
  return true;
}

TransferOutcome LoadFile(Link& link, const std::string& path, uint32_t address,
                         const TransferProgress& progress, std::string* error) {
  uint64_t size = 0;
  if (!CheckLoad(path, address, &size, error)) return TransferOutcome::kFailed;
  std::string data;
  if (!ReadWholeFile(path, &data, error, kRamFileBound)) return TransferOutcome::kFailed;
  // CheckLoad measured the file in an earlier open, so with another size its range check would not
  // hold for this data.
  if (data.size() != size) {
    *error = path + " changed while it was read";
    return TransferOutcome::kFailed;
  }
  uint64_t done = 0;
  {
    HoldHalted hold(link);
    while (done < size) {
      const uint32_t n = static_cast<uint32_t>(size - done < kChunk ? size - done : kChunk);
      if (done + n == size) link.SetResume(hold.resume());  // the last write lets it run on
      const uint64_t mismatches = link.mismatches();
      SendRamArea(link, static_cast<int32_t>(address + done), static_cast<int16_t>(n),
                  reinterpret_cast<const uchar*>(data.data() + done));
      if (link.mismatches() != mismatches) {
        // Before the last chunk link.resume() is still 0, so the console would stay halted; it is
        // resumed only if it was set to run before the load.
        if (link.resume() == 0 && hold.resume() != 0) ResumePSX(link);
        *error = "the console gave a wrong answer during the write at " +
                 DollarHex8(address + done) + "; the load stopped there";
        return TransferOutcome::kFailed;
      }
      done += n;
      // A cancel after the last chunk is ignored: the whole file has been sent by then.
      if (progress && !progress(done, size) && done < size) {
        if (hold.resume() != 0) ResumePSX(link);
        *error = "load cancelled after " + std::to_string(done) + " of " + std::to_string(size) +
                 " bytes";
        return TransferOutcome::kCancelled;
      }
    }
  }
  return TransferOutcome::kDone;
}

}  // namespace memkite
