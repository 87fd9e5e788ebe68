// SPDX-License-Identifier: MIT
// The one table of the R3000's instructions that the decoder, the formatter
// and the assembler share: each Op's name, operand format, kind and
// encoding, and the GTE's commands.
#pragma once
#include <cstdint>
#include <string_view>

namespace memkite {

// Every instruction the decoder knows; kInvalid for a word it does not (shown
// as ".word"). The order is the assembler's too (see OpName).
enum class Op : uint8_t {
  kInvalid,
  // SPECIAL
  kSll, kSrl, kSra, kSllv, kSrlv, kSrav, kJr, kJalr, kSyscall, kBreak, kMfhi, kMthi, kMflo, kMtlo,
  kMult, kMultu, kDiv, kDivu, kAdd, kAddu, kSub, kSubu, kAnd, kOr, kXor, kNor, kSlt, kSltu,
  // REGIMM
  kBltz, kBgez, kBltzal, kBgezal,
  // primary
  kJ, kJal, kBeq, kBne, kBlez, kBgtz, kAddi, kAddiu, kSlti, kSltiu, kAndi, kOri, kXori, kLui,
  kLb, kLh, kLwl, kLw, kLbu, kLhu, kLwr, kSb, kSh, kSwl, kSw, kSwr,
  // coprocessors
  kMfc0, kMtc0, kBc0f, kBc0t, kRfe, kMfc2, kCfc2, kMtc2, kCtc2, kBc2f, kBc2t, kLwc2, kSwc2,
  kGte,  // a GTE command: Instruction::gte names which
  kCount
};

// The mnemonic of `op` ("addiu"; "gte" for kGte, ".word" for kInvalid).
std::string_view OpName(Op op);

enum class InstructionKind : uint8_t {
  kInvalid,    // not an instruction of this CPU
  kOther,      // arithmetic, moves, GTE commands, syscall, break, rfe
  kBranch,     // pc-relative, conditional or not (b, bal, beq, bc0f, ...): target known
  kJump,       // j, jal (target known), jr, jalr (through target_register)
  kLoad,       // lb ... lwr, lwc2
  kStore,      // sb ... swr, swc2
};

// How an instruction's operands are written (and read back by the assembler).
enum class Format : uint8_t {
  kNone,          // rfe
  kRdRsRt,        // addu rd,rs,rt
  kRdRtRs,        // sllv rd,rt,rs
  kRdRtSa,        // sll rd,rt,sa
  kRsRt,          // mult rs,rt
  kDiv,           // div zero,rs,rt (objdump's form; "div rs,rt" is read too)
  kRd,            // mfhi rd
  kRs,            // mthi rs, jr rs
  kJalr,          // jalr rd,rs ("jalr rs" for rd = ra)
  kSyscall,       // syscall [code]
  kBreak,         // break [code1[,code2]]
  kRsRtBranch,    // beq rs,rt,target
  kRsBranch,      // bgez rs,target
  kBranch,        // bc0f target
  kTarget,        // j target
  kRtRsSigned,    // addiu rt,rs,-1
  kRtRsUnsigned,  // ori rt,rs,0xffff
  kRtImm,         // lui rt,0xffff
  kMem,           // lw rt,offset(base)
  kCop0,          // mfc0 rt,sr
  kGteData,       // mfc2 rt,ir1
  kGteControl,    // cfc2 rt,flag
  kGteMem,        // lwc2 vxy0,offset(base)
  kGteCommand,    // rtps sf=1,lm=0
};

struct OpInfo {
  std::string_view name;
  Format format;
  InstructionKind kind;
  uint32_t base;        // the word with every operand field zero
  int access_size;      // loads and stores: bytes
  bool to_coprocessor;  // mtc0, mtc2, ctc2: the general register is read
};

const OpInfo& OpInfoOf(Op op);

// The GTE commands: index by the command number (the word's low 6 bits),
// -1 when none has it.
int GteCommandIndex(uint32_t number);
// The name ("rtps"), "" for an index out of range.
std::string_view GteCommandNameAt(int gte);
// -1 when no GTE command has the name (either case).
int GteCommandByName(std::string_view name);
// The word the console's libraries use for the command.
uint32_t GteCommandWord(int gte);
// True for mvmva, whose word also chooses a matrix, a vector and a translation.
bool GteCommandUsesMatrix(int gte);
inline constexpr int kGteCommandCount = 22;

}  // namespace memkite
