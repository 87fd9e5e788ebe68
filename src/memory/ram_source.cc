// SPDX-License-Identifier: MIT
#include "memory/ram_source.h"

#include <algorithm>
#include <cstring>

#include "platform/file_read.h"
#include "platform/number_text.h"

namespace memkite {

// Serves reads of console memory from two places behind one interface. The link source hands each
// call on to the range reader, while the image source copies out of bytes it already holds, once
// Covers has passed the range. LoadImage fills an image source from a dump file and touches the
// caller's object after its checks have passed, so a failed load leaves the old picture in place.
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
  // With 4 bytes from $80000000, start $80000001 and len 3 give 1 + 3 <= 4 and pass; len 4 gives 5
  // and fails. A start below base_ makes `from` wrap to a huge number, hence the separate test of
  // start.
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
  std::string error;
  if (!Covers(start, len, &error)) return ReadOutcome::Failed(error);
  if (progress && !progress(0, len)) return ReadOutcome::kCancelled;
  std::memcpy(out, bytes_.data() + (start - base_), len);
  // The answer is ignored here: the bytes are already copied, so it is too late to cancel.
  if (progress) progress(len, len);
  return ReadOutcome::kFinished;
}

ReadOutcome ImageSource::ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                                  const ReadProgress& progress) {
  uint64_t total = 0;
  // Every run is checked before the first copy, so a bad last run or a cancel leaves `out`
  // untouched.
  for (const ByteRun& run : runs) {
    std::string error;
    if (!Covers(static_cast<uint32_t>(start + run.offset), run.len, &error)) return ReadOutcome::Failed(error);
    total += run.len;
  }
  if (progress && !progress(0, total)) return ReadOutcome::kCancelled;
  const uchar* from = bytes_.data() + (start - base_);
  for (const ByteRun& run : runs) std::memcpy(out + run.offset, from + run.offset, run.len);
  if (progress) progress(total, total);
  return ReadOutcome::kFinished;
}

bool LoadImage(const std::string& path, uint32_t base, ImageSource* out, std::string* error) {
  // Opened without waiting and only as a regular file within the bound, as
  // every file the user names.
  static constexpr ReadBound kDumpBound{kMaxImageBytes, "a dump"};
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error, kDumpBound)) return false;
  std::string why;
  if (bytes.empty()) {
    why = "the file is empty";
  } else if (base + uint64_t{bytes.size()} > (uint64_t{1} << 32)) {
    // A dump that ends exactly at $ffffffff sums to 2^32 and passes; 4 bytes from $fffffffe sum to
    // $100000002 and do not.
    why = "from " + DollarHex8(base) + " it runs past $ffffffff";
  }
  if (!why.empty()) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  *out = ImageSource(base, std::vector<uchar>(bytes.begin(), bytes.end()));
  // Must follow the assignment, which replaces the whole object and its name with it.
  out->set_name(path);
  return true;
}

}  // namespace memkite
