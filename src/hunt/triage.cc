// SPDX-License-Identifier: MIT
#include "hunt/triage.h"

#include "link/hold_halted.h"

namespace memkite {
namespace {

// Runs `work` with the console halted and one resume after it unless frozen.
// Returns whether the console answered every command rightly.
template <class F>
bool Halted(Link& link, F&& work) {
  // The counter is compared with its own earlier reading, so wrong answers from before this call
  // are not charged to `work`.
  const uint64_t before = link.mismatches();
  // Kept outside the inner scope because the hold is gone by the time it is tested: the resume
  // goes out only after the hold has ended.
  int resume = 0;
  {
    HoldHalted hold(link);
    resume = hold.resume();
    work();
  }
  if (resume != 0) ResumePSX(link);
  return link.mismatches() == before;
}

}  // namespace

bool Triage::Start(Link& link, const std::vector<uint32_t>& addresses, const NumberType& type,
                   int64_t base, std::string* error) {
  if (addresses.empty()) {
    *error = "no candidates to try";
    return false;
  }
  if (addresses.size() > kMaxSlots) {
    *error = "triage tries at most 16 candidates at once (" + std::to_string(addresses.size()) + " listed)";
    return false;
  }
  const int64_t step = int64_t{1} << type.frac_bits;
  // The empty check above keeps size() - 1 from wrapping. With 12 fraction bits the step is 4096,
  // so two s16 candidates from 0x7000 end at 0x8000, one past the type's maximum, and are refused.
  const int64_t last = base + step * static_cast<int64_t>(addresses.size() - 1);
  if (base < TypeMin(type.storage) || last > TypeMax(type.storage)) {
    *error = "the values " + FormatNumber(type, base) + " to " + FormatNumber(type, last) +
             " do not all fit in " + NumberTypeName(type);
    return false;
  }
  // Comes after the checks, so a refused request leaves the earlier triage in place. If the undo
  // fails, its slots stay and nothing new is read.
  if (active() && !Undo(link, error)) return false;
  const int size = TypeSize(type.storage);
  std::vector<TriageSlot> slots(addresses.size());
  bool read_ok = true;
  const bool ok = Halted(link, [&] {
    const uint64_t before = link.mismatches();
    // Every read comes before the first write. Otherwise a candidate that overlaps or repeats an
    // earlier one would save a trial value as its original.
    for (size_t i = 0; i < addresses.size(); ++i) {
      slots[i].address = addresses[i];
      slots[i].original.resize(static_cast<size_t>(size));
      GetRamArea(link, static_cast<int32_t>(addresses[i]), static_cast<int16_t>(size),
                 slots[i].original.data());
    }
    read_ok = link.mismatches() == before;
    if (!read_ok) return;
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i].written = base + step * static_cast<int64_t>(i);
      uchar bytes[4];
      EncodeValue(static_cast<uint32_t>(slots[i].written), type.storage, bytes);
      SendRamArea(link, static_cast<int32_t>(slots[i].address), static_cast<int16_t>(size), bytes);
    }
  });
  if (!read_ok) {
    *error = "the console gave a wrong answer reading the candidates; nothing was written";
    return false;
  }
  // Stored even when a write went wrong, since Undo needs the originals to repair a partly written
  // set.
  slots_ = std::move(slots);
  type_ = type;
  if (!ok) {
    *error = "the console gave a wrong answer during the writes; triage undo puts the values back";
    return false;
  }
  return true;
}

bool Triage::Undo(Link& link, std::string* error) {
  if (!active()) {
    *error = "no triage under way";
    return false;
  }
  const bool ok = Halted(link, [&] {
    for (const TriageSlot& s : slots_) {
      SendRamArea(link, static_cast<int32_t>(s.address), static_cast<int16_t>(s.original.size()),
                  s.original.data());
    }
  });
  if (!ok) {
    *error = "the console gave a wrong answer putting the values back; try triage undo again";
    return false;
  }
  // Reached only when the whole pass was answered rightly; until then active() stays true and Undo
  // can be repeated.
  slots_.clear();
  return true;
}

}  // namespace memkite
