// SPDX-License-Identifier: MIT
#include "debug/stub.h"

#include <cstdio>
#include <map>

#include "code/assembler.h"

namespace memkite {

namespace stub {

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 2u << 20;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The stub's program as assembler lines, "label:" lines naming the next
// word, "@name" in an operand standing for a label's address and
// "[FIELD]" for a block field's $zero-relative operand.
class Program {
 public:
  explicit Program(uint32_t place) : place_(place) {}
  void Line(const std::string& text) { lines_.push_back(text); }
  // Assembles every line from `origin`. On failure returns false.
  bool Assemble(uint32_t origin, std::vector<uint32_t>* out, std::string* error) {
    std::map<std::string, uint32_t>& labels = labels_;
    labels.clear();
    uint32_t pc = origin;
    for (const std::string& l : lines_) {
      if (!l.empty() && l.back() == ':') {
        labels[l.substr(0, l.size() - 1)] = pc;
      } else {
        pc += 4;
      }
    }
    pc = origin;
    for (const std::string& l : lines_) {
      if (!l.empty() && l.back() == ':') continue;
      std::string text;
      for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '@') {
          size_t j = i + 1;
          while (j < l.size() && (isalnum(static_cast<unsigned char>(l[j])) || l[j] == '_')) ++j;
          const auto at = labels.find(l.substr(i + 1, j - i - 1));
          if (at == labels.end()) {
            *error = "the stub names no label " + l.substr(i + 1, j - i - 1);
            return false;
          }
          text += Hex(at->second);
          i = j - 1;
        } else {
          text += l[i];
        }
      }
      uint32_t word = 0;
      if (!memkite::Assemble(text, pc, &word, error)) {
        *error = "the stub's line \"" + text + "\": " + *error;
        return false;
      }
      out->push_back(word);
      pc += 4;
    }
    return true;
  }
  // Instruction words so far.
  size_t Words() const {
    size_t n = 0;
    for (const std::string& l : lines_) n += l.empty() || l.back() != ':' ? 1 : 0;
    return n;
  }
  // A label's address after Assemble.
  uint32_t Label(const std::string& name) const {
    const auto at = labels_.find(name);
    return at == labels_.end() ? 0 : at->second;
  }
  // "OFFSET($zero)" of a block field.
  std::string Field(uint32_t field) const { return Hex((place_ & kPhysMask) + field) + "($zero)"; }

