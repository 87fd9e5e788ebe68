// SPDX-License-Identifier: MIT
// Where the hunt's scans read console memory from: the live console over the
// link, or a dump file read into memory (an offline hunt, a pointer scan of a
// saved picture). Both read the same way: a whole range, or runs of it.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "memory/range_reader.h"

namespace memkite {

using ReadProgress = std::function<bool(uint64_t done, uint64_t total)>;

class RamSource {
 public:
  virtual ~RamSource() = default;
  // As ReadRangeInto: [start, start + len) into out[0..len-1].
  virtual ReadOutcome ReadRange(uint32_t start, uint64_t len, uchar* out,
                                const ReadProgress& progress) = 0;
  // As ReadRunsInto: the runs of the range at `start` into out[offset..].
  virtual ReadOutcome ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                               const ReadProgress& progress) = 0;
  // Whether [start, start + len) can be read at all (a dump covers only its
  // own bytes; the console, any address). On failure sets *error.
  virtual bool Covers(uint32_t start, uint64_t len, std::string* error) const = 0;
};

// The console over the link: page reads and sparse runs as the range reader
// makes them (the console halted for each read, one resume after it).
class LinkSource : public RamSource {
 public:
  explicit LinkSource(Link& link) : link_(link) {}
  ReadOutcome ReadRange(uint32_t start, uint64_t len, uchar* out,
                        const ReadProgress& progress) override;
  ReadOutcome ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                       const ReadProgress& progress) override;
  bool Covers(uint32_t, uint64_t, std::string*) const override { return true; }

 private:
  Link& link_;
};

// A picture of memory from `base` on: reads are copies, progress is called
// once at the start and once at the end, and a range it does not cover reads
// as kFailed with Covers' message.
class ImageSource : public RamSource {
 public:
  ImageSource() = default;
  ImageSource(uint32_t base, std::vector<uchar> bytes) : base_(base), bytes_(std::move(bytes)) {}
  ReadOutcome ReadRange(uint32_t start, uint64_t len, uchar* out,
                        const ReadProgress& progress) override;
  ReadOutcome ReadRuns(uint32_t start, std::span<const ByteRun> runs, uchar* out,
                       const ReadProgress& progress) override;
  bool Covers(uint32_t start, uint64_t len, std::string* error) const override;

  uint32_t base() const { return base_; }
  const std::vector<uchar>& bytes() const { return bytes_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

 private:
  uint32_t base_ = 0x80000000;
  std::vector<uchar> bytes_;
  std::string name_;  // the file it came from, for messages
};

// The largest dump a hunt reads: a development console's 8 MiB.
inline constexpr uint64_t kMaxImageBytes = 8u << 20;

// Reads a dump file (raw bytes, as `dump` writes them) that starts at `base`
// in console memory. It must be a regular file of 1 to kMaxImageBytes bytes
// that does not run past $ffffffff. On success returns true with *out set;
// on failure false with the reason (naming the file) in *error.
bool LoadImage(const std::string& path, uint32_t base, ImageSource* out, std::string* error);

}  // namespace memkite
