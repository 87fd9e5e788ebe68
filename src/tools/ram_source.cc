// SPDX-License-Identifier: MIT
#include "tools/ram_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/number_text.h"

namespace memkite {

// Serves reads of RAM either from the console or from a dump held in memory. LinkSource hands its
// calls to the link readers, while ImageSource copies out of bytes_, whose first byte stands for
// address base_. ImageSource checks each request with Covers before copying and answers kLinkFault
// when part of it lies outside. LoadImage fills an ImageSource from a file and replaces *out only
// once every byte has been read.
ReadOutcome LinkSource::ReadRange(uint32_t start, uint64_t len, uchar* out,
                                  const ReadProgress& progress) {
  return ReadRangeInto(link_, start, len, out, progress);
}

ReadOutcome LinkSource::ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                                 const ReadProgress& progress) {
  return ReadRunsInto(link_, start, runs, out, progress);
}

bool ImageSource::Covers(uint32_t start, uint64_t len, std::string* error) const {
  const uint64_t from = uint64_t{start} - base_;
  // For a start below base_ the subtraction above wraps, so that test must come first. With base_
  // $80000000 and $100 bytes held, $800000f0 with length $10 just fits and $11 does not.
  if (start >= base_ && from + len <= bytes_.size()) return true;
  if (error != nullptr) {
    *error = (name_.empty() ? std::string("the dump") : name_) + " holds " + DollarHex8(base_) + "-" +
             DollarHex8(base_ + bytes_.size() - 1) + ", not all of " + DollarHex8(start) + "-" +
             DollarHex8(uint64_t{start} + len - 1);
  }
  return false;
}

ReadOutcome ImageSource::ReadRange(uint32_t start, uint64_t len, uchar* out,
                                   const ReadProgress& progress) {
  if (!Covers(start, len, nullptr)) return ReadOutcome::kLinkFault;
  if (progress && !progress(0, len)) return ReadOutcome::kCancelled;
  std::memcpy(out, bytes_.data() + (start - base_), len);
  // The answer is ignored, as nothing is left to cancel.
  if (progress) progress(len, len);
  return ReadOutcome::kFinished;
}

ReadOutcome ImageSource::ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                                  const ReadProgress& progress) {
  uint64_t total = 0;
  for (const ByteRun& run : runs) {
    // Every run is checked before the first copy, so a fault leaves out untouched.
    if (!Covers(static_cast<uint32_t>(start + run.offset), run.len, nullptr)) return ReadOutcome::kLinkFault;
    total += run.len;
  }
  if (progress && !progress(0, total)) return ReadOutcome::kCancelled;
  const uchar* from = bytes_.data() + (start - base_);
  // A run lands in out at its own offset from start; the gaps between runs are not written.
  for (const ByteRun& run : runs) std::memcpy(out + run.offset, from + run.offset, run.len);
  if (progress) progress(total, total);
  return ReadOutcome::kFinished;
}

bool LoadImage(const std::string& path, uint32_t base, ImageSource* out, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string why;
  // Asking the open descriptor, not the path, ties these checks to the file that is read below.
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size == 0) {
    why = "the file is empty";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) {
    why = "a dump is at most 800000 bytes (8 MiB)";
  } else if (base + static_cast<uint64_t>(st.st_size) > (uint64_t{1} << 32)) {
    why = "from " + DollarHex8(base) + " it runs past $ffffffff";
  }
  std::vector<uchar> bytes;
  if (why.empty()) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      // A signal may interrupt the read before any byte came; that is no error, so it is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      // A read may return fewer bytes than asked, so the loop goes on; 0 before the buffer is full
      // means the file got shorter.
      if (n <= 0) {
        why = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  // Reached on success and failure alike; why already holds the errno text, which close could
  // change.
  close(fd);
  if (!why.empty()) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  *out = ImageSource(base, std::move(bytes));
  out->set_name(path);
  return true;
}

}  // namespace memkite
