// SPDX-License-Identifier: MIT
#include "code/assembler.h"

#include <vector>

#include "code/instruction.h"
#include "code/instruction_table.h"
#include "code/registers.h"
#include "platform/hex_text.h"

namespace memkite {
namespace {

// Turns one line of MIPS assembly text into its 32-bit instruction word, or into an error message.
// Assemble splits the line into a mnemonic and operands, rejects empty ones and hands the rest to
// a Builder. The Builder tries shorthand forms first, then GTE commands, then the instruction
// table, whose format decides how the operands are read. Its steps share the operand list, the
// instruction's address and the error string. The first step that fails writes the message and
// returns false, which travels straight back up, so the caller's word changes only on success.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the result doesn't depend on the locale. Returns its own copy
// because the input is a view of the caller's text.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Builds one word; every parse step reports through Fail.
class Builder {
 public:
  Builder(std::string_view mnemonic, std::vector<std::string_view> operands, uint32_t pc,
          const AddressResolver* resolver, std::string* error)
      : mnemonic_(mnemonic), operands_(std::move(operands)), pc_(pc), resolver_(resolver),
        error_(error) {}

  bool Build(uint32_t* word);

 private:
  // Returns false so that a parse step can end with "return Fail(...)". The caller's error pointer
  // is written without a check and must not be null.
  bool Fail(const std::string& why) {
    *error_ = mnemonic_ + ": " + why;
    return false;
  }
  // Has to come first in each condition: Gpr, Immediate, Target and Memory index operands_ without
  // a bounds check and rely on the short-circuit after a wrong count.
  bool Count(size_t n, const char* form) {
    if (operands_.size() == n) return true;
    return Fail(std::string("takes ") + form);
  }
  bool Gpr(size_t i, int* r) {
    if (ParseGeneralRegister(operands_[i], r)) return true;
    return Fail("'" + std::string(operands_[i]) + "' is not a general register");
  }
  bool Number(std::string_view text, int64_t* v);
  bool Immediate(size_t i, int64_t lo, int64_t hi, uint32_t* field);
  bool Target(size_t i, uint32_t* address);
  bool BranchOffset(size_t i, uint32_t* field);
  bool Memory(size_t i, int* base, uint32_t* offset);
  bool Pseudo(uint32_t* word, bool* done);
  bool Real(Op op, uint32_t* word);
  bool Gte(int gte, uint32_t* word);

