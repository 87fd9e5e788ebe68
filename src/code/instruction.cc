// SPDX-License-Identifier: MIT
#include "code/instruction.h"

#include <array>
#include <cstdio>

#include "code/instruction_table.h"
#include "code/registers.h"

namespace memkite {
namespace {

constexpr uint32_t Bit(int r) { return r == 0 ? 0u : 1u << r; }

Op SpecialOp(uint32_t funct) {
  switch (funct) {
    case 0x00: return Op::kSll;
    case 0x02: return Op::kSrl;
    case 0x03: return Op::kSra;
    case 0x04: return Op::kSllv;
    case 0x06: return Op::kSrlv;
    case 0x07: return Op::kSrav;
    case 0x08: return Op::kJr;
    case 0x09: return Op::kJalr;
    case 0x0C: return Op::kSyscall;
    case 0x0D: return Op::kBreak;
    case 0x10: return Op::kMfhi;
    case 0x11: return Op::kMthi;
    case 0x12: return Op::kMflo;
    case 0x13: return Op::kMtlo;
    case 0x18: return Op::kMult;
    case 0x19: return Op::kMultu;
    case 0x1A: return Op::kDiv;
    case 0x1B: return Op::kDivu;
    case 0x20: return Op::kAdd;
    case 0x21: return Op::kAddu;
    case 0x22: return Op::kSub;
    case 0x23: return Op::kSubu;
    case 0x24: return Op::kAnd;
    case 0x25: return Op::kOr;
    case 0x26: return Op::kXor;
    case 0x27: return Op::kNor;
    case 0x2A: return Op::kSlt;
    case 0x2B: return Op::kSltu;
    default: return Op::kInvalid;
  }
}

Op RegimmOp(uint32_t rt) {
  switch (rt) {
    case 0x00: return Op::kBltz;
    case 0x01: return Op::kBgez;
    case 0x10: return Op::kBltzal;
    case 0x11: return Op::kBgezal;
    default: return Op::kInvalid;
  }
}

Op Cop0Op(uint32_t w) {
  uint32_t rs = (w >> 21) & 31;
  if (rs == 0) return Op::kMfc0;
  if (rs == 4) return Op::kMtc0;
  if (rs == 8) {
    uint32_t rt = (w >> 16) & 31;
    return rt == 0 ? Op::kBc0f : rt == 1 ? Op::kBc0t : Op::kInvalid;
  }
  if ((w & 0x01FFFFFF) == 0x10 && (w & 0x02000000)) return Op::kRfe;
  return Op::kInvalid;
}

Op Cop2Op(uint32_t w, int* gte) {
  if (w & 0x02000000) {
    *gte = GteCommandIndex(w & 0x3F);
    return *gte < 0 ? Op::kInvalid : Op::kGte;
  }
  switch ((w >> 21) & 31) {
    case 0: return Op::kMfc2;
    case 2: return Op::kCfc2;
    case 4: return Op::kMtc2;
    case 6: return Op::kCtc2;
    case 8: {
      uint32_t rt = (w >> 16) & 31;
      return rt == 0 ? Op::kBc2f : rt == 1 ? Op::kBc2t : Op::kInvalid;
    }
    default: return Op::kInvalid;
  }
}

Op PrimaryOp(uint32_t w, int* gte) {
  switch (w >> 26) {
    case 0x00: return SpecialOp(w & 0x3F);
    case 0x01: return RegimmOp((w >> 16) & 31);
    case 0x02: return Op::kJ;
    case 0x03: return Op::kJal;
    case 0x04: return Op::kBeq;
    case 0x05: return Op::kBne;
    case 0x06: return Op::kBlez;
    case 0x07: return Op::kBgtz;
    case 0x08: return Op::kAddi;
    case 0x09: return Op::kAddiu;
    case 0x0A: return Op::kSlti;
    case 0x0B: return Op::kSltiu;
    case 0x0C: return Op::kAndi;
    case 0x0D: return Op::kOri;
    case 0x0E: return Op::kXori;
    case 0x0F: return Op::kLui;
    case 0x10: return Cop0Op(w);
    case 0x12: return Cop2Op(w, gte);
    case 0x20: return Op::kLb;
    case 0x21: return Op::kLh;
    case 0x22: return Op::kLwl;
    case 0x23: return Op::kLw;
    case 0x24: return Op::kLbu;
    case 0x25: return Op::kLhu;
    case 0x26: return Op::kLwr;
    case 0x28: return Op::kSb;
    case 0x29: return Op::kSh;
    case 0x2A: return Op::kSwl;
    case 0x2B: return Op::kSw;
    case 0x2E: return Op::kSwr;
    case 0x32: return Op::kLwc2;
    case 0x3A: return Op::kSwc2;
    default: return Op::kInvalid;
  }
}

// The bits of `w` that the operand format leaves unused and this CPU (as
// objdump) wants zero.
uint32_t MustBeZero(const OpInfo& info, Op op) {
  switch (info.format) {
    case Format::kRdRtSa:
    case Format::kRtImm: return 31u << 21;
    case Format::kRdRsRt:
    case Format::kRdRtRs: return 31u << 6;
    case Format::kRsRt:
    case Format::kDiv: return 0x3FFu << 6;
    case Format::kRd: return (0x3FFu << 16) | (31u << 6);
    case Format::kRs: return 0x7FFFu << 6;
    case Format::kJalr: return (31u << 16) | (31u << 6);
    case Format::kRsBranch: return op == Op::kBlez || op == Op::kBgtz ? 31u << 16 : 0u;
    case Format::kCop0:
    case Format::kGteData:
    case Format::kGteControl: return 0x7FFu;
    default: return 0;
  }
}

void SetRegisters(Instruction* in, const OpInfo& info) {
  const int rs = in->rs, rt = in->rt, rd = in->rd;
  switch (info.format) {
    case Format::kRdRsRt:
    case Format::kRdRtRs: in->reads = Bit(rs) | Bit(rt); in->writes = Bit(rd); break;
    case Format::kRdRtSa: in->reads = Bit(rt); in->writes = Bit(rd); break;
    case Format::kRsRt:
    case Format::kDiv: in->reads = Bit(rs) | Bit(rt); in->hilo_writes = kHi | kLo; break;
    case Format::kRd:
      in->writes = Bit(rd);
      in->hilo_reads = in->op == Op::kMfhi ? kHi : kLo;
      break;
    case Format::kRs:
      in->reads = Bit(rs);
      if (in->op == Op::kMthi) in->hilo_writes = kHi;
      if (in->op == Op::kMtlo) in->hilo_writes = kLo;
      break;
    case Format::kJalr: in->reads = Bit(rs); in->writes = Bit(rd); break;
    case Format::kRsRtBranch: in->reads = Bit(rs) | Bit(rt); break;
    case Format::kRsBranch: in->reads = Bit(rs); break;
    case Format::kRtRsSigned:
    case Format::kRtRsUnsigned: in->reads = Bit(rs); in->writes = Bit(rt); break;
    case Format::kRtImm: in->writes = Bit(rt); break;
    case Format::kMem:
      in->reads = Bit(rs);
      if (info.kind == InstructionKind::kStore) {
        in->reads |= Bit(rt);
      } else {
        in->writes = Bit(rt);
        if (in->op == Op::kLwl || in->op == Op::kLwr) in->reads |= Bit(rt);
      }
      break;
    case Format::kGteMem: in->reads = Bit(rs); break;
    case Format::kCop0:
    case Format::kGteData:
    case Format::kGteControl:
      if (info.to_coprocessor) in->reads = Bit(rt); else in->writes = Bit(rt);
      break;
    default: break;
  }
  if (in->link_register >= 0) in->writes |= Bit(in->link_register);
}

void SetFlow(Instruction* in, const OpInfo& info) {
  const uint32_t w = in->word;
  if (info.kind == InstructionKind::kBranch) {
    in->has_delay_slot = true;
    in->has_target = true;
    in->target = in->pc + 4 + (static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFF)) << 2);
    bool always = (in->op == Op::kBeq && in->rs == 0 && in->rt == 0) ||
                  ((in->op == Op::kBgez || in->op == Op::kBgezal) && in->rs == 0);
    in->conditional = !always;
    if (in->op == Op::kBltzal || in->op == Op::kBgezal) in->link_register = 31;
  } else if (info.kind == InstructionKind::kJump) {
    in->has_delay_slot = true;
    if (in->op == Op::kJ || in->op == Op::kJal) {
      in->has_target = true;
      in->target = ((in->pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
      if (in->op == Op::kJal) in->link_register = 31;
    } else {
      in->target_register = in->rs;
      if (in->op == Op::kJalr) in->link_register = in->rd;
    }
  }
}

void SetAccess(Instruction* in, const OpInfo& info) {
  if (info.kind != InstructionKind::kLoad && info.kind != InstructionKind::kStore) return;
  in->base = in->rs;
  in->offset = static_cast<int16_t>(in->imm);
  in->access_size = info.access_size;
  if (info.kind == InstructionKind::kLoad && info.format == Format::kMem && in->rt != 0) {
    in->delayed_register = in->rt;
  }
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

std::string Signed(int32_t v) { return std::to_string(v); }

std::string Target(uint32_t target, const AddressNamer* namer) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", target);
  std::string out = text;
  if (namer && *namer) {
    std::string name = (*namer)(target);
    if (!name.empty()) out += " <" + name + ">";
  }
  return out;
}

std::string Reg(int r) { return std::string(GeneralRegisterName(r)); }

std::string Memory(const Instruction& in) {
  return Signed(in.offset) + "(" + Reg(in.rs) + ")";
}

std::string GteFields(const Instruction& in) {
  static constexpr std::array<std::string_view, 4> kMatrix = {"rt", "ll", "lc", "3"};
  static constexpr std::array<std::string_view, 4> kVector = {"v0", "v1", "v2", "ir"};
  static constexpr std::array<std::string_view, 4> kTranslation = {"tr", "bk", "fc", "none"};
  const uint32_t w = in.word;
  std::string out = "sf=" + std::to_string((w >> 19) & 1);
  if (GteCommandUsesMatrix(in.gte)) {
    out += ",mx=" + std::string(kMatrix[(w >> 17) & 3]);
    out += ",v=" + std::string(kVector[(w >> 15) & 3]);
    out += ",cv=" + std::string(kTranslation[(w >> 13) & 3]);
  }
  out += ",lm=" + std::to_string((w >> 10) & 1);
  return out;
}

// The pseudo forms objdump writes; false when `in` has none.
bool PseudoForm(const Instruction& in, InstructionText* out) {
  const int rs = in.rs, rt = in.rt, rd = in.rd;
  switch (in.op) {
    case Op::kSll:
      if (in.word == 0) { *out = {"nop", ""}; return true; }
      return false;
    case Op::kAddu:
    case Op::kOr:
      if (rt == 0) { *out = {"move", Reg(rd) + "," + Reg(rs)}; return true; }
      return false;
    case Op::kSubu:
    case Op::kSub:
      if (rs == 0) {
        *out = {in.op == Op::kSubu ? "negu" : "neg", Reg(rd) + "," + Reg(rt)};
        return true;
      }
      return false;
    case Op::kAddiu:
      if (rs == 0) { *out = {"li", Reg(rt) + "," + Signed(static_cast<int16_t>(in.imm))}; return true; }
      return false;
    case Op::kOri:
      if (rs == 0) { *out = {"li", Reg(rt) + "," + Hex(in.imm)}; return true; }
      return false;
    case Op::kBeq:
      if (rs == 0 && rt == 0) { *out = {"b", ""}; return true; }
      if (rt == 0) { *out = {"beqz", Reg(rs) + ","}; return true; }
      return false;
    case Op::kBne:
      if (rt == 0) { *out = {"bnez", Reg(rs) + ","}; return true; }
      return false;
    case Op::kBgez:
      if (rs == 0) { *out = {"b", ""}; return true; }
      return false;
    case Op::kBgezal:
      if (rs == 0) { *out = {"bal", ""}; return true; }
      return false;
    case Op::kJalr:
      if (rd == 31) { *out = {"jalr", Reg(rs)}; return true; }
      return false;
    default: return false;
  }
}

std::string Operands(const Instruction& in, const OpInfo& info) {
  const int rs = in.rs, rt = in.rt, rd = in.rd;
  const uint32_t w = in.word;
  switch (info.format) {
    case Format::kRdRsRt: return Reg(rd) + "," + Reg(rs) + "," + Reg(rt);
    case Format::kRdRtRs: return Reg(rd) + "," + Reg(rt) + "," + Reg(rs);
    case Format::kRdRtSa: return Reg(rd) + "," + Reg(rt) + "," + Hex(static_cast<uint32_t>(in.sa));
    case Format::kRsRt: return Reg(rs) + "," + Reg(rt);
    case Format::kDiv: return "zero," + Reg(rs) + "," + Reg(rt);
    case Format::kRd: return Reg(rd);
    case Format::kRs: return Reg(rs);
    case Format::kJalr: return Reg(rd) + "," + Reg(rs);
    case Format::kSyscall: {
      uint32_t code = (w >> 6) & 0xFFFFF;
      return code == 0 ? "" : Hex(code);
    }
    case Format::kBreak: {
      uint32_t code1 = (w >> 16) & 0x3FF, code2 = (w >> 6) & 0x3FF;
      if (code2 != 0) return Hex(code1) + "," + Hex(code2);
      return code1 == 0 ? "" : Hex(code1);
    }
    case Format::kRsRtBranch: return Reg(rs) + "," + Reg(rt) + ",";
    case Format::kRsBranch: return Reg(rs) + ",";
    case Format::kBranch:
    case Format::kTarget: return "";
    case Format::kRtRsSigned: return Reg(rt) + "," + Reg(rs) + "," + Signed(static_cast<int16_t>(in.imm));
    case Format::kRtRsUnsigned: return Reg(rt) + "," + Reg(rs) + "," + Hex(in.imm);
    case Format::kRtImm: return Reg(rt) + "," + Hex(in.imm);
    case Format::kMem: return Reg(rt) + "," + Memory(in);
    case Format::kCop0: return Reg(rt) + "," + Cop0RegisterName(rd);
    case Format::kGteData: return Reg(rt) + "," + std::string(GteDataRegisterName(rd));
    case Format::kGteControl: return Reg(rt) + "," + std::string(GteControlRegisterName(rd));
    case Format::kGteMem: return std::string(GteDataRegisterName(rt)) + "," + Memory(in);
    case Format::kGteCommand: return GteFields(in);
    case Format::kNone: return "";
  }
  return "";
}

}  // namespace

std::string_view GteCommandName(int gte) { return GteCommandNameAt(gte); }

Instruction Decode(uint32_t word, uint32_t pc) {
  Instruction in;
  in.word = word;
  in.pc = pc;
  in.rs = static_cast<int>((word >> 21) & 31);
  in.rt = static_cast<int>((word >> 16) & 31);
  in.rd = static_cast<int>((word >> 11) & 31);
  in.sa = static_cast<int>((word >> 6) & 31);
  in.imm = static_cast<uint16_t>(word & 0xFFFF);
  int gte = -1;
  Op op = PrimaryOp(word, &gte);
  const OpInfo& info = OpInfoOf(op);
  if (op == Op::kInvalid || (word & MustBeZero(info, op)) != 0) return in;
  in.op = op;
  in.kind = info.kind;
  in.gte = gte;
  SetFlow(&in, info);
  SetRegisters(&in, info);
  SetAccess(&in, info);
  if ((op == Op::kMfc0 || op == Op::kMfc2 || op == Op::kCfc2) && in.rt != 0) in.delayed_register = in.rt;
  return in;
}

bool UsesLoadDelay(const Instruction& load, const Instruction& next) {
  const int r = load.delayed_register;
  if (r <= 0 || !(next.reads & Bit(r))) return false;
  bool merge = (load.op == Op::kLwl || load.op == Op::kLwr) &&
               (next.op == Op::kLwl || next.op == Op::kLwr) && next.rt == r;
  return !merge;
}

InstructionText FormatInstruction(const Instruction& in, bool raw, const AddressNamer* namer) {
  if (in.op == Op::kInvalid) return {".word", Hex(in.word)};
  const OpInfo& info = OpInfoOf(in.op);
  InstructionText out;
  if (raw || !PseudoForm(in, &out)) {
    out.mnemonic = in.op == Op::kGte ? std::string(GteCommandName(in.gte)) : std::string(info.name);
    out.operands = Operands(in, info);
  }
  if (in.has_target) out.operands += Target(in.target, namer);
  return out;
}

std::string InstructionLine(const InstructionText& text) {
  std::string line = text.mnemonic;
  if (text.operands.empty()) return line;
  if (line.size() < 8) line.resize(8, ' '); else line += ' ';
  return line + text.operands;
}

}  // namespace memkite
