// SPDX-License-Identifier: MIT
#include "hunt/hunt.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/number_text.h"

namespace memkite {

// Types and operations.

bool ParseHuntType(std::string_view text, HuntType* out) {
  for (HuntType t : kValueTypes) {
    if (text == TypeName(t)) {
      *out = t;
      return true;
    }
  }
  return false;
}

namespace {
// HuntOpName indexes this by the enumerator's value, so the names have to stand in the order of
// HuntOp.
constexpr const char* kOpNames[] = {"unknown",   "=",         "!=",        "<",
                                    ">",         "between",   "changed",   "unchanged",
                                    "increased", "decreased", "increased-by", "decreased-by"};
}  // namespace

const char* HuntOpName(HuntOp op) { return kOpNames[static_cast<int>(op)]; }

bool ParseHuntOp(std::string_view text, HuntOp* out) {
  for (HuntOp op : kHuntOps) {
    if (text == HuntOpName(op)) {
      *out = op;
      return true;
    }
  }
  return false;
}

// The number of operands Test reads from the filter: `a` alone for the single comparisons and the
// steps, `a` and `b` for between, and none for the ops that accept everything or look only at the
// older value.
int HuntOpValues(HuntOp op) {
  switch (op) {
    case HuntOp::kEqual:
    case HuntOp::kNotEqual:
    case HuntOp::kLess:
    case HuntOp::kGreater:
    case HuntOp::kIncreasedBy:
    case HuntOp::kDecreasedBy:
      return 1;
    case HuntOp::kBetween:
      return 2;
    default:
      return 0;
  }
}

// Relies on the order of the enumerators: those up to kBetween need no older value, which a first
// scan does not have. A new op has to be placed on the right side of kBetween.
bool HuntOpFirst(HuntOp op) { return op <= HuntOp::kBetween; }
bool HuntOpNext(HuntOp op) { return op != HuntOp::kUnknown; }

// Values that are not numbers have no order and no steps, so they are left with equality and
// changed or unchanged. Next depends on this: for such values it treats whatever is neither kEqual
// nor kUnchanged as changed.
bool ScanOpAllowed(const ScanType& type, HuntOp op, bool first) {
  if (type.kind == ScanKind::kNumber) return first ? HuntOpFirst(op) : HuntOpNext(op);
  if (first) return op == HuntOp::kUnknown || op == HuntOp::kEqual;
  return op == HuntOp::kEqual || op == HuntOp::kChanged || op == HuntOp::kUnchanged;
}

// Settings.

bool Hunt::SetRange(uint32_t start, uint32_t end, std::string* error) {
  if (end < start) {
    *error = "the range ends before it starts";
    return false;
  }
  // Counted in 64 bits because the end is inclusive: 0 to ffffffff is 2^32 bytes, which 32 bits
  // would turn into 0 and let through.
  if (uint64_t{end} - start + 1 > kMaxRange) {
    *error = "a hunt covers at most 800000 bytes (8 MiB)";
    return false;
  }
  // Kept apart from start_ and len_, which the bitmap and the pictures of a hunt under way are
  // laid out by; First takes the new range over.
  next_start_ = start;
  next_end_ = end;
  return true;
}

bool Hunt::SetAlign(uint32_t align, std::string* error) {
  if (align > 4096) {
    *error = "the alignment is at most 4096 (0: the type's size)";
    return false;
  }
  // Takes effect at the next first scan, like the range. 0 is stored as it is, since the type that
  // decides the alignment is known only then.
  next_align_ = align;
  return true;
}

// The filters.

namespace {

// The test that a filter makes, for the type's values widened to int64.
// `raw_mask` keeps the type's bits, for the wrapping steps.
struct Test {
  HuntFilter f;
  int64_t lo, hi;  // between, ordered
  uint64_t raw_mask;
  // `before` matters only to the ops from kChanged on, so a first scan can pass any number for it.
  bool operator()(int64_t now, int64_t before) const {
    switch (f.op) {
      case HuntOp::kUnknown:
        return true;
      case HuntOp::kEqual:
        return now == f.a;
      case HuntOp::kNotEqual:
        return now != f.a;
      case HuntOp::kLess:
        return now < f.a;
      case HuntOp::kGreater:
        return now > f.a;
      case HuntOp::kBetween:
        return now >= lo && now <= hi;
      case HuntOp::kChanged:
        return now != before;
      case HuntOp::kUnchanged:
        return now == before;
      case HuntOp::kIncreased:
        return now > before;
      case HuntOp::kDecreased:
        return now < before;
      case HuntOp::kIncreasedBy:
        // Compared modulo the type's width, so that a counter that wraps still matches: a u8 at
        // 250 increased by 10 is 260, which the mask cuts to 4.
        return (static_cast<uint64_t>(now) & raw_mask) ==
               ((static_cast<uint64_t>(before) + static_cast<uint64_t>(f.a)) & raw_mask);
      case HuntOp::kDecreasedBy:
        return (static_cast<uint64_t>(now) & raw_mask) ==
               ((static_cast<uint64_t>(before) - static_cast<uint64_t>(f.a)) & raw_mask);
    }
    return false;
  }
};

// Sorts the two ends, so that between 9 and 3 means the same as between 3 and 9.
Test MakeTest(HuntType type, const HuntFilter& f) {
  Test t{f, std::min(f.a, f.b), std::max(f.a, f.b), 0};
  const int bits = 8 * TypeSize(type);
  // A shift by 64 is undefined in C++, hence the case of its own; 16 bits give the mask ffff.
  t.raw_mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  return t;
}

// The first scan's verdicts: bit s of bits[] for the slot at
// pic + s * align, set where `pass` holds for its value; returns how many
// are set. One loop per type and test, so that nothing but the comparison
// is left in it (the scan looks at every slot of up to 8 MiB).
template <ValueType kType, typename Pass>
uint64_t MarkSlots(const uchar* pic, uint64_t slots, uint32_t align, Pass pass, uint64_t* bits) {
  uint64_t count = 0;
  for (uint64_t w = 0; w * 64 < slots; ++w) {
    // The last word may stand for fewer than 64 slots, and reading on would leave the picture.
    const uint64_t n = std::min<uint64_t>(64, slots - w * 64);
    const uchar* p = pic + w * 64 * align;
    uint64_t word = 0;
    for (uint64_t k = 0; k < n; ++k) word |= uint64_t{pass(DecodeNumber(p + k * align, kType))} << k;
    // Stored whole, so the bits past the last slot are 0. Reindex and SlotAt count set bits
    // without looking at slots_ and rely on that.
    bits[w] = word;
    count += static_cast<uint64_t>(std::popcount(word));
  }
  return count;
}

#if defined(__SSE2__)
// The first scan for `= value` over values side by side (the type's own
// alignment), sixteen bytes at a time: whole words of 64 slots only; returns
// how many words it did.
template <int kSize>
uint64_t MarkEqualPacked(const uchar* pic, uint64_t slots, uint32_t bits_of_value, uint64_t* bits,
                         uint64_t* count) {
  // The value in every lane, cut to the slot's size. Signed types need no code of their own, as
  // only equality of bits is tested.
  __m128i v;
  if constexpr (kSize == 1) v = _mm_set1_epi8(static_cast<char>(bits_of_value));
  else if constexpr (kSize == 2) v = _mm_set1_epi16(static_cast<short>(bits_of_value));
  else v = _mm_set1_epi32(static_cast<int>(bits_of_value));
  // Rounded down, so that the loads stay inside the slots; the caller does the remaining slots %
  // 64.
  const uint64_t words = slots / 64;
  for (uint64_t w = 0; w < words; ++w) {
    const auto* p = reinterpret_cast<const __m128i*>(pic + w * 64 * kSize);
    uint64_t word = 0;
    if constexpr (kSize == 1) {
      // Four loads of sixteen bytes are 64 slots. The mask has one bit per byte, the lowest
      // address in bit 0, which is the order the bitmap wants.
      for (int i = 0; i < 4; ++i)
        word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + i), v)))}
                << (16 * i);
    } else if constexpr (kSize == 2) {
      // A compare leaves 0 or -1 in each of eight lanes. Packing two results with signed
      // saturation keeps those values as bytes, `a` before `b`, so one mask covers sixteen slots
      // in order.
      for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(p + 2 * i), v);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(p + 2 * i + 1), v);
        word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))} << (16 * i);
      }
    } else {
      // Four slots a load, so sixteen loads fill the word; the mask takes the top bit of each
      // 32-bit lane.
      for (int i = 0; i < 16; ++i) {
        const __m128i e = _mm_cmpeq_epi32(_mm_loadu_si128(p + i), v);
        word |= uint64_t{static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(e)))} << (4 * i);
      }
    }
    bits[w] = word;
    *count += static_cast<uint64_t>(std::popcount(word));
  }
  return words;
}
#endif

