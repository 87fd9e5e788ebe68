// SPDX-License-Identifier: MIT
// Triage of a hunt's last few candidates: a distinct value written into each
// (base, base + 1, ...; for fixed point whole steps), so the game shows which
// one it really uses; then every candidate's original bytes put back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "hunt/scan_type.h"

namespace memkite {

struct TriageSlot {
  uint32_t address = 0;
  std::vector<uchar> original;  // the bytes before the write
  int64_t written = 0;          // the raw value written
};

class Triage {
 public:
  static constexpr size_t kMaxSlots = 16;

  // Reads each candidate's bytes and writes base + i * step into candidate
  // i (step 1, or one whole unit of a fixed-point type), with the console
  // halted from the first read to the last write and one resume after it
  // unless frozen. A triage under way is put back first. On success returns
  // true; on failure (no candidates, more than kMaxSlots, a type that is not
  // a number, values past the type's range, a wrong answer from the
  // console) false with the reason in *error, having written nothing new.
  bool Start(Link& link, const std::vector<uint32_t>& addresses, const NumberType& type,
             int64_t base, std::string* error);
  // Writes back every candidate's original bytes, in one halted stretch.
  // Returns false with a message when no triage is under way or the console
  // answered wrongly (the slots are kept then, to try again).
  bool Undo(Link& link, std::string* error);

  bool active() const { return !slots_.empty(); }
  const std::vector<TriageSlot>& slots() const { return slots_; }
  const NumberType& type() const { return type_; }

 private:
  std::vector<TriageSlot> slots_;
  NumberType type_;
};

}  // namespace memkite
