// SPDX-License-Identifier: MIT
#include "code/xrefs.h"

#include <algorithm>

#include "code/instruction.h"

namespace memkite {
namespace {

// The RAM's address with its mirror bits dropped; other addresses as they are.
uint32_t Physical(uint32_t a) {
  // The top three bits choose the segment: 0, 4 and 5 are addresses from 0x00000000, 0x80000000
  // and 0xA0000000. Below 8 MiB they fold together, so 0x80100010 and 0xA0100010 both give
  // 0x00100010, while 0x1F801000 stays as it is.
  const uint32_t segment = a >> 29;
  if ((segment == 0 || segment == 4 || segment == 5) && (a & 0x1FFFFFFF) < 0x00800000) return a & 0x1FFFFFFF;
  return a;
}

uint32_t WordAt(std::span<const uchar> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The ori immediate is zero-extended and the others are sign-extended: 0x80110000 with 0xfff0
// gives 0x8011fff0 by ori but 0x8010fff0 by addiu or a load.
uint32_t Formed(const Instruction& in, uint32_t reg_value) {
  if (in.op == Op::kOri) return reg_value | in.imm;
  return reg_value + static_cast<uint32_t>(static_cast<int16_t>(in.imm));
}

// The address `in` forms from register `r` holding `value`, when it forms one.
bool FormsFrom(const Instruction& in, int r, uint32_t value, uint32_t* formed) {
  const bool immediate = (in.op == Op::kAddiu || in.op == Op::kAddi || in.op == Op::kOri) && in.rs == r;
  const bool access = (in.kind == InstructionKind::kLoad || in.kind == InstructionKind::kStore) && in.base == r;
  if (!immediate && !access) return false;
  *formed = Formed(in, value);
  return true;
}

// A jump or branch that links is expected to return, so jal does not end the flow; j, jr and an
// unconditional branch without a link do.
bool EndsFlow(const Instruction& in) {
  return (in.kind == InstructionKind::kJump && in.link_register < 0) ||
         (in.kind == InstructionKind::kBranch && !in.conditional && in.link_register < 0);
}

class Finder {
 public:
  Finder(uint32_t base, std::span<const uchar> bytes, uint32_t target, const XrefOptions& options)
      : base_(base), bytes_(bytes), target_(Physical(target)), options_(options) {}

  std::vector<Xref> Run() {
    // One to three bytes left over at the end are not read.
    for (size_t at = 0; at + 4 <= bytes_.size(); at += 4) Word(at);
    // A pair is reported at its second instruction while the scan is still at the lui, ahead of
    // the words in between, so found_ fills out of order.
    std::sort(found_.begin(), found_.end(),
              [](const Xref& a, const Xref& b) { return a.address < b.address; });
    return found_;
  }

 private:
  uint32_t Address(size_t at) const { return base_ + static_cast<uint32_t>(at); }

  void Report(size_t at, XrefKind kind, uint32_t word, uint32_t lui = 0) {
    found_.push_back({Address(at), kind, lui, word});
  }

  void Word(size_t at) {
    const uint32_t w = WordAt(bytes_, at);
    // Code cannot be told from data here, so each word is compared as data as well as decoded.
    if (Physical(w) == target_) Report(at, XrefKind::kData, w);
    const uint32_t op = w >> 26;
    if (op == 0x0F) Lui(at, w);
    if (op == 0x02 || op == 0x03) {
      const Instruction in = Decode(w, Address(at));
      if (Physical(in.target) == target_) Report(at, XrefKind::kJump, w);
    }
    // Bits 21 to 25 hold the base register, and 28 is gp; testing them first saves decoding the
    // other words.
    if (options_.has_gp && ((w >> 21) & 31) == 28) Gp(at, w);
  }

  void Gp(size_t at, uint32_t w) {
    const Instruction in = Decode(w, Address(at));
    uint32_t formed = 0;
    if (FormsFrom(in, 28, options_.gp, &formed) && Physical(formed) == target_) Report(at, XrefKind::kGp, w);
  }

  void Lui(size_t at, uint32_t w) {
    const int r = static_cast<int>((w >> 16) & 31);
    const uint32_t value = (w & 0xFFFF) << 16;
    // Register 0 cannot hold the value, and a real lui has zeros in its rs field.
    if (r == 0 || ((w >> 21) & 31) != 0) return;
    // Only a target within reach of a 16-bit offset from the lui's value.
    const uint32_t lo = value - 0x8000, hi = value + 0xFFFF;
    if (!Near(lo, hi)) return;
    size_t last = at + 4 * static_cast<size_t>(options_.follow);
    for (size_t next = at + 4; next <= last && next + 4 <= bytes_.size(); next += 4) {
      const Instruction in = Decode(WordAt(bytes_, next), Address(next));
      // The use is tested before the write, so lw at,16(at) is reported even though it ends the
      // life of the lui's value.
      uint32_t formed = 0;
      if (FormsFrom(in, r, value, &formed) && Physical(formed) == target_) {
        Report(next, XrefKind::kPair, in.word, Address(at));
      }
      if (in.writes & (1u << r)) return;
      // The delay slot still runs: a jr at offset 4 leaves offset 8 as the last word looked at.
      if (EndsFlow(in)) last = std::min(last, next + 4);
    }
  }

  // Whether some mirror of the target lies in [lo, hi] (wrapping).
  bool Near(uint32_t lo, uint32_t hi) const {
    for (uint32_t mirror : {0x00000000u, 0x80000000u, 0xA0000000u}) {
      const uint32_t t = target_ < 0x00800000 ? (target_ | mirror) : target_;
      // Unsigned subtraction makes this one compare work across zero. For lui 0, lo is 0xFFFF8000
      // and hi 0xFFFF; a target of 0x10 gives 0x8010, within the span of 0x17FFF.
      if (t - lo <= hi - lo) return true;
      if (target_ >= 0x00800000) break;
    }
    return false;
  }

  uint32_t base_;
  std::span<const uchar> bytes_;
  uint32_t target_;
  XrefOptions options_;
  std::vector<Xref> found_;
};

}  // namespace

std::string_view XrefKindName(XrefKind kind) {
  switch (kind) {
    case XrefKind::kPair: return "pair";
    case XrefKind::kGp: return "gp";
    case XrefKind::kJump: return "jump";
    case XrefKind::kData: return "data";
  }
  return "";
}

bool SameConsoleAddress(uint32_t a, uint32_t b) { return Physical(a) == Physical(b); }

std::vector<Xref> FindXrefs(uint32_t base, std::span<const uchar> bytes, uint32_t target,
                            const XrefOptions& options) {
  // Bytes to the next multiple of 4: a base ending in 2 skips 2, one ending in 1 skips 3, an
  // aligned one none.
  const size_t skip = (4 - (base & 3)) & 3;
  if (bytes.size() <= skip) return {};
  return Finder(base + static_cast<uint32_t>(skip), bytes.subspan(skip), target, options).Run();
}

}  // namespace memkite
