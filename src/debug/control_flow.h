// SPDX-License-Identifier: MIT
// Where control goes from one instruction: what the breakpoints need of the
// decoder (which words are branches or jumps, their targets) and what a step
// needs (the way a branch goes with the registers of a stop).
#pragma once
#include <array>
#include <cstdint>

namespace memkite {

struct ControlFlow {
  bool transfers = false;     // a branch or a jump (it has a delay slot)
  bool has_target = false;    // its target is in the word (not through a register)
  uint32_t target = 0;
  int target_register = -1;   // jr, jalr
  int link_register = -1;     // written with pc + 8
};

// The flow of `word` at `pc`.
ControlFlow FlowOf(uint32_t word, uint32_t pc);

// The address the instruction after the branch or jump `word` at `pc` (and
// its delay slot) goes to with the general registers `regs`; pc + 8 for a
// conditional branch not taken. REQUIRES: FlowOf(word, pc).transfers.
uint32_t NextAfterTransfer(uint32_t word, uint32_t pc, const std::array<uint32_t, 32>& regs);

}  // namespace memkite