// Picks the loop for the filter's op. The operands are copied to locals, so that each lambda holds
// its own values and the loop does not go through `t`.
template <ValueType kType>
uint64_t MarkSlotsOfType(const uchar* pic, uint64_t slots, uint32_t align, const Test& t,
                         uint64_t* bits) {
  const int64_t a = t.f.a, lo = t.lo, hi = t.hi;
  switch (t.f.op) {
    case HuntOp::kEqual: {
#if defined(__SSE2__)
      constexpr int kSize = kType == ValueType::kU8 || kType == ValueType::kS8     ? 1
                            : kType == ValueType::kU16 || kType == ValueType::kS16 ? 2
                                                                                   : 4;
      // The packed compare needs slots side by side: a u16 hunt with alignment 2 qualifies, one
      // with alignment 1 or 4 takes the loop below.
      if (align == kSize) {
        // A value outside the type's range is nowhere; inside it, equal
        // values are equal bits.
        if (a < TypeMin(kType) || a > TypeMax(kType)) {
          std::fill(bits, bits + (slots + 63) / 64, uint64_t{0});
          return 0;
        }
        uint64_t count = 0;
        // The cast keeps the low bits, which are the stored form: -1 becomes ffffffff, and ffff
        // once cut to an s16 lane.
        const uint64_t done = MarkEqualPacked<kSize>(pic, slots, static_cast<uint32_t>(a), bits, &count);
        // The slots after the last whole word: of 150, two words (128 slots) are done and the
        // other 22 go through MarkSlots into bits[2].
        return count + MarkSlots<kType>(pic + done * 64 * kSize, slots - done * 64, align,
                                        [a](int64_t v) { return v == a; }, bits + done);
      }
#endif
      return MarkSlots<kType>(pic, slots, align, [a](int64_t v) { return v == a; }, bits);
    }
    case HuntOp::kNotEqual:
      return MarkSlots<kType>(pic, slots, align, [a](int64_t v) { return v != a; }, bits);
    case HuntOp::kLess:
      return MarkSlots<kType>(pic, slots, align, [a](int64_t v) { return v < a; }, bits);
    case HuntOp::kGreater:
      return MarkSlots<kType>(pic, slots, align, [a](int64_t v) { return v > a; }, bits);
    case HuntOp::kBetween:
      return MarkSlots<kType>(pic, slots, align, [lo, hi](int64_t v) { return v >= lo && v <= hi; },
                              bits);
    default:
      // Against a value before: the first scan has only its own.
      return MarkSlots<kType>(pic, slots, align, [&t](int64_t v) { return t(v, 0); }, bits);
  }
}