 private:
  uint32_t place_;
  std::vector<std::string> lines_;
  std::map<std::string, uint32_t> labels_;
};

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void CommonCode(Program& p, uint32_t place) {
  auto f = [&](uint32_t field) { return p.Field(field); };
  p.Line("common:");
  for (int r = 2; r < 32; ++r) p.Line(std::string("sw $") + kRegNames[r] + ", " + f(kRegs + 4 * r));
  p.Line("mfhi $v0");
  p.Line("sw $v0, " + f(kHi));
  p.Line("mflo $v0");
  p.Line("sw $v0, " + f(kLo));
  p.Line("ori $v0, $zero, 1");
  p.Line("sw $v0, " + f(kInside));
  p.Line("lw $t0, " + f(kWhich));
  p.Line("nop");
  p.Line("sll $t0, $t0, 2");
  p.Line("lw $t1, " + Hex((place & kPhysMask) + kPcTable) + "($t0)");
  p.Line("lw $t2, " + Hex((place & kPhysMask) + kRetTable) + "($t0)");
  p.Line("sw $t1, " + f(kPc));
  p.Line("sw $t2, " + f(kRet));
  // With the PC gone (a stop timed out), the game runs on through every hit.
  p.Line("lw $t3, " + f(kGone));
  p.Line("nop");
  p.Line("bne $t3, $zero, @evict");
  p.Line("nop");
  // The flag first: the PC acts on a stop once it sees the count move.
  p.Line("ori $t3, $zero, 1");
  p.Line("sw $t3, " + f(kFlag));
  p.Line("lw $t4, " + f(kHits));
  p.Line("nop");
  p.Line("addiu $t4, $t4, 1");
  p.Line("sw $t4, " + f(kHits));
  p.Line("sw $zero, " + f(kWaited));
  p.Line("lw $s0, " + f(kBeat));
  p.Line("addu $s1, $zero, $zero");
  // Wait for the flag; count the spins since the PC last changed the beat.
  p.Line("wait:");
  p.Line("lw $t0, " + f(kFlag));
  p.Line("lw $t1, " + f(kBeat));
  p.Line("beq $t0, $zero, @release");
  p.Line("lw $t2, " + f(kLimit));
  p.Line("beq $t1, $s0, @counted");
  p.Line("addiu $s1, $s1, 1");
  p.Line("addu $s0, $t1, $zero");
  p.Line("addu $s1, $zero, $zero");
  p.Line("counted:");
  p.Line("sw $s1, " + f(kWaited));
  p.Line("sltu $t3, $s1, $t2");
  p.Line("bne $t3, $zero, @wait");
  p.Line("nop");
  // Nothing heard for the limit: the game goes on by itself.
  p.Line("lw $t4, " + f(kTimeouts));
  p.Line("nop");
  p.Line("addiu $t4, $t4, 1");
  p.Line("sw $t4, " + f(kTimeouts));
  p.Line("ori $t4, $zero, 1");
  p.Line("sw $t4, " + f(kGone));
  p.Line("sw $zero, " + f(kFlag));
  p.Line("release:");
  p.Line("lw $t0, " + f(kFlushReq));
  p.Line("lw $t1, " + f(kFlushDone));
  p.Line("nop");
  p.Line("beq $t0, $t1, @evict");
  p.Line("nop");
  p.Line("jal @sled");
  p.Line("nop");
  p.Line("sw $t0, " + f(kFlushDone));
  // The return slot may have been rewritten since its lines were cached:
  // run the sled from the slot's address + 4096, which evicts them.
  p.Line("evict:");
  p.Line("lw $t0, " + f(kRet));
  p.Line("addiu $t2, $zero, -16");
  p.Line("addiu $t1, $t0, 4096");
  p.Line("and $t1, $t1, $t2");
  p.Line("jalr $ra, $t1");
  p.Line("nop");
  p.Line("lw $v0, " + f(kHi));
  p.Line("mthi $v0");
  p.Line("lw $v0, " + f(kLo));
  p.Line("mtlo $v0");
  for (int r = 2; r < 32; ++r) p.Line(std::string("lw $") + kRegNames[r] + ", " + f(kRegs + 4 * r));
  p.Line("lw $at, " + f(kRet));
  p.Line("nop");
  // $at comes back in the jump's delay slot; every return slot starts with
  // a nop for the load's own delay.
  p.Line("jr $at");
  p.Line("lw $at, " + f(kRegs + 4));
}

// The hook: called by the game (a function pointer it calls every pass or
// frame), it stops when asked, flushes when asked, then calls on what the
// hook word held before. It keeps every register but $at.
void HookCode(Program& p) {
  auto f = [&](uint32_t field) { return p.Field(field); };
  p.Line("hook:");
  p.Line("lw $at, " + f(kStopReq));
  p.Line("nop");
  p.Line("beq $at, $zero, @hook_flush");
  p.Line("nop");
  p.Line("sw $zero, " + f(kStopReq));
  p.Line("ori $at, $zero, " + std::to_string(kHookSlot));
  p.Line("j @common");
  p.Line("sw $at, " + f(kWhich));
  p.Line("hook_flush:");
  p.Line("lw $at, " + f(kFlushReq));
  p.Line("sw $t0, " + f(kHookT0));
  p.Line("lw $t0, " + f(kFlushDone));
  p.Line("nop");
  p.Line("beq $at, $t0, @hook_done");
  p.Line("nop");
  p.Line("sw $ra, " + f(kHookRa));
  p.Line("jal @sled");
  p.Line("nop");
  p.Line("lw $ra, " + f(kHookRa));
  p.Line("sw $at, " + f(kFlushDone));
  p.Line("hook_done:");
  p.Line("lw $t0, " + f(kHookT0));
  p.Line("hook_tail:");
  p.Line("lw $at, " + f(kOldHook));
  p.Line("nop");
  p.Line("beq $at, $zero, @hook_ret");
  p.Line("nop");
  p.Line("jr $at");
  p.Line("nop");
  p.Line("hook_ret:");
  p.Line("jr $ra");
  p.Line("nop");
}

bool Word(const std::string& line, uint32_t pc, uint32_t* out) {
  std::string error;
  return memkite::Assemble(line, pc, out, &error);
}

uint32_t Must(const std::string& line, uint32_t pc) {
  uint32_t w = 0;
  if (!Word(line, pc, &w)) w = 0;  // the lines here are fixed; tests assemble each one
  return w;
}

