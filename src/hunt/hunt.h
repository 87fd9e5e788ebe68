// SPDX-License-Identifier: MIT
// The value hunt: find where the console keeps a value by how it changes.
// A first scan reads a range and keeps every aligned address whose value
// passes a filter; each next scan keeps the candidates whose value passes a
// filter against the value they had at the scan before (or at the first
// scan, or in a snapshot taken by name); undo goes back one scan at a time.
// The scans read the console over the link or a dump file (RamSource).
//
// Memory: the picture of the range as the last scan saw it, one scratch copy
// for the scan under way, a bitmap of one bit per aligned address, and per
// scan an undo record of only what that scan changed (bitmap words and
// picture bytes). No object per candidate. Apart from that, the pictures
// kept for comparing: the range at the first scan and each snapshot.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "memory/ram_source.h"
#include "memory/range_reader.h"
#include "hunt/scan_type.h"
#include "memory/value_type.h"

namespace memkite {

// Value types, little-endian as the console keeps them.
using HuntType = ValueType;
// The names TypeName gives, lower case only, as scripts write them. On
// success returns true with *out set.
bool ParseHuntType(std::string_view text, HuntType* out);

enum class HuntOp : uint8_t {
  kUnknown,      // first scan only: every aligned address
  kEqual,        // = V
  kNotEqual,     // != V
  kLess,         // < V
  kGreater,      // > V
  kBetween,      // between A B, both included, in either order
  kChanged,      // next scans only, against the value at the scan before
  kUnchanged,
  kIncreased,
  kDecreased,
  kIncreasedBy,  // increased-by N: exactly N more, wrapping as the type does
  kDecreasedBy,
};

inline constexpr HuntOp kHuntOps[] = {
    HuntOp::kUnknown,   HuntOp::kEqual,     HuntOp::kNotEqual,  HuntOp::kLess,
    HuntOp::kGreater,   HuntOp::kBetween,   HuntOp::kChanged,   HuntOp::kUnchanged,
    HuntOp::kIncreased, HuntOp::kDecreased, HuntOp::kIncreasedBy, HuntOp::kDecreasedBy};

// The operation's name in scripts: "unknown", "=", "!=", "<", ">",
// "between", "changed", "unchanged", "increased", "decreased",
// "increased-by", "decreased-by".
const char* HuntOpName(HuntOp op);
bool ParseHuntOp(std::string_view text, HuntOp* out);
// How many values the operation takes: 0, 1 or 2.
int HuntOpValues(HuntOp op);
// Whether the operation may start a hunt (unknown, =, !=, <, >, between) or
// narrow one (every operation but unknown).
bool HuntOpFirst(HuntOp op);
bool HuntOpNext(HuntOp op);
// The same for a scan type: numbers (integer or fixed point) take them all;
// bytes, text and groups start with unknown or = (both: every match) and
// narrow with = (still matches), changed and unchanged (any of its bytes).
bool ScanOpAllowed(const ScanType& type, HuntOp op, bool first);

struct HuntFilter {
  // A constructor rather than an aggregate, so {op, a, b} needs no `than`.
  HuntFilter(HuntOp op_ = HuntOp::kUnknown, int64_t a_ = 0, int64_t b_ = 0, std::string than_ = {})
      : op(op_), a(a_), b(b_), than(std::move(than_)) {}
  HuntOp op = HuntOp::kUnknown;
  int64_t a = 0;  // V, A or N, in the type's range (N: 0 to 2^bits - 1)
  int64_t b = 0;  // B
  // What a next scan's changed, unchanged, increased, decreased and -by
  // compare with: "" the last scan, "first" the first scan, or a snapshot's
  // name. The other operations compare with their values and ignore it.
  std::string than;
};

// The names a next scan compares with besides snapshots: "last" (the same as
// "") and "first". A snapshot may not take them.
inline constexpr const char* kThanLast = "last";
inline constexpr const char* kThanFirst = "first";

// A picture of a range kept under a name, to compare next scans with.
struct HuntSnapshot {
  std::string name;
  uint32_t start = 0;
  std::vector<uchar> bytes;  // the range from start on
}; 

// Whether a value of `type` passes `filter`: `now` against the constants,
// or against `before` for the operations that compare two readings (the
// steps wrap as the type does). The scans' own test, for the one value that
// `until` waits on.
bool HuntFilterPasses(HuntType type, const HuntFilter& filter, int64_t now, int64_t before);

class Hunt {
 public:
  // The largest range a hunt takes (the picture and its scratch copy are
  // this big): the 8 MiB of a development console's RAM.
  static constexpr uint64_t kMaxRange = 8u << 20;
  // What the undo records may hold in all: this many times the range (at
  // least kUndoFloor); past it the oldest are dropped. Only scans that change
  // most of a large range come near it.
  static constexpr uint64_t kUndoCopies = 2;
  static constexpr uint64_t kUndoFloor = 1u << 20;
  static constexpr uint32_t kDefaultStart = 0x80000000, kDefaultEnd = 0x801FFFFF;