// Turns the run-time type into a template argument once per scan, so that the loops over the slots
// do not switch on it.
uint64_t MarkFirstSlots(HuntType type, const uchar* pic, uint64_t slots, uint32_t align,
                        const Test& t, uint64_t* bits) {
  switch (type) {
    case ValueType::kU8:
      return MarkSlotsOfType<ValueType::kU8>(pic, slots, align, t, bits);
    case ValueType::kS8:
      return MarkSlotsOfType<ValueType::kS8>(pic, slots, align, t, bits);
    case ValueType::kU16:
      return MarkSlotsOfType<ValueType::kU16>(pic, slots, align, t, bits);
    case ValueType::kS16:
      return MarkSlotsOfType<ValueType::kS16>(pic, slots, align, t, bits);
    case ValueType::kU32:
      return MarkSlotsOfType<ValueType::kU32>(pic, slots, align, t, bits);
    case ValueType::kS32:
      return MarkSlotsOfType<ValueType::kS32>(pic, slots, align, t, bits);
  }
  return 0;
}

}  // namespace

// The same test the scans make, for a single pair of values. Building it costs a little each time,
// so the scans make theirs once and reuse it.
bool HuntFilterPasses(HuntType type, const HuntFilter& filter, int64_t now, int64_t before) {
  return MakeTest(type, filter)(now, before);
}

// Scans.

ReadOutcome Hunt::First(Link& link, HuntType type, const HuntFilter& filter,
                        const ReadProgress& progress) {
  LinkSource source(link);
  return First(source, type, filter, progress);
}

ReadOutcome Hunt::Next(Link& link, const HuntFilter& filter, const ReadProgress& progress) {
  LinkSource source(link);
  return Next(source, filter, progress);
}

ReadOutcome Hunt::ReadNow(Link& link, uint64_t first, uint64_t n,
                          const std::function<void(uint64_t, uint32_t, int64_t)>& each) {
  LinkSource source(link);
  return ReadNow(source, first, n, each);
}

