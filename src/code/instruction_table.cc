// SPDX-License-Identifier: MIT
#include "code/instruction_table.h"

#include <array>

namespace memkite {
namespace {

using K = InstructionKind;
using F = Format;

// Keeps the encodings in two constant arrays and answers lookups on them, by Op for instructions
// and by index, command number or name for GTE commands. An Op's numeric value is its row in kOps,
// so the rows have to stay in the order of the enum; a GTE command's index is likewise its
// position in kGte, and the functions below pass that index among themselves. A lookup that finds
// nothing gives a harmless answer instead of failing: row 0, -1, an empty name or a zero word.
// Nothing here changes at run time, so the functions need no setup and no order of calls.
constexpr uint32_t Special(uint32_t funct) { return funct; }
// Puts a 6-bit opcode into bits 26 to 31: lw's 0x23 becomes 0x8C000000. The unsigned type keeps
// the shift well defined for opcodes from 0x20 up, which reach bit 31.
constexpr uint32_t Primary(uint32_t op) { return op << 26; }
// These branches share primary opcode 1 and are told apart by the rt field, so rt belongs to the
// encoding here and is no operand: bgezal's 0x11 gives 0x04110000.
constexpr uint32_t Regimm(uint32_t rt) { return Primary(1) | rt << 16; }

// In the order of Op.
constexpr std::array<OpInfo, static_cast<size_t>(Op::kCount)> kOps = {{
    {".word", F::kNone, K::kInvalid, 0, 0, false},
    {"sll", F::kRdRtSa, K::kOther, Special(0x00), 0, false},
    {"srl", F::kRdRtSa, K::kOther, Special(0x02), 0, false},
    {"sra", F::kRdRtSa, K::kOther, Special(0x03), 0, false},
    {"sllv", F::kRdRtRs, K::kOther, Special(0x04), 0, false},
    {"srlv", F::kRdRtRs, K::kOther, Special(0x06), 0, false},
    {"srav", F::kRdRtRs, K::kOther, Special(0x07), 0, false},
    {"jr", F::kRs, K::kJump, Special(0x08), 0, false},
    {"jalr", F::kJalr, K::kJump, Special(0x09), 0, false},
    {"syscall", F::kSyscall, K::kOther, Special(0x0C), 0, false},
    {"break", F::kBreak, K::kOther, Special(0x0D), 0, false},
    {"mfhi", F::kRd, K::kOther, Special(0x10), 0, false},
    {"mthi", F::kRs, K::kOther, Special(0x11), 0, false},
    {"mflo", F::kRd, K::kOther, Special(0x12), 0, false},
    {"mtlo", F::kRs, K::kOther, Special(0x13), 0, false},
    {"mult", F::kRsRt, K::kOther, Special(0x18), 0, false},
    {"multu", F::kRsRt, K::kOther, Special(0x19), 0, false},
    {"div", F::kDiv, K::kOther, Special(0x1A), 0, false},
    {"divu", F::kDiv, K::kOther, Special(0x1B), 0, false},
    {"add", F::kRdRsRt, K::kOther, Special(0x20), 0, false},
    {"addu", F::kRdRsRt, K::kOther, Special(0x21), 0, false},
    {"sub", F::kRdRsRt, K::kOther, Special(0x22), 0, false},
    {"subu", F::kRdRsRt, K::kOther, Special(0x23), 0, false},
    {"and", F::kRdRsRt, K::kOther, Special(0x24), 0, false},
    {"or", F::kRdRsRt, K::kOther, Special(0x25), 0, false},
    {"xor", F::kRdRsRt, K::kOther, Special(0x26), 0, false},
    {"nor", F::kRdRsRt, K::kOther, Special(0x27), 0, false},
    {"slt", F::kRdRsRt, K::kOther, Special(0x2A), 0, false},
    {"sltu", F::kRdRsRt, K::kOther, Special(0x2B), 0, false},
    {"bltz", F::kRsBranch, K::kBranch, Regimm(0x00), 0, false},
    {"bgez", F::kRsBranch, K::kBranch, Regimm(0x01), 0, false},
    {"bltzal", F::kRsBranch, K::kBranch, Regimm(0x10), 0, false},
    {"bgezal", F::kRsBranch, K::kBranch, Regimm(0x11), 0, false},
    {"j", F::kTarget, K::kJump, Primary(0x02), 0, false},
    {"jal", F::kTarget, K::kJump, Primary(0x03), 0, false},
    {"beq", F::kRsRtBranch, K::kBranch, Primary(0x04), 0, false},
    {"bne", F::kRsRtBranch, K::kBranch, Primary(0x05), 0, false},
    {"blez", F::kRsBranch, K::kBranch, Primary(0x06), 0, false},
    {"bgtz", F::kRsBranch, K::kBranch, Primary(0x07), 0, false},
    {"addi", F::kRtRsSigned, K::kOther, Primary(0x08), 0, false},
    {"addiu", F::kRtRsSigned, K::kOther, Primary(0x09), 0, false},
    {"slti", F::kRtRsSigned, K::kOther, Primary(0x0A), 0, false},
    {"sltiu", F::kRtRsSigned, K::kOther, Primary(0x0B), 0, false},
    {"andi", F::kRtRsUnsigned, K::kOther, Primary(0x0C), 0, false},
    {"ori", F::kRtRsUnsigned, K::kOther, Primary(0x0D), 0, false},
    {"xori", F::kRtRsUnsigned, K::kOther, Primary(0x0E), 0, false},
    {"lui", F::kRtImm, K::kOther, Primary(0x0F), 0, false},
    {"lb", F::kMem, K::kLoad, Primary(0x20), 1, false},
    {"lh", F::kMem, K::kLoad, Primary(0x21), 2, false},
    {"lwl", F::kMem, K::kLoad, Primary(0x22), 4, false},
    {"lw", F::kMem, K::kLoad, Primary(0x23), 4, false},
    {"lbu", F::kMem, K::kLoad, Primary(0x24), 1, false},
    {"lhu", F::kMem, K::kLoad, Primary(0x25), 2, false},
    {"lwr", F::kMem, K::kLoad, Primary(0x26), 4, false},
    {"sb", F::kMem, K::kStore, Primary(0x28), 1, false},
    {"sh", F::kMem, K::kStore, Primary(0x29), 2, false},
    {"swl", F::kMem, K::kStore, Primary(0x2A), 4, false},
    {"sw", F::kMem, K::kStore, Primary(0x2B), 4, false},
    {"swr", F::kMem, K::kStore, Primary(0x2E), 4, false},
    {"mfc0", F::kCop0, K::kOther, Primary(0x10) | 0u << 21, 0, false},
    {"mtc0", F::kCop0, K::kOther, Primary(0x10) | 4u << 21, 0, true},
    {"bc0f", F::kBranch, K::kBranch, Primary(0x10) | 8u << 21, 0, false},
    {"bc0t", F::kBranch, K::kBranch, Primary(0x10) | 8u << 21 | 1u << 16, 0, false},
    {"rfe", F::kNone, K::kOther, 0x42000010, 0, false},
    {"mfc2", F::kGteData, K::kOther, Primary(0x12) | 0u << 21, 0, false},
    {"cfc2", F::kGteControl, K::kOther, Primary(0x12) | 2u << 21, 0, false},
    {"mtc2", F::kGteData, K::kOther, Primary(0x12) | 4u << 21, 0, true},
    {"ctc2", F::kGteControl, K::kOther, Primary(0x12) | 6u << 21, 0, true},
    {"bc2f", F::kBranch, K::kBranch, Primary(0x12) | 8u << 21, 0, false},
    {"bc2t", F::kBranch, K::kBranch, Primary(0x12) | 8u << 21 | 1u << 16, 0, false},
    {"lwc2", F::kGteMem, K::kLoad, Primary(0x32), 4, false},
    {"swc2", F::kGteMem, K::kStore, Primary(0x3A), 4, false},
    {"gte", F::kGteCommand, K::kOther, 0x4A000000, 0, false},
}};

// One row of kGte. The low 6 bits of the word are the command number and must differ between rows,
// since GteCommandIndex stops at the first match.
struct GteCommand {
  std::string_view name;
  uint32_t word;  // with bit 25 (and the cop2 opcode) left out
};

// The words the console's libraries issue (sf and lm as those set them).
constexpr std::array<GteCommand, kGteCommandCount> kGte = {{
    {"rtps", 0x0180001}, {"nclip", 0x1400006}, {"op", 0x170000C},   {"dpcs", 0x0780010},
    {"intpl", 0x0980011}, {"mvmva", 0x0400012}, {"ncds", 0x0E80413}, {"cdp", 0x1280414},
    {"ncdt", 0x0F80416}, {"nccs", 0x108041B},  {"cc", 0x138041C},    {"ncs", 0x0C8041E},
    {"nct", 0x0D80420},  {"sqr", 0x0A00428},   {"dcpl", 0x0680029},  {"dpct", 0x0F8002A},
    {"avsz3", 0x158002D}, {"avsz4", 0x168002E}, {"rtpt", 0x0280030}, {"gpf", 0x190003D},
    {"gpl", 0x1A0003E},  {"ncct", 0x118043F},
}};

}  // namespace

// Goes through OpInfoOf, so a value outside the enum reads as ".word" too.
std::string_view OpName(Op op) { return OpInfoOf(op).name; }

// The reference points into the constant table and stays valid for the whole run.
const OpInfo& OpInfoOf(Op op) {
  size_t i = static_cast<size_t>(op);
  // kOps has kCount rows, so Op::kCount itself is already out of range; it and anything above fall
  // back to row 0, the kInvalid row.
  return kOps[i < kOps.size() ? i : 0];
}

// Compares the argument unmasked, so the caller has to cut a full word down to its low 6 bits
// first. 0x12 gives 5, the row of mvmva; 0x3B is in no row and gives -1.
int GteCommandIndex(uint32_t number) {
  for (int i = 0; i < kGteCommandCount; ++i) {
    if ((kGte[i].word & 0x3F) == number) return i;
  }
  return -1;
}

// Accepts the -1 that the two searches return, and answers it with the empty name.
std::string_view GteCommandNameAt(int gte) {
  return gte >= 0 && gte < kGteCommandCount ? kGte[gte].name : std::string_view();
}

// Folds only the argument to lower case, which relies on the names in kGte being lower case
// already: "RTPS" and "rtps" both give 0.
int GteCommandByName(std::string_view name) {
  for (int i = 0; i < kGteCommandCount; ++i) {
    std::string_view n = kGte[i].name;
    // Equal lengths are what keep name[k] in bounds in the loop below; they also stop "nc" from
    // matching "ncs".
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      char c = name[k];
      // Plain ASCII arithmetic, independent of the locale: 'T' becomes 't', and other characters
      // pass through unchanged.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == n[k];
    }
    if (same) return i;
  }
  return -1;
}

// Adds back the cop2 opcode (0x48000000) and bit 25 (0x02000000), which the rows leave out: rtps's
// 0x0180001 becomes 0x4A180001. Zero cannot be a command's word, so it marks an index out of
// range.
uint32_t GteCommandWord(int gte) {
  return gte >= 0 && gte < kGteCommandCount ? 0x4A000000u | kGte[gte].word : 0;
}

// An index out of range has the empty name and so gives false.
bool GteCommandUsesMatrix(int gte) { return GteCommandNameAt(gte) == "mvmva"; }

}  // namespace memkite