  // Settings for the next first scan (the hunt under way keeps its own).
  // The range includes its end. On failure (end before start, or longer
  // than kMaxRange) returns false with a message in *error and keeps the old.
  bool SetRange(uint32_t start, uint32_t end, std::string* error);
  // 0: natural alignment (the type's size); else any from 1 to 4096.
  bool SetAlign(uint32_t align, std::string* error);
  uint32_t next_start() const { return next_start_; }
  uint32_t next_end() const { return next_end_; }
  uint32_t next_align() const { return next_align_; }

  // A first scan: reads the whole range (ReadRange: progress and cancel as
  // there) and keeps every aligned address of `type` whose value passes
  // `filter`, replacing the hunt under way. REQUIRES: HuntOpFirst(filter.op).
  // kFinished: the new hunt stands. kCancelled, kFailed (and ExitRequest
  // from a link wait): the hunt is as it was before.
  ReadOutcome First(RamSource& source, const ScanType& type, const HuntFilter& filter,
                    const ReadProgress& progress = {});
  ReadOutcome First(RamSource& source, HuntType type, const HuntFilter& filter,
                    const ReadProgress& progress = {});
  ReadOutcome First(Link& link, HuntType type, const HuntFilter& filter,
                    const ReadProgress& progress = {});
  // A next scan: reads only the candidates' bytes (in runs, see RunBuilder)
  // and keeps the candidates whose value passes `filter` against the value
  // each had at the scan before (or as filter.than says). The picture of the
  // last scan takes the values read either way. REQUIRES: active(),
  // HuntOpNext(filter.op) and CheckThan(filter.than). Outcomes as for First.
  ReadOutcome Next(RamSource& source, const HuntFilter& filter, const ReadProgress& progress = {});
  ReadOutcome Next(Link& link, const HuntFilter& filter, const ReadProgress& progress = {});
  // Whether a next scan can compare with `than` now: "", "last", or "first"
  // during a hunt, or a snapshot that covers the hunt's range. On failure
  // returns false with the reason in *error.
  bool CheckThan(const std::string& than, std::string* error) const;

  // Takes a snapshot named `name` of the hunt's range (of the next first
  // scan's range when no hunt is under way): one read of the whole range,
  // progress and cancel as for First. A snapshot of the same name is
  // replaced. kFinished: it is kept; any other outcome: nothing changes.
  // REQUIRES: CheckSnapshotName(name).
  ReadOutcome Snap(RamSource& source, const std::string& name, const ReadProgress& progress = {});
  // A snapshot's name: 1 to 32 letters, digits, '_', '-' or '.', and not
  // "first" or "last". On failure returns false with the reason in *error.
  static bool CheckSnapshotName(const std::string& name, std::string* error);
  const std::vector<HuntSnapshot>& snapshots() const { return snapshots_; }
  // Drops the snapshot of that name; returns false when there is none.
  bool DropSnapshot(const std::string& name);
  // Goes back one scan; undoing the first scan ends the hunt. Returns false
  // when there is nothing to undo.
  bool Undo();
  // Drops the candidate of rank `rank` from the hunt, as a step that undo
  // takes back. REQUIRES: rank < count().
  void Drop(uint64_t rank);

  // The hunt under way.
  bool active() const { return active_; }
  // The storage type of a number hunt (u8 for bytes and groups).
  HuntType type() const { return type_; }
  const ScanType& scan_type() const { return scan_; }
  uint32_t start() const { return start_; }  // its range, end included
  uint32_t end() const { return static_cast<uint32_t>(start_ + len_ - 1); }
  uint32_t align() const { return align_; }
  uint64_t count() const { return count_; }
  // Scans that undo can take back.
  size_t undo_depth() const { return undo_.size(); }
  // Whether undo records were dropped to stay within the budget.
  bool undo_trimmed() const { return undo_trimmed_; }
  const HuntFilter& last_filter() const { return last_filter_; }
  // Bytes held now: picture, scratch, bitmap and undo records.
  uint64_t memory_bytes() const;
  // Bytes held by the pictures kept for comparing: the first scan's and the
  // snapshots' (each its range's size and a small constant).
  uint64_t snapshot_bytes() const;