ReadOutcome Hunt::First(RamSource& source, HuntType type, const HuntFilter& filter,
                        const ReadProgress& progress) {
  return First(source, ScanType::Number(type), filter, progress);
}

ReadOutcome Hunt::First(RamSource& source, const ScanType& scan, const HuntFilter& filter,
                        const ReadProgress& progress) {
  // Widened before the +1, as the end is inclusive.
  const uint64_t len = uint64_t{next_end_} - next_start_ + 1;
  // The new picture goes into the scratch copy; the hunt under way keeps its
  // own until the scan is whole.
  // Every byte of it is read (or the scan fails and it is dropped): its
  // old bytes need no clearing.
  scratch_.resize(len);
  const ReadOutcome r = source.ReadRange(next_start_, len, scratch_.data(), progress);
  // Only scratch_ has been written so far, so a read that fails or is given up leaves the hunt
  // under way as it was.
  if (r != ReadOutcome::kFinished) return r;

  const HuntType type = scan.storage();
  const int size = scan.Size();
  const uint32_t align = next_align_ != 0 ? next_align_ : static_cast<uint32_t>(scan.NaturalAlign());
  // Slots lie at aligned console addresses, not at multiples from the range's start: a start of
  // 80020003 with alignment 4 has a remainder of 3, so the first slot is at offset 1.
  const uint32_t misalign = next_start_ % align;
  const uint64_t first_offset = misalign == 0 ? 0 : align - misalign;
  uint64_t slots = 0;
  // The last slot must fit whole: 64 bytes, offset 0, size 4 and alignment 2 give (64 - 4) / 2 + 1
  // = 31 slots, the last at +60. The test keeps the subtraction from wrapping when the range is
  // too short for one value.
  if (first_offset + static_cast<uint64_t>(size) <= len) {
    slots = (len - first_offset - static_cast<uint64_t>(size)) / align + 1;
  }
  std::vector<uint64_t> bits((slots + 63) / 64, 0);
  uint64_t count = 0;
  if (scan.kind != ScanKind::kNumber) {
    const uchar* pic = scratch_.data();
    for (uint64_t s = 0; s < slots; ++s) {
      if (ScanMatches(scan, pic + first_offset + s * align)) {
        bits[s / 64] |= uint64_t{1} << (s % 64);
        ++count;
      }
    }
  } else if (filter.op == HuntOp::kUnknown) {
    std::fill(bits.begin(), bits.end(), ~uint64_t{0});
    // The bits past the last slot must be 0, or they would count as candidates: with 70 slots the
    // last word keeps 6 bits. With no slots there is no last word, and the test skips this.
    if (slots % 64 != 0) bits.back() = (uint64_t{1} << (slots % 64)) - 1;
    count = slots;
  } else {
    count = MarkFirstSlots(type, scratch_.data() + first_offset, slots, align, MakeTest(type, filter),
                           bits.data());
  }

  // The scan is whole, so the new hunt takes the old one's place. Slots, bitmap and picture belong
  // together and have to change together.
  active_ = true;
  type_ = type;
  scan_ = scan;
  size_ = size;
  start_ = next_start_;
  len_ = len;
  align_ = align;
  first_offset_ = first_offset;
  slots_ = slots;
  count_ = count;
  picture_.swap(scratch_);  // the scratch copy keeps the old picture's room
  // The first scan's picture is picture_ until a next scan changes it.
  first_picture_.clear();
  // Saves a copy of up to 8 MiB until Next has a byte to change.
  first_shared_ = true;
  bits_.swap(bits);
  // The old records hold word numbers and offsets of the hunt just replaced and would corrupt the
  // new one.
  undo_.clear();
  undo_bytes_ = 0;
  undo_trimmed_ = false;
  UndoRecord record;
  // Marks the bottom of the history: undoing this record ends the hunt rather than restoring a
  // bitmap.
  record.first = true;
  PushUndo(std::move(record));
  last_filter_ = filter;
  Reindex();
  return ReadOutcome::kFinished;
}