  // An owned copy, since Assemble passes in a temporary lowercase string that is gone once the
  // constructor call ends. The operands below stay views and need the source text to outlive the
  // Builder.
  std::string mnemonic_;
  std::vector<std::string_view> operands_;
  uint32_t pc_;
  const AddressResolver* resolver_;
  std::string* error_;
};

// Reads an optional minus sign, then 0x hex or decimal. It sets no message itself, so each caller
// can word its own, and it leaves *v alone on failure. The sign applies to both bases: "-0x10"
// gives -16. A lone "-" or "0x" is refused.
bool Builder::Number(std::string_view text, int64_t* v) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  bool ok;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    ok = ParseHexDigits(text.substr(2), 8, 0xFFFFFFFFu, &magnitude);
  } else {
    // Ten digits are enough for 4294967295 and can't overflow the 64-bit sum, so the range check
    // can wait until after the loop.
    ok = !text.empty() && text.size() <= 10;
    for (char c : text) {
      if (c < '0' || c > '9') ok = false;
      if (ok) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    ok = ok && magnitude <= 0xFFFFFFFFu;
  }
  if (!ok) return false;
  *v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Both bounds are inclusive. A negative value comes back as a full 32-bit two's complement number,
// -1 as 0xFFFFFFFF, so a caller that allows negatives must mask it before merging it into a word.
bool Builder::Immediate(size_t i, int64_t lo, int64_t hi, uint32_t* field) {
  int64_t v = 0;
  if (!Number(operands_[i], &v)) {
    return Fail("'" + std::string(operands_[i]) + "' is not a number (decimal, or hex with 0x)");
  }
  if (v < lo || v > hi) {
    return Fail(std::string(operands_[i]) + " is out of range (" + std::to_string(lo) + " to " +
                std::to_string(hi) + ")");
  }
  *field = static_cast<uint32_t>(v);
  return true;
}

bool Builder::Target(size_t i, uint32_t* address) {
  std::string_view text = operands_[i];
  // "0x80010020 <main>" as the disassembler writes it: the address counts.
  size_t angle = text.find(" <");
  if (angle != std::string_view::npos) text = Trim(text.substr(0, angle));
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  } else if (!digits.empty() && digits[0] == '$') {
    digits.remove_prefix(1);
  }
  uint64_t v = 0;
  // Hex is tried before the resolver, with or without a prefix, so a name that also reads as a hex
  // number is taken as an address. The resolver gets the text with its prefix intact, and both a
  // null pointer and an empty resolver are skipped.
  if (ParseHexDigits(digits, 8, 0xFFFFFFFFu, &v)) {
    *address = static_cast<uint32_t>(v);
  } else if (!(resolver_ && *resolver_ && (*resolver_)(text, address))) {
    return Fail("'" + std::string(text) + "' is neither a hex address nor a known name");
  }
  // Checked for resolved names too, because branches and jumps store the target in words and would
  // silently lose the low two bits.
  if (*address & 3) return Fail("the target " + std::string(text) + " is not a multiple of 4");
  return true;
}

bool Builder::BranchOffset(size_t i, uint32_t* field) {
  uint32_t target = 0;
  if (!Target(i, &target)) return false;
  // Branches count words from the instruction after the branch. From pc 0x80010000 to 0x80010020
  // that is (0x20 - 4) / 4 = 7, and a branch to itself gives -1, stored as 0xFFFF. The 64-bit
  // arithmetic keeps backward distances negative. The division is exact as long as pc is a
  // multiple of 4.
  int64_t delta = (static_cast<int64_t>(target) - static_cast<int64_t>(pc_) - 4) / 4;
  if (delta < -32768 || delta > 32767) {
    return Fail("the target " + std::string(operands_[i]) + " is out of a branch's reach (128 KiB)");
  }
  *field = static_cast<uint32_t>(delta) & 0xFFFF;
  return true;
}

// Splits at the first "(" and requires ")" as the last character, so "16(sp)" yields "16" and
// "sp". The offset may be hex or decimal, and "(sp)" means offset 0. Negative offsets are cut to
// 16 bits: -4 becomes 0xFFFC.
bool Builder::Memory(size_t i, int* base, uint32_t* offset) {
  std::string_view text = operands_[i];
  size_t open = text.find('(');
  if (open == std::string_view::npos || text.back() != ')') {
    return Fail("'" + std::string(text) + "' is not offset(base)");
  }
  std::string_view off = Trim(text.substr(0, open));
  std::string_view reg = Trim(text.substr(open + 1, text.size() - open - 2));
  if (!ParseGeneralRegister(reg, base)) return Fail("'" + std::string(reg) + "' is not a general register");
  int64_t v = 0;
  if (off.empty()) {
    v = 0;
  } else if (!Number(off, &v) || v < -32768 || v > 32767) {
    return Fail("the offset '" + std::string(off) + "' is not a number from -32768 to 32767");
  }
  *offset = static_cast<uint32_t>(v) & 0xFFFF;
  return true;
}

// Places the register numbers at bits 21, 16 and 11 and the shift amount at bit 6. Nothing is
// masked, so each must be 0 to 31 or it spills into the neighbouring field.
uint32_t R(uint32_t base, int rs, int rt, int rd, uint32_t sa = 0) {
  return base | static_cast<uint32_t>(rs) << 21 | static_cast<uint32_t>(rt) << 16 |
         static_cast<uint32_t>(rd) << 11 | sa << 6;
}

// Handles shorthand that maps to one real instruction. The two results are separate: false means
// an error was reported, while true with *done false means the mnemonic or operand count isn't
// handled here and Build should go on.
bool Builder::Pseudo(uint32_t* word, bool* done) {
  *done = true;
  int a = 0, b = 0;
  uint32_t v = 0;
  const std::string& m = mnemonic_;
  if (m == "nop") {
    if (!Count(0, "no operands")) return false;
    *word = 0;
    return true;
  }
  if (m == "move" || m == "negu" || m == "neg" || m == "not") {
    // Here a is the destination and b the source; register zero fills the other slot. "move a0,a1"
    // becomes addu a0,a1,zero, and "negu a0,a1" becomes subu a0,zero,a1, which is why b moves to
    // the rt position.
    if (!Count(2, "2 operands (rd,rs)") || !Gpr(0, &a) || !Gpr(1, &b)) return false;
    if (m == "move") *word = R(OpInfoOf(Op::kAddu).base, b, 0, a);
    if (m == "negu") *word = R(OpInfoOf(Op::kSubu).base, 0, b, a);
    if (m == "neg") *word = R(OpInfoOf(Op::kSub).base, 0, b, a);
    if (m == "not") *word = R(OpInfoOf(Op::kNor).base, b, 0, a);
    return true;
  }
  if (m == "li") {
    int64_t n = 0;
    if (!Count(2, "2 operands (rt,value)") || !Gpr(0, &a)) return false;
    if (!Number(operands_[1], &n)) return Fail("'" + std::string(operands_[1]) + "' is not a number");
    // As the disassembler writes them: a value in hex is an ori, a decimal
    // one an addiu where it fits.
    const bool hex = operands_[1].size() > 2 && (operands_[1][1] == 'x' || operands_[1][1] == 'X');
    // "li v0,5" becomes addiu and "li v0,0x5" ori, though both would fit addiu. Decimal 40000 is
    // too big for addiu's signed field and falls to ori, which zero-extends. Negatives can only
    // use addiu, so -40000 is refused.
    if (n >= -32768 && n <= 32767 && !(hex && n >= 0)) {
      *word = R(OpInfoOf(Op::kAddiu).base, 0, a, 0) | (static_cast<uint32_t>(n) & 0xFFFF);
    } else if (n >= 0 && n <= 0xFFFF) {
      *word = R(OpInfoOf(Op::kOri).base, 0, a, 0) | static_cast<uint32_t>(n);
    } else {
      return Fail(std::string(operands_[1]) + " needs two instructions (lui, then ori)");
    }
    return true;
  }
  // Both compare register zero so that the branch is always taken: zero equals zero for b, and
  // zero is at least zero for bal, which also links.
  if (m == "b" || m == "bal") {
    if (!Count(1, "1 operand (target)") || !BranchOffset(0, &v)) return false;
    *word = (m == "b" ? OpInfoOf(Op::kBeq).base : OpInfoOf(Op::kBgezal).base) | v;
    return true;
  }
  if (m == "beqz" || m == "bnez") {
    if (!Count(2, "2 operands (rs,target)") || !Gpr(0, &a) || !BranchOffset(1, &v)) return false;
    *word = R(OpInfoOf(m == "beqz" ? Op::kBeq : Op::kBne).base, a, 0, 0) | v;
    return true;
  }
  // With one operand the return address goes to register 31 (ra). Any other count falls through to
  // Real, which expects rd and rs; that is why its message there mentions both forms.
  if (m == "jalr" && operands_.size() == 1) {
    if (!Gpr(0, &a)) return false;
    *word = R(OpInfoOf(Op::kJalr).base, a, 0, 31);
    return true;
  }
  // The two-operand form leaves rd at 0. Three operands go on to Real, where the first must be
  // zero.
  if ((m == "div" || m == "divu") && operands_.size() == 2) {
    if (!Gpr(0, &a) || !Gpr(1, &b)) return false;
    *word = R(OpInfoOf(m == "div" ? Op::kDiv : Op::kDivu).base, a, b, 0);
    return true;
  }
  *done = false;
  return true;
}

// Encodes a table instruction by its operand format. Cases that only fill registers break out to
// the shared R call at the end, where fields they didn't set stay 0; cases with an immediate,
// offset or code build the word themselves and return.
bool Builder::Real(Op op, uint32_t* word) {
  const OpInfo& info = OpInfoOf(op);
  int rs = 0, rt = 0, rd = 0;
  uint32_t v = 0, v2 = 0;
  switch (info.format) {
    case Format::kNone:
      if (!Count(0, "no operands")) return false;
      *word = info.base;
      return true;
    case Format::kRdRsRt:
      if (!Count(3, "3 operands (rd,rs,rt)") || !Gpr(0, &rd) || !Gpr(1, &rs) || !Gpr(2, &rt)) return false;
      break;
    case Format::kRdRtRs:
      if (!Count(3, "3 operands (rd,rt,rs)") || !Gpr(0, &rd) || !Gpr(1, &rt) || !Gpr(2, &rs)) return false;
      break;
    case Format::kRdRtSa:
      if (!Count(3, "3 operands (rd,rt,shift)") || !Gpr(0, &rd) || !Gpr(1, &rt) || !Immediate(2, 0, 31, &v)) {
        return false;
      }
      *word = R(info.base, 0, rt, rd, v);
      return true;
    case Format::kRsRt:
      if (!Count(2, "2 operands (rs,rt)") || !Gpr(0, &rs) || !Gpr(1, &rt)) return false;
      break;
    case Format::kDiv:
      if (!Count(3, "3 operands (zero,rs,rt) or 2 (rs,rt)") || !Gpr(0, &rd) || !Gpr(1, &rs) || !Gpr(2, &rt)) {
        return false;
      }
      if (rd != 0) return Fail("the first of 3 operands is zero (the result goes to hi and lo)");
      break;
    case Format::kRd:
      if (!Count(1, "1 operand (rd)") || !Gpr(0, &rd)) return false;
      break;
    case Format::kRs:
      if (!Count(1, "1 operand (rs)") || !Gpr(0, &rs)) return false;
      break;
    case Format::kJalr:
      if (!Count(2, "1 operand (rs) or 2 (rd,rs)") || !Gpr(0, &rd) || !Gpr(1, &rs)) return false;
      break;
    case Format::kSyscall:
      if (operands_.size() > 1) return Fail("takes at most 1 operand (code)");
      // The code is optional and defaults to 0. Its 20 bits fill bits 6 to 25.
      if (operands_.size() == 1 && !Immediate(0, 0, 0xFFFFF, &v)) return false;
      *word = info.base | v << 6;
      return true;
    case Format::kBreak:
      if (operands_.size() > 2) return Fail("takes at most 2 operands (code,code)");
      // Two optional 10-bit codes: the first goes to bit 16, the second to bit 6. A missing one
      // stays 0.
      if (!operands_.empty() && !Immediate(0, 0, 0x3FF, &v)) return false;
      if (operands_.size() == 2 && !Immediate(1, 0, 0x3FF, &v2)) return false;
      *word = info.base | v << 16 | v2 << 6;
      return true;
    case Format::kRsRtBranch:
      if (!Count(3, "3 operands (rs,rt,target)") || !Gpr(0, &rs) || !Gpr(1, &rt) || !BranchOffset(2, &v)) {
        return false;
      }
      *word = R(info.base, rs, rt, 0) | v;
      return true;
    case Format::kRsBranch:
      // The rt field is passed as 0, so for branches that use those bits to select the condition,
      // info.base has to supply them.
      if (!Count(2, "2 operands (rs,target)") || !Gpr(0, &rs) || !BranchOffset(1, &v)) return false;
      *word = R(info.base, rs, 0, 0) | v;
      return true;
    case Format::kBranch:
      if (!Count(1, "1 operand (target)") || !BranchOffset(0, &v)) return false;
      *word = info.base | v;
      return true;
    case Format::kTarget: {
      uint32_t target = 0;
      if (!Count(1, "1 operand (target)") || !Target(0, &target)) return false;
      // A jump stores only 26 bits of word address, and the CPU takes the top four bits from the
      // address after the jump. 0x80010020 is stored as 0x4008, so a target whose top four bits
      // differ from those of pc + 4 can't be expressed.
      if ((target & 0xF0000000u) != ((pc_ + 4) & 0xF0000000u)) {
        return Fail("the target " + std::string(operands_[0]) +
                    " lies outside the 256 MiB segment of the jump (jr reaches it)");
      }
      *word = info.base | ((target >> 2) & 0x03FFFFFFu);
      return true;
    }
    case Format::kRtRsSigned:
    case Format::kRtRsUnsigned: {
      // The signed and unsigned forms differ only in the accepted range. The mask below matters
      // for negatives: without it, the sign bits of -1 would overwrite the register and opcode
      // fields.
      bool is_signed = info.format == Format::kRtRsSigned;
      if (!Count(3, "3 operands (rt,rs,immediate)") || !Gpr(0, &rt) || !Gpr(1, &rs) ||
          !Immediate(2, is_signed ? -32768 : 0, is_signed ? 32767 : 0xFFFF, &v)) {
        return false;
      }
      *word = R(info.base, rs, rt, 0) | (v & 0xFFFF);
      return true;
    }
    case Format::kRtImm:
      if (!Count(2, "2 operands (rt,immediate)") || !Gpr(0, &rt) || !Immediate(1, 0, 0xFFFF, &v)) return false;
      *word = R(info.base, 0, rt, 0) | v;
      return true;
    case Format::kMem:
      if (!Count(2, "2 operands (rt,offset(base))") || !Gpr(0, &rt) || !Memory(1, &rs, &v)) return false;
      *word = R(info.base, rs, rt, 0) | v;
      return true;
    case Format::kGteMem:
      if (!Count(2, "2 operands (gte register,offset(base))") || !Memory(1, &rs, &v)) return false;
      // The coprocessor register number takes the rt position here, while rs holds the base
      // register from Memory.
      if (!ParseGteDataRegister(operands_[0], &rt)) {
        return Fail("'" + std::string(operands_[0]) + "' is not a GTE data register");
      }
      *word = R(info.base, rs, rt, 0) | v;
      return true;
    case Format::kCop0:
    case Format::kGteData:
    case Format::kGteControl: {
      if (!Count(2, "2 operands (rt,coprocessor register)") || !Gpr(0, &rt)) return false;
      // The general register is the first operand whichever way the data moves; the coprocessor
      // register goes to rd. Each format has its own set of register names, so the parser must
      // match it.
      bool ok = info.format == Format::kCop0       ? ParseCop0Register(operands_[1], &rd)
                : info.format == Format::kGteData ? ParseGteDataRegister(operands_[1], &rd)
                                                  : ParseGteControlRegister(operands_[1], &rd);
      if (!ok) return Fail("'" + std::string(operands_[1]) + "' is not a register of that coprocessor");
      break;
    }
    case Format::kGteCommand: return Fail("is not an instruction");
  }
  *word = R(info.base, rs, rt, rd);
  return true;
}

// Starts from the command's default word and lets each NAME=VALUE operand replace one field, in
// any order. Fields not given keep their default, and if a field is repeated the last one wins.
bool Builder::Gte(int gte, uint32_t* word) {
  uint32_t w = GteCommandWord(gte);
  for (std::string_view field : operands_) {
    size_t eq = field.find('=');
    if (eq == std::string_view::npos) return Fail("'" + std::string(field) + "' is not NAME=VALUE");
    std::string key = Lower(Trim(field.substr(0, eq)));
    std::string value = Lower(Trim(field.substr(eq + 1)));
    struct Choice {
      const char* key;
      int shift;
      bool mvmva_only;  // the matrix, vector and translation of mvmva
      // A value's position in this list is the number encoded, so the order matters: "v=ir" stores
      // 3 at bit 15. Null marks unused slots.
      const char* values[4];
    };
    static constexpr Choice kChoices[] = {
        {"sf", 19, false, {"0", "1", nullptr, nullptr}}, {"lm", 10, false, {"0", "1", nullptr, nullptr}},
        {"mx", 17, true, {"rt", "ll", "lc", "3"}},       {"v", 15, true, {"v0", "v1", "v2", "ir"}},
        {"cv", 13, true, {"tr", "bk", "fc", "none"}},
    };
    bool known = false;
    for (const Choice& c : kChoices) {
      // For commands without a matrix, mx, v and cv are passed over, so they end in the "has no
      // field" error like an unknown key.
      if (key != c.key || (c.mvmva_only && !GteCommandUsesMatrix(gte))) continue;
      // A third value means the field is two bits wide; otherwise it is one bit. The old bits are
      // cleared first, so that "sf=0" can switch off a bit set in the default word.
      const uint32_t mask = c.values[2] ? 3u : 1u;
      for (uint32_t k = 0; k < 4 && !known; ++k) {
        if (c.values[k] && value == c.values[k]) {
          w = (w & ~(mask << c.shift)) | k << c.shift;
          known = true;
        }
      }
      if (!known) return Fail("'" + value + "' is not a value of " + key);
    }
    if (!known) return Fail("has no field '" + key + "'");
  }
  *word = w;
  return true;
}

bool Builder::Build(uint32_t* word) {
  bool done = false;
  // Shorthand must come before the table search, since one-operand jalr and two-operand div share
  // their mnemonics with table entries whose formats demand another operand.
  if (!Pseudo(word, &done)) return false;
  if (done) return true;
  int gte = GteCommandByName(mnemonic_);
  if (gte >= 0) return Gte(gte, word);
  for (size_t i = 1; i < static_cast<size_t>(Op::kCount); ++i) {
    Op op = static_cast<Op>(i);
    // Op::kGte is skipped because GTE commands have already been looked up by their own names
    // above.
    if (op != Op::kGte && OpName(op) == mnemonic_) return Real(op, word);
  }
  *error_ = "'" + mnemonic_ + "' is not an instruction of the console's CPU";
  return false;
}

// Splits "lw ra,16(sp)" into "lw" and {"ra", "16(sp)"}; the commas inside
// "<...>" of a target name are kept.
void Split(std::string_view text, std::string_view* mnemonic, std::vector<std::string_view>* operands) {
  text = Trim(text);
  size_t space = text.find_first_of(" \t");
  *mnemonic = text.substr(0, space);
  if (space == std::string_view::npos) return;
  std::string_view rest = Trim(text.substr(space));
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    operands->push_back(Trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
    // A trailing comma would otherwise vanish: "lw a0," gives "a0" and an empty operand, which
    // Assemble then reports.
    if (Trim(rest).empty()) operands->push_back(std::string_view());
  }
}

}  // namespace

bool Assemble(std::string_view text, uint32_t pc, uint32_t* word, std::string* error,
              const AddressResolver* resolver) {
  std::string_view mnemonic;
  std::vector<std::string_view> operands;
  Split(text, &mnemonic, &operands);
  if (mnemonic.empty()) {
    *error = "no instruction given";
    return false;
  }
  // Must run before the operands are moved into the Builder, whose steps can then count on every
  // operand having at least one character.
  for (std::string_view o : operands) {
    if (o.empty()) {
      *error = std::string(mnemonic) + ": an operand is empty";
      return false;
    }
  }
  uint32_t built = 0;
  // Only the mnemonic is lowered. Operands keep their case, so a resolver sees target names as
  // they were typed.
  Builder builder(Lower(mnemonic), std::move(operands), pc, resolver, error);
  if (!builder.Build(&built)) return false;
  *word = built;
  return true;
}

}  // namespace memkite
