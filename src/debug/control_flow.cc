// SPDX-License-Identifier: MIT
#include "debug/control_flow.h"

#include "code/instruction.h"

namespace memkite {

// Answers where one instruction sends control, from its decoded fields. FlowOf gives the facts
// that hold whatever the registers contain; NextAfterTransfer adds the register values of a stop
// to settle which way a branch goes.
ControlFlow FlowOf(uint32_t word, uint32_t pc) {
  const Instruction in = Decode(word, pc);
  ControlFlow f;
  f.transfers = in.kind == InstructionKind::kBranch || in.kind == InstructionKind::kJump;
  f.has_target = in.has_target;
  f.target = in.target;
  f.target_register = in.target_register;
  f.link_register = in.link_register;
  return f;
}

uint32_t NextAfterTransfer(uint32_t word, uint32_t pc, const std::array<uint32_t, 32>& regs) {
  const Instruction in = Decode(word, pc);
  // A register target is settled first, then an unconditional one, so the comparisons below see
  // only conditional branches.
  if (in.target_register >= 0) return regs[static_cast<size_t>(in.target_register)];
  if (!in.conditional) return in.target;
  const uint32_t s = regs[static_cast<size_t>(in.rs)], t = regs[static_cast<size_t>(in.rt)];
  // The comparisons with zero are signed: 0xFFFFFFFF counts as -1 and takes bltz.
  const auto ss = static_cast<int32_t>(s);
  bool taken = false;
  switch (in.op) {
    case Op::kBeq: taken = s == t; break;
    case Op::kBne: taken = s != t; break;
    case Op::kBlez: taken = ss <= 0; break;
    case Op::kBgtz: taken = ss > 0; break;
    case Op::kBltz:
    case Op::kBltzal: taken = ss < 0; break;
    case Op::kBgez:
    case Op::kBgezal: taken = ss >= 0; break;
    default: taken = false; break;  // bc0f/bc2f ...: the coprocessor's condition is not saved
  }
  return taken ? in.target : pc + 8;
}

}  // namespace memkite