// Narrows the hunt in three steps: read the candidates' bytes, judge each against an older
// picture, then update bitmap and picture while recording how to go back. The caller must have
// passed `filter.than` through CheckThan, as an unknown name would fall back to the last picture.
ReadOutcome Hunt::Next(RamSource& source, const HuntFilter& filter, const ReadProgress& progress) {
  const int size = size_;
  // Only the candidates' bytes, neighbours joined where that is cheaper.
  RunBuilder runs;
  for (size_t w = 0; w < bits_.size(); ++w) {
    // word & (word - 1) clears the lowest set bit, so this visits the candidates in address order
    // and costs empty words a single test.
    for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
      runs.Add(SlotOffset(w * 64 + static_cast<uint64_t>(std::countr_zero(word))),
               static_cast<uint64_t>(size));
    }
  }
  // Bytes outside the runs are leftovers of earlier reads, so from here on only bytes under a
  // candidate may be used.
  scratch_.resize(len_);
  const ReadOutcome r = source.ReadRuns(start_, runs.runs(), scratch_.data(), progress);
  if (r != ReadOutcome::kFinished) return r;

  UndoRecord record;
  // The state before this scan, taken before anything below changes it.
  record.count = count_;
  record.filter = last_filter_;
  // First every verdict against the old picture, then the picture: with an
  // alignment below the size, candidates share bytes. The record keeps what
  // changed, or the whole old bitmap or picture where that is smaller.
  const Test test = MakeTest(type_, filter);
  const uchar* pic = ThanPicture(filter.than);
  const uchar* now = scratch_.data();
  const bool number = scan_.kind == ScanKind::kNumber;
  auto keep = [&](uint64_t off) {
    if (number) return test(DecodeNumber(now + off, type_), DecodeNumber(pic + off, type_));
    switch (filter.op) {
      case HuntOp::kEqual:
        return ScanMatches(scan_, now + off);
      case HuntOp::kUnchanged:
        return std::equal(now + off, now + off + size, pic + off);
      default:  // changed
        return !std::equal(now + off, now + off + size, pic + off);
    }
  };
  // A copy, because the loop below rewrites bits_ in place and the record may need the bitmap as
  // it was.
  std::vector<uint64_t> old_bits = bits_;
  uint64_t count = 0;
  for (size_t w = 0; w < bits_.size(); ++w) {
    const uint64_t old_word = bits_[w];
    uint64_t kept = 0;
    for (uint64_t word = old_word; word != 0; word &= word - 1) {
      const int bit = std::countr_zero(word);
      const uint64_t off = SlotOffset(w * 64 + static_cast<uint64_t>(bit));
      if (keep(off)) {
        kept |= uint64_t{1} << bit;
      }
    }
    if (kept != old_word) {
      record.word_index.push_back(static_cast<uint32_t>(w));
      record.word_old.push_back(old_word);
      bits_[w] = kept;
    }
    count += static_cast<uint64_t>(std::popcount(kept));
  }
  // A changed word costs 12 bytes in the record, the whole bitmap 8 a word. With 300 words, 200
  // changed ones cost as much as the bitmap and stay a list; 201 switch to the bitmap.
  if (record.word_index.size() * (sizeof(uint32_t) + sizeof(uint64_t)) > old_bits.size() * 8) {
    record.word_index.clear();
    record.word_old.clear();
    record.all_words.swap(old_bits);
  }
  // The survivors' bytes that differ: counted first, to choose the record's form.
  auto for_each_changed = [&](auto&& f) {
    // bits_ holds the survivors by now. Bytes under dropped candidates keep their older values in
    // picture_, since no later scan of this hunt looks at them unless an undo brings the candidate
    // back, and then the older values are the right ones.
    for (size_t w = 0; w < bits_.size(); ++w) {
      for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        const uint64_t off = SlotOffset(w * 64 + static_cast<uint64_t>(std::countr_zero(word)));
        for (int i = 0; i < size; ++i) {
          // Candidates that overlap visit a shared byte twice. When f updates picture_, the second
          // visit finds the bytes equal and skips them, so the old value is recorded once; the
          // counting pass changes nothing and counts the byte twice.
          if (picture_[off + i] != now[off + i]) f(off + i);
        }
      }
    }
  };
  uint64_t changed = 0;
  for_each_changed([&changed](uint64_t) { ++changed; });
  // Last chance to keep the first scan's values, as picture_ is about to change. Once made, the
  // copy serves all later scans of this hunt.
  if (changed != 0 && first_shared_) {
    first_picture_ = picture_;
    first_shared_ = false;
  }
  // A changed byte costs 5 bytes in the record: for a picture of 64 bytes, 12 changes (60) are
  // listed and 13 (65) store the picture whole.
  if (changed * (sizeof(uint32_t) + 1) > picture_.size()) {
    record.all_picture = picture_;
    for_each_changed([&](uint64_t off) { picture_[off] = now[off]; });
  } else {
    // `changed` may count shared bytes twice, so this is an upper bound; PushUndo gives back the
    // excess.
    record.byte_offset.reserve(changed);
    record.byte_old.reserve(changed);
    for_each_changed([&](uint64_t off) {
      // 32 bits are enough, as SetRange keeps a hunt to 8 MiB.
      record.byte_offset.push_back(static_cast<uint32_t>(off));
      record.byte_old.push_back(picture_[off]);
      picture_[off] = now[off];
    });
  }
  count_ = count;
  last_filter_ = filter;
  PushUndo(std::move(record));
  Reindex();
  return ReadOutcome::kFinished;
}