std::string FieldOperand(uint32_t place, uint32_t field) {
  return Hex((place & kPhysMask) + field) + "($zero)";
}

}  // namespace

uint32_t PlaceInSegmentOf(uint32_t place, uint32_t addr) {
  const uint32_t phys = place & kPhysMask;
  switch (addr >> 28) {
    case 0x0: return (addr & 0x0FFFFFFFu) < kRamBytes ? phys : 0;
    case 0x8: return (addr & 0x0FFFFFFFu) < kRamBytes ? 0x80000000u | phys : 0;
    case 0xA: return (addr & 0x0FFFFFFFu) < kRamBytes ? 0xA0000000u | phys : 0;
    default: return 0;
  }
}

bool CheckPlace(uint32_t place, std::string* error) {
  if ((place & 0xE0000000u) != 0x80000000u || (place & kPhysMask) >= kRamBytes) {
    *error = "the stub's place must be in RAM, given as its address at 0x80000000 and up";
    return false;
  }
  if (place % 32 != 0) {
    *error = "the stub's place must be a multiple of 32 (its return slots are cache lines)";
    return false;
  }
  if ((place & kPhysMask) + kBlockSize > kZeroReach) {
    *error = "the stub's place must be below 0x80008000 less its block, so that it saves a "
             "register before it changes one";
    return false;
  }
  if ((place & kPhysMask) + kSize > kRamBytes) {
    *error = "the stub does not fit in RAM there";
    return false;
  }
  return true;
}

bool Build(uint32_t place, Image* image, std::string* error) {
  Program p(place);
  for (int n = 0; n < 16; ++n) {
    p.Line("ori $at, $zero, " + std::to_string(n));
    p.Line("j @common");
    p.Line("sw $at, " + p.Field(kWhich));
    p.Line("nop");
  }
  CommonCode(p, place);
  HookCode(p);
  // The code is padded with nops up to the sled, the return slots among
  // them (each is written when used).
  const size_t code_words = p.Words();
  if (kTrampolines + 4 * code_words > kReturnSlots) {
    *error = "the stub's code is longer than its room";
    return false;
  }
  for (size_t i = code_words; i < (kSled - kTrampolines) / 4; ++i) p.Line("nop");
  p.Line("sled:");
  for (uint32_t i = 0; i < kSledBytes / 4; ++i) p.Line("nop");
  p.Line("jr $ra");
  p.Line("nop");
  image->words.clear();
  if (!p.Assemble(place + kTrampolines, &image->words, error)) return false;
  image->hook = p.Label("hook");
  image->hook_tail = p.Label("hook_tail");
  return true;
}

std::vector<uint32_t> DisplacedReturn(uint32_t place, uint32_t slot_addr, uint32_t first,
                                      uint32_t second, uint32_t back) {
  return {0, first, second, Must("j " + Hex(back), slot_addr + 12),
          Must("sw $zero, " + FieldOperand(place, kInside), slot_addr + 16), 0, 0, 0};
}

std::vector<uint32_t> OutOfLine(uint32_t place, uint32_t slot_addr, uint32_t instruction) {
  const uint32_t tramp = place + kTrampolines + 16 * kStepSlot;
  return {0, instruction, Must("j " + Hex(tramp), slot_addr + 8),
          Must("sw $at, " + FieldOperand(place, kRegs + 4), slot_addr + 12), 0, 0, 0, 0};
}

std::vector<uint32_t> ResumeAt(uint32_t place, uint32_t slot_addr, uint32_t at) {
  return {0, Must("j " + Hex(at), slot_addr + 4),
          Must("sw $zero, " + FieldOperand(place, kInside), slot_addr + 8), 0, 0, 0, 0, 0};
}

std::vector<uint32_t> HookReturn(uint32_t place, uint32_t slot_addr, uint32_t hook_tail) {
  return {0, Must("j " + Hex(hook_tail), slot_addr + 4),
          Must("sw $zero, " + FieldOperand(place, kInside), slot_addr + 8), 0, 0, 0, 0, 0};
}

void Patch(uint32_t place, int slot, uint32_t addr, uint32_t out[2]) {
  const uint32_t tramp = place + kTrampolines + 16 * static_cast<uint32_t>(slot);
  out[0] = Must("j " + Hex(tramp), addr);
  out[1] = Must("sw $at, " + FieldOperand(place, kRegs + 4), addr + 4);
}

}  // namespace stub

}  // namespace memkite