  // The candidates in address order, by rank 0 .. count() - 1.
  // REQUIRES: rank < count().
  uint32_t AddressAt(uint64_t rank) const;
  // The value the candidate had at the last scan, and at the first.
  int64_t PreviousAt(uint64_t rank) const;
  int64_t FirstAt(uint64_t rank) const;
  // The candidate's bytes (scan_type().Size() of them) at the last scan and
  // at the first, for any scan type (FormatScanValue shows them).
  const uchar* PreviousBytesAt(uint64_t rank) const;
  const uchar* FirstBytesAt(uint64_t rank) const;
  // The values now of the candidates of rank first .. first + n - 1, read
  // afresh: only their bytes, in one ReadRuns, with no
  // progress. On kFinished calls `each` with every one's rank, address and
  // value, in rank order; on any other outcome calls it for none. The hunt
  // is as it was either way. REQUIRES: first + n <= count().
  ReadOutcome ReadNow(RamSource& source, uint64_t first, uint64_t n,
                      const std::function<void(uint64_t rank, uint32_t adr, int64_t value)>& each);
  ReadOutcome ReadNow(Link& link, uint64_t first, uint64_t n,
                      const std::function<void(uint64_t rank, uint32_t adr, int64_t value)>& each);
  // The same with each candidate's bytes, for any scan type.
  ReadOutcome ReadNowBytes(RamSource& source, uint64_t first, uint64_t n,
                           const std::function<void(uint64_t rank, uint32_t adr, const uchar* bytes)>& each);
  // The rank of the first candidate at or after `adr` (count() if none).
  uint64_t RankOf(uint32_t adr) const;
  // Candidates per block of `block` bytes of the range, from its start.
  std::vector<uint32_t> CountPerBlock(uint64_t block) const;

 private:
  friend class HuntSessionCodec;  // hunt_session.cc: the hunt on disk
  struct UndoRecord {
    bool first = false;                 // undoing it ends the hunt
    uint64_t count = 0;                 // count() before the scan
    HuntFilter filter;                  // last_filter() before the scan
    std::vector<uint32_t> word_index;   // bitmap words the scan changed
    std::vector<uint64_t> word_old;     //   and what they held
    std::vector<uint32_t> byte_offset;  // picture bytes the scan changed
    std::vector<uchar> byte_old;        //   and what they held
    std::vector<uint64_t> all_words;    // or the whole bitmap before the scan
    std::vector<uchar> all_picture;     // or the whole picture before the scan
    uint64_t bytes() const;
  };

  uint64_t SlotOffset(uint64_t slot) const { return first_offset_ + slot * align_; }
  uint64_t SlotAt(uint64_t rank) const;
  void Reindex();
  void PushUndo(UndoRecord record);
  // The picture a next scan compares with, at the range's offset 0.
  const uchar* ThanPicture(const std::string& than) const;

  uint32_t next_start_ = kDefaultStart, next_end_ = kDefaultEnd, next_align_ = 0;

  bool active_ = false;
  HuntType type_ = HuntType::kU8;
  ScanType scan_;
  int size_ = 1;  // scan_.Size()
  uint32_t start_ = kDefaultStart;
  uint64_t len_ = 0;
  uint32_t align_ = 1;
  uint64_t first_offset_ = 0;  // offset of slot 0 from start_
  uint64_t slots_ = 0;
  uint64_t count_ = 0;
  HuntFilter last_filter_;
  std::vector<uchar> picture_;   // the range as the last scan saw it
  std::vector<uchar> first_picture_;  // and as the first scan saw it,
  bool first_shared_ = false;         // unless it is still picture_ itself
  const uchar* FirstPicture() const { return first_shared_ ? picture_.data() : first_picture_.data(); }
  std::vector<HuntSnapshot> snapshots_;
  std::vector<uchar> scratch_;   // the scan under way
  std::vector<uint64_t> bits_;   // one bit per slot
  std::vector<uint64_t> rank_;   // candidates before each run of 64 words
  std::vector<UndoRecord> undo_;
  uint64_t undo_bytes_ = 0;
  bool undo_trimmed_ = false;
};

}  // namespace memkite