// Takes back the latest scan or drop. Records hold differences to the state right after them, so
// they can be undone only from the newest backwards.
bool Hunt::Undo() {
  if (undo_.empty()) return false;
  UndoRecord& r = undo_.back();
  undo_bytes_ -= r.bytes();
  // Undoing the first scan leaves no hunt. The pictures give their memory back here, while the
  // range and alignment set for the next hunt stay.
  if (r.first) {
    active_ = false;
    count_ = 0;
    slots_ = 0;
    picture_.clear();
    picture_.shrink_to_fit();
    first_picture_.clear();
    first_picture_.shrink_to_fit();
    first_shared_ = false;
    bits_.clear();
    last_filter_ = HuntFilter{};
  } else {
    // The record holds either the whole old bitmap or the changed words, and the same goes for the
    // picture; the form not used is empty and does nothing.
    if (!r.all_words.empty()) bits_.swap(r.all_words);
    for (size_t i = 0; i < r.word_index.size(); ++i) bits_[r.word_index[i]] = r.word_old[i];
    if (!r.all_picture.empty()) picture_.swap(r.all_picture);
    for (size_t i = 0; i < r.byte_offset.size(); ++i) picture_[r.byte_offset[i]] = r.byte_old[i];
    count_ = r.count;
    last_filter_ = r.filter;
  }
  undo_.pop_back();
  Reindex();
  return true;
}

// Takes one candidate out by hand, with a record like a scan's, so that Undo brings it back.
// `rank` must be below count(), because SlotAt has no candidate to give beyond it. The ranks after
// it move down by one.
void Hunt::Drop(uint64_t rank) {
  const uint64_t slot = SlotAt(rank);
  UndoRecord record;
  record.count = count_;
  record.filter = last_filter_;
  record.word_index.push_back(static_cast<uint32_t>(slot / 64));
  record.word_old.push_back(bits_[slot / 64]);
  bits_[slot / 64] &= ~(uint64_t{1} << (slot % 64));
  --count_;
  PushUndo(std::move(record));
  Reindex();
}

uint64_t Hunt::UndoRecord::bytes() const {
  return sizeof(UndoRecord) + word_index.size() * (sizeof(uint32_t) + sizeof(uint64_t)) +
         byte_offset.size() * (sizeof(uint32_t) + 1) + all_words.size() * 8 + all_picture.size();
}

void Hunt::PushUndo(UndoRecord record) {
  // Counted by the elements held, not the room reserved, so the vectors are asked to shrink to
  // match.
  undo_bytes_ += record.bytes();
  record.word_index.shrink_to_fit();
  record.word_old.shrink_to_fit();
  record.byte_offset.shrink_to_fit();
  record.byte_old.shrink_to_fit();
  undo_.push_back(std::move(record));
  // Scales with the hunt's range, with a floor so that small hunts keep a longer history.
  const uint64_t budget = std::max<uint64_t>(kUndoCopies * len_, kUndoFloor);
  // The oldest records go first, the first scan's among them. The newest one stays even when it is
  // over the budget by itself, so that the latest step can be undone.
  while (undo_bytes_ > budget && undo_.size() > 1) {
    undo_bytes_ -= undo_.front().bytes();
    undo_.erase(undo_.begin());
    undo_trimmed_ = true;
  }
}

const uchar* Hunt::ThanPicture(const std::string& than) const {
  if (than.empty() || than == kThanLast) return picture_.data();
  if (than == kThanFirst) return FirstPicture();
  for (const HuntSnapshot& snap : snapshots_) {
    // Shifted so that the hunt's offsets fit: for a snapshot from 80010000 and a hunt from
    // 80020000 the pointer starts 10000 (hex) bytes in.
    if (snap.name == than) return snap.bytes.data() + (start_ - snap.start);
  }
  return picture_.data();  // not reached when CheckThan passed
}

