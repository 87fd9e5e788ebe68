// SPDX-License-Identifier: MIT
#include "code/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "code/instruction.h"
#include "code/instruction_table.h"

namespace memkite {
namespace {

constexpr uint32_t kPc = 0x80010000;

std::string Hex(uint32_t w) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", w);
  return text;
}

// Words of every instruction the decoder knows, with the lowest and top
// registers, negative offsets and both ends of each immediate.
std::vector<uint32_t> DecodableWords() {
  std::vector<uint32_t> words;
  const uint32_t fields[][4] = {{0, 0, 0, 0}, {31, 30, 29, 31}, {1, 2, 3, 1}, {29, 31, 0, 0}, {0, 5, 31, 2}};
  const uint32_t imms[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFC};
  for (uint32_t op = 0; op < 64; ++op) {
    for (const auto& f : fields) {
      for (uint32_t imm : imms) {
        for (uint32_t funct = 0; funct < (op == 0 ? 64u : 1u); ++funct) {
          uint32_t w = op << 26 | f[0] << 21 | f[1] << 16;
          w |= op == 0 ? (f[2] << 11 | f[3] << 6 | funct) : imm;
          if (op >= 0x10 && op <= 0x13) w = op << 26 | f[0] % 9 << 21 | f[1] << 16 | f[2] << 11;
          if (Decode(w, kPc).op != Op::kInvalid && Decode(w, kPc).op != Op::kGte) words.push_back(w);
        }
      }
    }
  }
  words.push_back(0x42000010);
  for (uint32_t code : {0x1u << 6, 0x3FFu << 16, 0xFFFFFu << 6}) {
    words.push_back(code | 0x0C);
    words.push_back(code | 0x0D);
  }
  return words;
}

// The raw form names every field: it assembles to the very word. A pseudo
// form stands for more than one word (move is addu or or), so its word
// need only read back as the same text.
TEST(Assemble, WhatTheDecoderWritesAssemblesBack) {
  std::vector<uint32_t> words = DecodableWords();
  ASSERT_GT(words.size(), 500u);
  for (uint32_t w : words) {
    const std::string raw = InstructionLine(FormatInstruction(Decode(w, kPc), true));
    uint32_t back = 0;
    std::string error;
    EXPECT_TRUE(Assemble(raw, kPc, &back, &error)) << raw << ": " << error;
    EXPECT_EQ(Hex(back), Hex(w)) << raw;
    const std::string text = InstructionLine(FormatInstruction(Decode(w, kPc)));
    EXPECT_TRUE(Assemble(text, kPc, &back, &error)) << text << ": " << error;
    EXPECT_EQ(InstructionLine(FormatInstruction(Decode(back, kPc))), text) << Hex(w);
  }
}

TEST(Assemble, FormsAsTyped) {
  struct Case {
    const char* text;
    uint32_t word;
  };
  const Case cases[] = {
      {"nop", 0x00000000},
      {"NOP", 0x00000000},
      {"j 0x80100000", 0x08040000},
      {"jal 80100000", 0x0c040000},
      {"jal $80100000", 0x0c040000},
      {"b 0x80010010", 0x10000003},
      {"b 0x80010000", 0x1000ffff},
      {"beq a1, a0, 0x80010000", 0x10a4ffff},
      {"beqz v0,0x80010010", 0x10400003},
      {"bnez $2,0x80010010", 0x14400003},
      {"li v0,5", 0x24020005},
      {"li v0,-1", 0x2402ffff},
      {"li v0,0xffff", 0x3402ffff},
      {"li v0,0x5", 0x34020005},
      {"li v0,0X5", 0x34020005},
      {"li v0,40000", 0x34029c40},
      {"addiu sp,sp,-24", 0x27bdffe8},
      {"ori a0,a0,0x8000", 0x34848000},
      {"lui at,0x8010", 0x3c018010},
      {"lw ra,-24(sp)", 0x8fbfffe8},
      {"lw v0,(a0)", 0x8c820000},
      {"lh v0,0x10(a0)", 0x84820010},
      {"lb v0,-0x1(a0)", 0x8082ffff},
      {"lbu v0,0(r4)", 0x90820000},
      {"sw zero,0x14(at)", 0xac200014},
      {"sh v0,2(s8)", 0xa7c20002},
      {"sb t9,-32768(fp)", 0xa3d98000},
      {"jr ra", 0x03e00008},
      {"jalr t9", 0x0320f809},
      {"jalr a0,v0", 0x00402009},
      {"move v0,a0", 0x00801021},
      {"not v0,a0", 0x00801027},
      {"negu v0,v1", 0x00031023},
      {"div a1,a0", 0x00a4001a},
      {"mfc0 t0,sr", 0x40086000},
      {"mtc0 t0,$12", 0x40886000},
      {"mtc0 zero,c0_cause", 0x40806800},
      {"mtc0 t1,DCIC", 0x40893800},
      {"mfhi v0", 0x00001010},
      {"mtlo v0", 0x00400013},
      {"mfc2 v0,ir1", 0x48024800},
      {"lwc2 vxy0,0(a0)", 0xc8800000},
      {"rfe", 0x42000010},
      {"syscall", 0x0000000c},
      {"break 0x3,0x1", 0x0003004d},
      {"rtps", 0x4A180001},
      {"nclip", 0x4B400006},
      {"rtpt", 0x4A280030},
      {"rtps sf=0,lm=1", 0x4A100401},
      {"mvmva sf=1, mx=lc, v=ir, cv=bk, lm=1", 0x4A400012 | 1u << 19 | 2u << 17 | 3u << 15 | 1u << 13 | 1u << 10},
      {"jal 0x80100000 <main>", 0x0c040000},
  };
  for (const Case& c : cases) {
    uint32_t w = 0xdeadbeef;
    std::string error;
    EXPECT_TRUE(Assemble(c.text, kPc, &w, &error)) << c.text << ": " << error;
    EXPECT_EQ(Hex(w), Hex(c.word)) << c.text;
  }
}

TEST(Assemble, GteCommandsAssembleToTheirOwnNames) {
  for (int g = 0; g < kGteCommandCount; ++g) {
    std::string name(GteCommandNameAt(g));
    uint32_t w = 0;
    std::string error;
    ASSERT_TRUE(Assemble(name, kPc, &w, &error)) << name << ": " << error;
    Instruction in = Decode(w, kPc);
    EXPECT_EQ(in.op, Op::kGte) << name;
    EXPECT_EQ(FormatInstruction(in).mnemonic, name);
    // And back from the text with its fields.
    uint32_t again = 0;
    ASSERT_TRUE(Assemble(InstructionLine(FormatInstruction(in)), kPc, &again, &error)) << error;
    EXPECT_EQ(Hex(again), Hex(w)) << name;
  }
}

TEST(Assemble, NamesThroughTheResolver) {
  AddressResolver resolver = [](std::string_view name, uint32_t* a) {
    if (name != "main") return false;
    *a = 0x80100000;
    return true;
  };
  uint32_t w = 0;
  std::string error;
  ASSERT_TRUE(Assemble("jal main", kPc, &w, &error, &resolver)) << error;
  EXPECT_EQ(w, 0x0c040000u);
  EXPECT_FALSE(Assemble("jal other", kPc, &w, &error, &resolver));
  EXPECT_NE(error.find("'other'"), std::string::npos) << error;
}

TEST(Assemble, ErrorsSayWhatIsWrongAndLeaveTheWord) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"", "no instruction"},
      {"frob v0", "'frob' is not an instruction"},
      {"addiu v0,v0", "takes 3 operands"},
      {"addiu v0,v0,40000", "40000 is out of range (-32768 to 32767)"},
      {"andi v0,v0,-1", "-1 is out of range (0 to 65535)"},
      {"sll v0,v0,32", "32 is out of range (0 to 31)"},
      {"addu v0,q7,v1", "'q7' is not a general register"},
      {"addu v0,$32,v1", "'$32' is not a general register"},
      {"lw v0,4[sp]", "is not offset(base)"},
      {"lw v0,40000(sp)", "from -32768 to 32767"},
      {"li v0,0x12345678", "needs two instructions"},
      {"b 0x80030004", "out of a branch's reach"},
      {"b 0x80010002", "not a multiple of 4"},
      {"j 0xa0010000", "outside the 256 MiB segment"},
      {"addiu v0,,1", "an operand is empty"},
      {"addiu v0,v0,1,", "an operand is empty"},
      {"mtc0 t0,gp", "not a register of that coprocessor"},
      {"lwc2 v0,0(a0)", "not a GTE data register"},
      {"rtps sf=2", "'2' is not a value of sf"},
      {"rtps mx=rt", "has no field 'mx'"},
      {"div v0,a0,a1", "the first of 3 operands is zero"},
      {"li v0,12abc", "is not a number"},
  };
  for (const Case& c : cases) {
    uint32_t w = 0x12345678;
    std::string error;
    EXPECT_FALSE(Assemble(c.text, kPc, &w, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(w, 0x12345678u) << c.text;
  }
}

}  // namespace
}  // namespace memkite
