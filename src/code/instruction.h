// SPDX-License-Identifier: MIT
// One word of the console's code decoded: what the R3000 (with its
// coprocessor 0 and the GTE as coprocessor 2) does with it, as data for the
// breakpoints and the cross-references, and as text for the disassembly.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "code/instruction_table.h"  // Op, InstructionKind

namespace memkite {

// Bits of Instruction::hilo_reads / hilo_writes.
inline constexpr uint8_t kHi = 1;
inline constexpr uint8_t kLo = 2;

struct Instruction {
  uint32_t word = 0;
  uint32_t pc = 0;  // where the word lies
  Op op = Op::kInvalid;
  InstructionKind kind = InstructionKind::kInvalid;
  // Branches and jumps: the next instruction (pc + 4) runs before the jump.
  bool has_delay_slot = false;
  // Branches: false for those always taken (b, bal); jumps are never conditional.
  bool conditional = false;
  // kBranch, j and jal: where control goes when taken. For a conditional
  // branch the other way is pc + 8.
  bool has_target = false;
  uint32_t target = 0;
  // jr, jalr: the register holding the destination; -1 otherwise.
  int target_register = -1;
  // jal, bal, bltzal, bgezal: 31; jalr: its rd; -1 otherwise. Written with
  // the return address pc + 8 (also when a conditional one is not taken).
  int link_register = -1;
  // General registers read and written, bit r for register r; $zero is never
  // in either. The link register is among the writes.
  uint32_t reads = 0;
  uint32_t writes = 0;
  uint8_t hilo_reads = 0;   // kHi | kLo
  uint8_t hilo_writes = 0;
  // The general register a load or an mfc0/mfc2/cfc2 writes after a delay:
  // the next instruction still sees its old value. -1 for none.
  int delayed_register = -1;
  // Loads and stores (lwc2, swc2 too): base register, signed offset, bytes.
  int base = -1;
  int16_t offset = 0;
  int access_size = 0;
  // The fields, for the formatter and for tests.
  int rs = 0, rt = 0, rd = 0, sa = 0;
  uint16_t imm = 0;
  int gte = -1;  // kGte: index into the GTE command table (GteCommandName)
};

// Decodes `word` found at `pc`. Never fails: an unknown word gives kInvalid.
// Encodings with bits set in fields this CPU requires to be zero are kInvalid
// too, as objdump has them (they are seldom code).
Instruction Decode(uint32_t word, uint32_t pc);

// The GTE command's name ("rtps") for Instruction::gte.
std::string_view GteCommandName(int gte);

// True when `next` (the instruction right after `load`) reads the register
// `load` writes after its delay, and so sees the old value. lwl/lwr pairs on
// one register merge and are not such a use.
bool UsesLoadDelay(const Instruction& load, const Instruction& next);

// Names an address for a branch target, "" for none.
using AddressNamer = std::function<std::string(uint32_t address)>;

struct InstructionText {
  std::string mnemonic;  // "addiu", "li", ".word"
  std::string operands;  // "sp,sp,-24", "0x80010020 <main>", "0x3f"
};

// The instruction as objdump writes it (mnemonic and comma-separated
// operands), with its pseudo forms (nop, move, li, b, bal, beqz, bnez, negu,
// neg) unless `raw`; coprocessor 0 registers by name ("sr"), GTE registers
// by name ("ir1"), GTE commands by name with their fields ("mvmva
// sf=1,mx=rt,v=v0,cv=tr,lm=0"). A target is written as "0x%08x", followed
// by " <name>" when `namer` gives one.
InstructionText FormatInstruction(const Instruction& in, bool raw = false,
                                  const AddressNamer* namer = nullptr);

// mnemonic and operands in one line: the mnemonic padded to 8 columns.
std::string InstructionLine(const InstructionText& text);

}  // namespace memkite