bool Hunt::CheckThan(const std::string& than, std::string* error) const {
  if (!active_) {
    *error = "no hunt under way (first starts one)";
    return false;
  }
  if (than.empty() || than == kThanLast || than == kThanFirst) return true;
  for (const HuntSnapshot& snap : snapshots_) {
    if (snap.name != than) continue;
    // The snapshot must cover the whole range of the hunt, as Next indexes it without a check. The
    // first comparison keeps the subtraction after it from wrapping.
    if (start_ >= snap.start && uint64_t{start_} - snap.start + len_ <= snap.bytes.size()) return true;
    *error = "snapshot " + than + " covers $" + Hex8(snap.start) + "-$" +
             Hex8(snap.start + snap.bytes.size() - 1) + ", not the hunt's range $" + Hex8(start_) +
             "-$" + Hex8(end());
    return false;
  }
  *error = "no snapshot named " + than;
  return false;
}

bool Hunt::CheckSnapshotName(const std::string& name, std::string* error) {
  if (name.empty() || name.size() > 32) {
    *error = "a snapshot's name is 1 to 32 characters";
    return false;
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) {
      *error = "a snapshot's name is letters, digits, _, - and . (" + Quoted(name) + ")";
      return false;
    }
  }
  // CheckThan and ThanPicture test these words before they search the snapshots, so a snapshot
  // with such a name could not be reached.
  if (name == kThanFirst || name == kThanLast) {
    *error = Quoted(name) + " names the hunt's own scans; a snapshot needs another name";
    return false;
  }
  return true;
}

ReadOutcome Hunt::Snap(RamSource& source, const std::string& name, const ReadProgress& progress) {
  // During a hunt the snapshot covers exactly the hunt's range, whatever has been set for the next
  // one, so that it can serve in that hunt's filters.
  const uint32_t start = active_ ? start_ : next_start_;
  const uint64_t len = active_ ? len_ : uint64_t{next_end_} - next_start_ + 1;
  HuntSnapshot snap{name, start, std::vector<uchar>(len)};
  const ReadOutcome r = source.ReadRange(start, len, snap.bytes.data(), progress);
  if (r != ReadOutcome::kFinished) return r;
  // The old snapshot of this name goes only after the new one is read, so a failed read does not
  // lose it.
  DropSnapshot(name);
  snapshots_.push_back(std::move(snap));
  return r;
}

bool Hunt::DropSnapshot(const std::string& name) {
  for (auto it = snapshots_.begin(); it != snapshots_.end(); ++it) {
    if (it->name == name) {
      snapshots_.erase(it);
      return true;
    }
  }
  return false;
}

uint64_t Hunt::snapshot_bytes() const {
  // The first scan's picture costs memory of its own once it is a copy.
  uint64_t n = first_shared_ ? 0 : first_picture_.capacity();
  for (const HuntSnapshot& snap : snapshots_) n += sizeof snap + snap.name.capacity() + snap.bytes.capacity();
  return n;
}

// Leaves out the snapshots and the copy of the first picture, which snapshot_bytes counts.
uint64_t Hunt::memory_bytes() const {
  return picture_.capacity() + scratch_.capacity() + bits_.capacity() * 8 +
         rank_.capacity() * 8 + undo_bytes_;
}

// Candidates by rank.

void Hunt::Reindex() {
  // An entry for each 64 words (4096 slots) with the number of candidates before them. It goes
  // stale with any change to bits_, so First, Next, Undo and Drop all end by rebuilding it.
  rank_.assign((bits_.size() + 63) / 64, 0);
  uint64_t total = 0;
  for (size_t w = 0; w < bits_.size(); ++w) {
    if (w % 64 == 0) rank_[w / 64] = total;
    total += static_cast<uint64_t>(std::popcount(bits_[w]));
  }
}

uint64_t Hunt::SlotAt(uint64_t rank) const {
  // The last run of 64 words that starts at or below the rank, then word by
  // word, then bit by bit.
  size_t run = static_cast<size_t>(std::upper_bound(rank_.begin(), rank_.end(), rank) - rank_.begin()) - 1;
  // Runs without candidates repeat the entry of the run after them; with entries 0, 0, 5 rank 0 is
  // looked up in the second run, as upper_bound passes over equal entries.
  uint64_t left = rank - rank_[run];
  for (size_t w = run * 64; w < bits_.size(); ++w) {
    const auto n = static_cast<uint64_t>(std::popcount(bits_[w]));
    if (left < n) {
      uint64_t word = bits_[w];
      // Drops the candidates before the wanted one: 101100 with `left` 1 becomes 101000, whose
      // lowest set bit, 3, is the slot.
      for (uint64_t k = 0; k < left; ++k) word &= word - 1;
      return w * 64 + static_cast<uint64_t>(std::countr_zero(word));
    }
    left -= n;
  }
  return slots_;  // not reached for rank < count()
}

uint32_t Hunt::AddressAt(uint64_t rank) const {
  return static_cast<uint32_t>(start_ + SlotOffset(SlotAt(rank)));
}

// The value as of the last scan, decoded as a number; for other kinds of value PreviousBytesAt
// gives the bytes.
int64_t Hunt::PreviousAt(uint64_t rank) const {
  return DecodeNumber(picture_.data() + SlotOffset(SlotAt(rank)), type_);
}

int64_t Hunt::FirstAt(uint64_t rank) const {
  return DecodeNumber(FirstPicture() + SlotOffset(SlotAt(rank)), type_);
}

// Points into picture_, so it holds only until the next scan or undo.
const uchar* Hunt::PreviousBytesAt(uint64_t rank) const {
  return picture_.data() + SlotOffset(SlotAt(rank));
}

const uchar* Hunt::FirstBytesAt(uint64_t rank) const {
  return FirstPicture() + SlotOffset(SlotAt(rank));
}

ReadOutcome Hunt::ReadNow(RamSource& source, uint64_t first, uint64_t n,
                          const std::function<void(uint64_t, uint32_t, int64_t)>& each) {
  return ReadNowBytes(source, first, n, [&](uint64_t rank, uint32_t adr, const uchar* bytes) {
    each(rank, adr, DecodeNumber(bytes, type_));
  });
}

// Reads the console's present bytes of `n` candidates from rank `first` without changing the hunt;
// first + n must not exceed count(). `each` is called in rank order once the whole read is done,
// so a failed read calls it for none. The bytes lie in scratch_, which the next read reuses.
ReadOutcome Hunt::ReadNowBytes(RamSource& source, uint64_t first, uint64_t n,
                               const std::function<void(uint64_t, uint32_t, const uchar*)>& each) {
  const auto size = static_cast<uint64_t>(size_);
  RunBuilder runs;
  for (uint64_t r = first; r < first + n; ++r) runs.Add(AddressAt(r) - start_, size);
  // The scratch copy is free between scans.
  scratch_.resize(len_);
  const ReadOutcome r = source.ReadRuns(start_, runs.runs(), scratch_.data(), {});
  if (r != ReadOutcome::kFinished) return r;
  for (uint64_t k = first; k < first + n; ++k) {
    const uint32_t adr = AddressAt(k);
    each(k, adr, scratch_.data() + (adr - start_));
  }
  return r;
}

// The number of candidates below `adr`, which is also the rank of the first one at or after it.
// Gives 0 below the range and count() past the last candidate.
uint64_t Hunt::RankOf(uint32_t adr) const {
  if (!active_) return 0;
  // An address below the start wraps to an offset past the range, so one comparison catches both
  // sides and the next line tells them apart.
  const uint64_t off = static_cast<uint32_t>(adr - start_);
  if (off >= len_) return adr < start_ ? 0 : count_;
  // Rounded up to the next slot: with alignment 4 and no first offset, offset 5 gives slot 2, so
  // the slots at 0 and 4 count as before it.
  const uint64_t slot = off <= first_offset_ ? 0 : (off - first_offset_ + align_ - 1) / align_;
  if (slot >= slots_) return count_;
  // Candidates before `slot`.
  const size_t w = static_cast<size_t>(slot / 64);
  uint64_t before = rank_[w / 64];
  for (size_t k = (w / 64) * 64; k < w; ++k) before += static_cast<uint64_t>(std::popcount(bits_[k]));
  // The mask keeps the bits below the slot; for the first slot of a word it is 0 and adds nothing.
  before += static_cast<uint64_t>(std::popcount(bits_[w] & ((uint64_t{1} << (slot % 64)) - 1)));
  return before;
}

std::vector<uint32_t> Hunt::CountPerBlock(uint64_t block) const {
  // Rounded up, so that a shorter last block has its own count; a block size of 0 gives an empty
  // result instead of a division by zero.
  std::vector<uint32_t> counts(block == 0 ? 0 : (len_ + block - 1) / block, 0);
  if (counts.empty()) return counts;
  for (size_t w = 0; w < bits_.size(); ++w) {
    for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
      // A candidate counts in the block of its first byte, even when its value reaches into the
      // next one.
      ++counts[SlotOffset(w * 64 + static_cast<uint64_t>(std::countr_zero(word))) / block];
    }
  }
  return counts;
}

}  // namespace memkite
