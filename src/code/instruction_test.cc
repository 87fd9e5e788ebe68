// SPDX-License-Identifier: MIT
#include "code/instruction.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace memkite {
namespace {

// Checks the decoder and the formatter in two ways. The first generates a long list of words, lets
// objdump disassemble them from this address, rewrites its lines into the console's conventions
// and compares them with our text, with and without pseudo forms; it is skipped when objdump
// cannot be run. The second uses tables of hand-encoded words for what objdump's text does not
// show: GTE command names, the structured fields, load delays and named targets. Both sides of the
// comparison must use the same address for a word, because branch and jump targets are computed
// from it.
constexpr uint32_t kVma = 0x80010000;

// The whole path from word to printed line, without a namer. The pc matters only to words with a
// target.
std::string Text(uint32_t word, uint32_t pc = kVma, bool raw = false) {
  return InstructionLine(FormatInstruction(Decode(word, pc), raw));
}

// Operand fields every opcode is tried with: the lowest and the top
// registers, fp (objdump's s8), negative and largest immediates.
struct Fields {
  // Encode and EveryOpcodeWords OR these in unmasked, so registers and sa must stay below 32 and
  // imm within 16 bits, or they would spill into the neighbouring field.
  uint32_t rs, rt, rd, sa, imm;
};
// The rows with a zero rs or rt are the ones that reach the pseudo forms: {0, 5, ...} turns addiu
// into li, {4, 0, ...} turns beq into beqz. 0xFFFF and 0x8000 are -1 and -32768 where the
// immediate is signed, 65535 and 32768 where it is not.
constexpr Fields kFields[] = {
    {0, 0, 0, 0, 0},           {1, 2, 3, 1, 1},       {31, 30, 29, 31, 0xFFFF}, {29, 31, 0, 0, 0x8000},
    {4, 0, 5, 0, 0x7FFF},      {0, 5, 31, 2, 0xFFFC}, {28, 0, 2, 0, 0x0010},    {30, 30, 30, 30, 0x7FFC},
    {0, 31, 31, 0, 0xFFF0},
};

// `low` fills bits 0 to 15; anything higher would be merged into rt.
uint32_t Encode(uint32_t op, const Fields& f, uint32_t low) {
  return op << 26 | f.rs << 21 | f.rt << 16 | low;
}

// Every primary opcode, every SPECIAL function, every REGIMM and
// coprocessor-move selector, each with every row of kFields.
std::vector<uint32_t> EveryOpcodeWords() {
  // Gives 2061 words: 220 for each of the nine rows of kFields, and 81 after the loop.
  // CompareWithObjdump's lower bound on compared words depends on this number.
  std::vector<uint32_t> words;
  for (const Fields& f : kFields) {
    // Starts at 2 because opcodes 0 (SPECIAL) and 1 (REGIMM) choose the instruction by another
    // field and have loops of their own below.
    for (uint32_t op = 2; op < 64; ++op) {
      if (op == 0x10 || op == 0x12) continue;  // below, by selector
      words.push_back(Encode(op, f, f.imm));
    }
    for (uint32_t funct = 0; funct < 64; ++funct) {
      // The primary opcode is 0, so no term is needed for it. Filling rd and sa for every function
      // also produces words whose must-be-zero fields are set, such as mult with an rd, which have
      // to come out as ".word".
      words.push_back(f.rs << 21 | f.rt << 16 | f.rd << 11 | f.sa << 6 | funct);
    }
    // rt is the selector here, so the row's own rt is left out.
    for (uint32_t rt = 0; rt < 32; ++rt) words.push_back(1u << 26 | f.rs << 21 | rt << 16 | f.imm);
    for (uint32_t cop : {0x10u, 0x12u}) {
      // Selectors below 16 leave bit 25 clear. With it set the word is a coprocessor operation:
      // those of coprocessor 0 are added after the loop, the GTE's have a table in
      // GteCommandsByName.
      for (uint32_t sel = 0; sel < 16; ++sel) {
        words.push_back(cop << 26 | sel << 21 | f.rt << 16 | f.rd << 11);
        // For the moves these 11 bits must be zero, so the rows with an imm such as 0xFFFF test
        // that they are rejected; for the bc selectors the same bits belong to the branch offset.
        words.push_back(cop << 26 | sel << 21 | f.rt << 16 | (f.imm & 0x7FF));  // bits below rd
      }
    }
  }
  // Word indexes, shifted left by 2 in the target: the lowest, the highest, 0x40000 for
  // 0x80100000, and 0x4000 for 0x80010000, which is kVma itself.
  for (uint32_t target : {0u, 0x3FFFFFFu, 0x40000u, 0x4000u}) {
    words.push_back(0x08000000 | target);
    words.push_back(0x0C000000 | target);
  }
  // Of these 64 only 0x10, rfe, is an instruction on the console; Expected turns the others into
  // ".word".
  for (uint32_t low = 0; low < 64; ++low) words.push_back(0x42000000 | low);  // cop0 operations
  words.push_back(0x42000050);  // rfe with a stray bit
  // The code field spans bits 6 to 25. The values set its lowest bit, its upper ten bits, all
  // twenty, and a mixed pattern in both halves, because break may print the halves as two
  // operands.
  for (uint32_t code : {0x1u << 6, 0x3FFu << 16, 0xFFFFFu << 6, 0x155u << 6 | 0x2AAu << 16}) {
    words.push_back(code | 0x0C);
    words.push_back(code | 0x0D);
  }
  return words;
}

// A disassembled line still in objdump's own spelling; Expected does the translation.
struct Line {
  std::string mnemonic, operands;
};

// objdump's lines for `words` laid out from kVma, by address; empty when
// objdump is not installed.
std::map<uint32_t, Line> Objdump(const std::vector<uint32_t>& words, bool raw, std::string* why) {
  std::map<uint32_t, Line> lines;
  TempFolder folder;
  const std::string bin = folder.File("words.bin"), out = folder.File("objdump.txt");
  {
    // The stream has a block of its own so that it is flushed and closed before objdump opens the
    // file.
    std::ofstream f(bin, std::ios::binary);
    for (uint32_t w : words) {
      // Low byte first whatever the host's byte order, to agree with -EL below: 0x8C820000 is
      // written as 00 00 82 8C.
      const char bytes[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
      f.write(bytes, 4);
    }
  }
  char vma[16];
  // objdump gets the same start address as Decode, so that line addresses and branch targets can
  // be compared directly.
  std::snprintf(vma, sizeof vma, "0x%x", kVma);
  // The input is a bare binary without headers, so the format, the CPU and the byte order all have
  // to be given. Error output is dropped because the exit status already tells of a failure.
  const std::string cmd = std::string("mipsel-linux-gnu-objdump -D -b binary -m mips:3000 -EL ") +
                          (raw ? "-M no-aliases " : "") + "--adjust-vma=" + vma + " " + bin + " > " +
                          out + " 2>/dev/null";
  int status = std::system(cmd.c_str());
  // Covers a shell that could not be started, one ended by a signal, and a non-zero exit, which is
  // also what the shell gives for an unknown command. -1 has to be tested first, since it is not a
  // wait status the macros can take apart. `why` is written only here, so the caller must pass it
  // in empty.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "mipsel-linux-gnu-objdump is not installed (binutils-mipsel-linux-gnu; "
           "scripts/install-deps.sh peers installs it)";
    return lines;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // "80010000:\t00000000 \tnop" or "...\tmove\tv0,at"
    size_t colon = line.find(":\t");
    // Drops the header lines, which have no colon followed by a tab. An address has at most 8
    // digits, so a colon further along does not end one.
    if (colon == std::string::npos || colon > 9) continue;
    uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    // Starts behind the ":\t" to find the tab after the hex word. In "80010000:\t00000000 \tnop"
    // the colon is at 8, the search begins at 10 and finds the tab at 19.
    size_t tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    std::string rest = line.substr(tab + 1);
    size_t tab2 = rest.find('\t');
    Line l;
    // Without a second tab, as for nop, tab2 is npos and substr takes the whole rest; the operands
    // then stay empty.
    l.mnemonic = rest.substr(0, tab2);
    if (tab2 != std::string::npos) l.operands = rest.substr(tab2 + 1);
    lines[address] = l;
  }
  return lines;
}

// Gives at least one element, an empty string for empty operands, so Expected may call front() and
// back() without a test.
std::vector<std::string> SplitOperands(const std::string& operands) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : operands) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last operand has no comma after it and is added here.
  out.push_back(cur);
  return out;
}

// The console's coprocessor 0 registers where objdump has the R3000's TLB
// names or none.
const std::map<std::string, std::string> kObjdumpCop0 = {
    {"c0_index", "$0"}, {"c0_random", "$1"}, {"c0_entrylo", "$2"}, {"$3", "bpc"},
    {"c0_context", "$4"}, {"$5", "bda"}, {"$6", "tar"}, {"$7", "dcic"},
    {"c0_badvaddr", "badvaddr"}, {"$9", "bdam"}, {"c0_entryhi", "$10"}, {"$11", "bpcm"},
    {"c0_sr", "sr"}, {"c0_cause", "cause"}, {"c0_epc", "epc"}, {"c0_prid", "prid"}};

// The position is the register number: entry 9 is IR1, so objdump's "$9" becomes "ir1". Upper case
// here, lowered by GteRegister.
const char* const kGteData[32] = {"VXY0", "VZ0",  "VXY1", "VZ1",  "VXY2", "VZ2",  "RGBC", "OTZ",
                                  "IR0",  "IR1",  "IR2",  "IR3",  "SXY0", "SXY1", "SXY2", "SXYP",
                                  "SZ0",  "SZ1",  "SZ2",  "SZ3",  "RGB0", "RGB1", "RGB2", "RES1",
                                  "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR"};
// The same numbers name a different set of registers for cfc2 and ctc2: 31 is FLAG here and LZCR
// above.
const char* const kGteControl[32] = {
    "RT11RT12", "RT13RT21", "RT22RT23", "RT31RT32", "RT33", "TRX", "TRY",  "TRZ",
    "L11L12",   "L13L21",   "L22L23",   "L31L32",   "L33",  "RBK", "GBK",  "BBK",
    "LR1LR2",   "LR3LG1",   "LG2LG3",   "LB1LB2",   "LB3",  "RFC", "GFC",  "BFC",
    "OFX",      "OFY",      "H",        "DQA",      "DQB",  "ZSF3", "ZSF4", "FLAG"};

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold;
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Expects a "$" and a number below 32, as objdump writes a coprocessor 2 register: "$1" gives
// "vz0" as data and "rt13rt21" as control.
std::string GteRegister(const std::string& dollar, bool control) {
  int n = std::stoi(dollar.substr(1));
  return Lower(control ? kGteControl[n] : kGteData[n]);
}

// No leading zeros, as the formatter writes a ".word" operand: 0x04020003 gives "0x4020003".
std::string Hex(uint32_t w) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", w);
  return text;
}

// What this console's decoder writes where objdump writes `l` for `word`:
// objdump's text with the console's register names, and ".word" where
// objdump decodes what the console's CPU does not have.
std::string Expected(uint32_t word, Line l, bool raw) {
  const uint32_t op = word >> 26;
  // No floating-point unit, no coprocessor 3, no TLB, no loads and stores
  // through coprocessor 0, no MIPS16 (jalx): those words are not
  // instructions on the console.
  const bool no_such_unit = op == 0x11 || op == 0x13 || op == 0x31 || op == 0x33 || op == 0x39 ||
                            op == 0x3B || op == 0x30 || op == 0x38 || op == 0x1D;
  // Goes by objdump's mnemonic instead of the bits. Whatever it makes of a coprocessor 0 word
  // beyond these five, such as tlbr, is expected as ".word".
  const bool cop0_other = op == 0x10 && l.mnemonic != "mfc0" && l.mnemonic != "mtc0" &&
                          l.mnemonic != "rfe" && l.mnemonic != "bc0f" && l.mnemonic != "bc0t";
  // Returns before any operand is looked at, so the register translation below sees only
  // instructions the console has.
  if (no_such_unit || cop0_other) return InstructionLine({".word", Hex(word)});
  // objdump's MIPS32 names for two shifts of $zero, which the R3000 does not have.
  if (l.mnemonic == "ssnop") l = {"sll", "zero,zero,0x1"};
  if (l.mnemonic == "ehb") l = {"sll", "zero,zero,0x3"};
  // Has to come after the two replacements above, which rewrite the operands as well as the
  // mnemonic.
  std::vector<std::string> ops = SplitOperands(l.operands);
  // objdump keeps neg and negu without its aliases too.
  if (raw && (l.mnemonic == "neg" || l.mnemonic == "negu")) {
    // "negu v0,a1" becomes "subu v0,zero,a1": the hidden rs goes in as the second operand.
    l.mnemonic = l.mnemonic == "neg" ? "sub" : "subu";
    ops.insert(ops.begin() + 1, "zero");
  }
  for (std::string& o : ops) {
    if (o == "s8") o = "fp";
    // A base register sits inside its operand, so the exact comparison above misses it: "16(s8)"
    // becomes "16(fp)".
    size_t paren = o.find("(s8)");
    if (paren != std::string::npos) o = o.substr(0, paren) + "(fp)";
  }
  // The coprocessor register is the last operand of both moves. Names without an entry are left as
  // they are; the count test keeps at() from throwing on them.
  if ((l.mnemonic == "mfc0" || l.mnemonic == "mtc0") && kObjdumpCop0.count(ops.back())) {
    ops.back() = kObjdumpCop0.at(ops.back());
  }
  if (l.mnemonic == "mfc2" || l.mnemonic == "mtc2") ops.back() = GteRegister(ops.back(), false);
  if (l.mnemonic == "cfc2" || l.mnemonic == "ctc2") ops.back() = GteRegister(ops.back(), true);
  // Unlike in the moves, the GTE register comes first here and the address last: "$1,-4(a1)"
  // becomes "vz0,-4(a1)".
  if (l.mnemonic == "lwc2" || l.mnemonic == "swc2") ops.front() = GteRegister(ops.front(), false);
  std::string operands;
  for (size_t i = 0; i < ops.size(); ++i) operands += (i ? "," : "") + ops[i];
  return InstructionLine({l.mnemonic, operands});
}

// Must return void, because GTEST_SKIP and ASSERT_EQ return from the function they stand in. They
// leave only this helper, so a test that did more after calling it would carry on.
void CompareWithObjdump(bool raw) {
  std::vector<uint32_t> words = EveryOpcodeWords();
  std::string why;
  std::map<uint32_t, Line> lines = Objdump(words, raw, &why);
  if (!why.empty()) GTEST_SKIP() << why;
  // A line that the parser lost would show up here first. objdump also leaves out blocks of zero
  // words by default; the list holds a single zero word, and adding a run of them could make the
  // sizes differ.
  ASSERT_EQ(lines.size(), words.size());
  int compared = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // Words are laid out 4 bytes apart, so the pc follows from the position in the list; the same
    // value finds objdump's line and goes to Decode.
    const uint32_t pc = kVma + static_cast<uint32_t>(4 * i), w = words[i];
    const Line& l = lines[pc];
    if (l.mnemonic == "c2") continue;  // GTE commands: objdump has no names for them (below)
    EXPECT_EQ(Text(w, pc, raw), Expected(w, l, raw))
        << Hex(w) << " at " << Hex(pc) << ": objdump has " << l.mnemonic << " " << l.operands;
    ++compared;
  }
  // Keeps the test from passing with little compared: of the 2061 words at most 60 may be skipped.
  EXPECT_GT(compared, 2000);
}

TEST(DecodeAgainstObjdump, EveryIntegerOpcodeWithEdgeOperands) { CompareWithObjdump(false); }

// Here objdump runs with no-aliases and our side with raw set; the two flags have to change
// together, or li would be compared with addiu.
TEST(DecodeAgainstObjdump, RawFormsWithoutPseudoInstructions) { CompareWithObjdump(true); }

// `text` is the whole printed line, so the mnemonic is padded to 8 columns; `name` only labels a
// failure.
struct TextCase {
  const char* name;
  uint32_t word;
  const char* text;
};

// The register number is in bits 11 to 15: 0x40081800 has 3 there, bpc, and 8 in rt, t0. A
// coprocessor 0 register without a name is printed by number, as "$0". In lwc2 and swc2 the GTE
// register is in rt instead.
TEST(Decode, CoprocessorRegistersByName) {
  const TextCase cases[] = {
      {"bpc", 0x40081800, "mfc0    t0,bpc"},     {"bda", 0x40882800, "mtc0    t0,bda"},
      {"tar", 0x40083000, "mfc0    t0,tar"},     {"dcic", 0x40883800, "mtc0    t0,dcic"},
      {"badvaddr", 0x40084000, "mfc0    t0,badvaddr"}, {"bdam", 0x40884800, "mtc0    t0,bdam"},
      {"bpcm", 0x40885800, "mtc0    t0,bpcm"},   {"sr", 0x401f6000, "mfc0    ra,sr"},
      {"cause", 0x40026800, "mfc0    v0,cause"}, {"epc", 0x401a7000, "mfc0    k0,epc"},
      {"prid", 0x40027800, "mfc0    v0,prid"},   {"unnamed", 0x40020000, "mfc0    v0,$0"},
      {"rfe", 0x42000010, "rfe"},
      {"mfc2 ir1", 0x48024800, "mfc2    v0,ir1"},  {"mtc2 vxy0", 0x48820000, "mtc2    v0,vxy0"},
      {"mtc2 lzcr", 0x4882f800, "mtc2    v0,lzcr"}, {"cfc2 flag", 0x4842f800, "cfc2    v0,flag"},
      {"ctc2 rt11rt12", 0x48c20000, "ctc2    v0,rt11rt12"}, {"ctc2 h", 0x48c2d000, "ctc2    v0,h"},
      {"lwc2", 0xc8a1fffc, "lwc2    vz0,-4(a1)"}, {"swc2 sxy2", 0xe8ae0010, "swc2    sxy2,16(a1)"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.word), c.text) << c.name;
}

// The GTE's commands: number in the low 6 bits, bit 25 set, sf in bit 19,
// lm in bit 10, and for mvmva the matrix, vector and translation.
TEST(Decode, GteCommandsByName) {
  // Has a row for each of the 22 commands in kGte, since the comparison with objdump skips them.
  // In mvmva, mx starts at bit 17, v at 15 and cv at 13; "mvmva fields" sets them to 2, 3 and 1,
  // which print as lc, ir and bk. An mx of 3 has no name and prints as the number, while a cv of 3
  // prints as none. Numbers 0 and 0x3B have no row and give ".word" although bit 25 is set.
  const TextCase cases[] = {
      {"rtps", 0x4A180001, "rtps    sf=1,lm=0"},   {"nclip", 0x4B400006, "nclip   sf=0,lm=0"},
      {"rtpt", 0x4A280030, "rtpt    sf=1,lm=0"},   {"op", 0x4B70000C, "op      sf=0,lm=0"},
      {"dpcs", 0x4A780010, "dpcs    sf=1,lm=0"},   {"intpl", 0x4A980011, "intpl   sf=1,lm=0"},
      {"ncds", 0x4AE80413, "ncds    sf=1,lm=1"},   {"cdp", 0x4B280414, "cdp     sf=1,lm=1"},
      {"ncdt", 0x4AF80416, "ncdt    sf=1,lm=1"},   {"nccs", 0x4B08041B, "nccs    sf=1,lm=1"},
      {"cc", 0x4B38041C, "cc      sf=1,lm=1"},     {"ncs", 0x4AC8041E, "ncs     sf=1,lm=1"},
      {"nct", 0x4AD80420, "nct     sf=1,lm=1"},     {"sqr", 0x4AA00428, "sqr     sf=0,lm=1"},
      {"dcpl", 0x4A680029, "dcpl    sf=1,lm=0"},   {"dpct", 0x4AF8002A, "dpct    sf=1,lm=0"},
      {"avsz3", 0x4B58002D, "avsz3   sf=1,lm=0"},  {"avsz4", 0x4B68002E, "avsz4   sf=1,lm=0"},
      {"gpf", 0x4B90003D, "gpf     sf=0,lm=0"},    {"gpl", 0x4BA0003E, "gpl     sf=0,lm=0"},
      {"ncct", 0x4B18043F, "ncct    sf=1,lm=1"},
      {"mvmva plain", 0x4A400012, "mvmva   sf=0,mx=rt,v=v0,cv=tr,lm=0"},
      {"mvmva fields", 0x4A400012 | 1u << 19 | 2u << 17 | 3u << 15 | 1u << 13 | 1u << 10,
       "mvmva   sf=1,mx=lc,v=ir,cv=bk,lm=1"},
      {"mvmva top", 0x4A400012 | 3u << 17 | 3u << 13, "mvmva   sf=0,mx=3,v=v0,cv=none,lm=0"},
      {"no command 0", 0x4A000000, ".word   0x4a000000"},
      {"no command 0x3b", 0x4A00003B, ".word   0x4a00003b"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.word), c.text) << c.name;
}

// Several rows are a valid instruction with one extra field set: 0x03e00808 is jr ra but for an rd
// of 1, and 0x3c220001 is lui v0 but for an rs of 1.
TEST(Decode, ReservedEncodingsAreWords) {
  const TextCase cases[] = {
      {"special 0x3f", 0x0000003F, ".word   0x3f"},       {"primary 0x1f", 0x7C000000, ".word   0x7c000000"},
      {"primary 0x3f", 0xFC000000, ".word   0xfc000000"}, {"regimm rt 2", 0x04020003, ".word   0x4020003"},
      {"jr with rd", 0x03e00808, ".word   0x3e00808"},   {"lui with rs", 0x3c220001, ".word   0x3c220001"},
      {"rfe with a stray bit", 0x42000050, ".word   0x42000050"},
      {"mfc2 low bits", 0x48021001, ".word   0x48021001"}, {"tlbr", 0x42000001, ".word   0x42000001"},
      {"cop1", 0x46000000, ".word   0x46000000"},       {"lwc1", 0xc4a10004, ".word   0xc4a10004"},
      {"cop3", 0x4c000000, ".word   0x4c000000"},       {"mult with rd", 0x00a41018, ".word   0xa41018"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Text(c.word), c.text) << c.name;
    // The kind is checked besides the text because it is what users of the structured result go
    // by.
    EXPECT_EQ(Decode(c.word, kVma).kind, InstructionKind::kInvalid) << c.name;
  }
}

// Unsigned, so that B(31), the bit of ra, is well defined.
constexpr uint32_t B(int r) { return 1u << r; }

// What the breakpoints and the cross-references read from a decoded word.
TEST(Decode, StructuredResult) {
  struct Case {
    const char* name;
    uint32_t word;
    InstructionKind kind;
    bool delay_slot, conditional, has_target;
    uint32_t target;
    int target_register, link;
    uint32_t reads, writes;
    int delayed;
  };
  using K = InstructionKind;
  // Targets count from the delay slot: an offset of 3 gives pc + 4 + 12 = pc + 16, 0xffff is -1
  // and leads back to pc, and 0x8000 gives pc + 4 - 0x20000.
  const uint32_t pc = 0x80010000;
  // Rows worth knowing: b and bal are beq and bgezal on $zero, hence not conditional. jalr a0,v0
  // links through its rd, 4, not 31. lwl reads its own destination because it keeps part of the
  // old value. A load to $zero has neither a write nor a delay, and lwc2 has none either because
  // its destination is a GTE register.
  const Case cases[] = {
      {"beq a1,a0 back", 0x10a4ffff, K::kBranch, true, true, true, pc, -1, -1, B(5) | B(4), 0, -1},
      {"b forward", 0x10000003, K::kBranch, true, false, true, pc + 16, -1, -1, 0, 0, -1},
      {"bnez v0", 0x14400003, K::kBranch, true, true, true, pc + 16, -1, -1, B(2), 0, -1},
      {"bal", 0x04110003, K::kBranch, true, false, true, pc + 16, -1, 31, 0, B(31), -1},
      {"bltzal a2", 0x04d0ffff, K::kBranch, true, true, true, pc, -1, 31, B(6), B(31), -1},
      {"blez far back", 0x18c08000, K::kBranch, true, true, true, pc + 4 - 0x20000, -1, -1, B(6), 0, -1},
      {"bc0f", 0x4100ffff, K::kBranch, true, true, true, pc, -1, -1, 0, 0, -1},
      {"j", 0x08040000, K::kJump, true, false, true, 0x80100000, -1, -1, 0, 0, -1},
      {"jal", 0x0c040000, K::kJump, true, false, true, 0x80100000, -1, 31, 0, B(31), -1},
      {"jr ra", 0x03e00008, K::kJump, true, false, false, 0, 31, -1, B(31), 0, -1},
      {"jalr v0 via t9", 0x0320f809 | 0, K::kJump, true, false, false, 0, 25, 31, B(25), B(31), -1},
      {"jalr a0,v0", 0x00402009, K::kJump, true, false, false, 0, 2, 4, B(2), B(4), -1},
      {"lw ra,-24(sp)", 0x8fbfffe8, K::kLoad, false, false, false, 0, -1, -1, B(29), B(31), 31},
      {"lwl v0", 0x88a2fffc, K::kLoad, false, false, false, 0, -1, -1, B(5) | B(2), B(2), 2},
      {"lb zero", 0x80000000, K::kLoad, false, false, false, 0, -1, -1, 0, 0, -1},
      {"sw ra,16(sp)", 0xafbf0010, K::kStore, false, false, false, 0, -1, -1, B(29) | B(31), 0, -1},
      {"addu v0,a0,v1", 0x00831021, K::kOther, false, false, false, 0, -1, -1, B(4) | B(3), B(2), -1},
      {"addiu to zero", 0x24000005, K::kOther, false, false, false, 0, -1, -1, 0, 0, -1},
      {"mfc0 k0,epc", 0x401a7000, K::kOther, false, false, false, 0, -1, -1, 0, B(26), 26},
      {"mtc0 t0,sr", 0x40886000, K::kOther, false, false, false, 0, -1, -1, B(8), 0, -1},
      {"cfc2 v0,flag", 0x4842f800, K::kOther, false, false, false, 0, -1, -1, 0, B(2), 2},
      {"lwc2", 0xc8a1fffc, K::kLoad, false, false, false, 0, -1, -1, B(5), 0, -1},
      {"rfe", 0x42000010, K::kOther, false, false, false, 0, -1, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    Instruction in = Decode(c.word, pc);
    EXPECT_EQ(in.kind, c.kind) << c.name;
    EXPECT_EQ(in.has_delay_slot, c.delay_slot) << c.name;
    EXPECT_EQ(in.conditional, c.conditional) << c.name;
    EXPECT_EQ(in.has_target, c.has_target) << c.name;
    // The target means nothing without has_target, so it is left unchecked for the other rows.
    if (c.has_target) {
      EXPECT_EQ(in.target, c.target) << c.name;
    }
    EXPECT_EQ(in.target_register, c.target_register) << c.name;
    EXPECT_EQ(in.link_register, c.link) << c.name;
    EXPECT_EQ(in.reads, c.reads) << c.name;
    EXPECT_EQ(in.writes, c.writes) << c.name;
    EXPECT_EQ(in.delayed_register, c.delayed) << c.name;
  }
}

// These fields do not depend on the pc, so 0 will do. The offset must come out sign-extended,
// 0xffff as -1, and the access size is in bytes.
TEST(Decode, HiLoAndMemoryAccess) {
  Instruction mult = Decode(0x00a40018, 0);
  EXPECT_EQ(mult.hilo_writes, kHi | kLo);
  EXPECT_EQ(Decode(0x00001010, 0).hilo_reads, kHi);  // mfhi
  EXPECT_EQ(Decode(0x00400013, 0).hilo_writes, kLo);  // mtlo
  Instruction sh = Decode(0xa7a2ffff, 0);               // sh v0,-1(sp)
  EXPECT_EQ(sh.base, 29);
  EXPECT_EQ(sh.offset, -1);
  EXPECT_EQ(sh.access_size, 2);
  EXPECT_EQ(Decode(0x93a2ffff, 0).access_size, 1);  // lbu
  EXPECT_EQ(Decode(0x8c020000, 0).access_size, 4);  // lw
}

TEST(Decode, JumpStaysInItsSegment) {
  // j 0x0ffffffc from KSEG0 stays in 0x8...; at the segment's last word the
  // delay slot's address picks the next segment.
  EXPECT_EQ(Decode(0x0bffffff, 0x80010000).target, 0x8ffffffcu);
  // Index 0 gives nothing but the segment: pc + 4 is 0x90000000, so the target is 0x90000000 and
  // not 0x80000000.
  EXPECT_EQ(Decode(0x08000000, 0x8ffffffc).target, 0x90000000u);
  EXPECT_EQ(Decode(0x08040000, 0xa0010000).target, 0xa0100000u);
}

TEST(LoadDelay, UseOfTheLoadedRegisterInTheNextInstruction) {
  struct Case {
    const char* name;
    uint32_t load, next;
    bool uses;
  };
  // lwr counts its own destination among its reads, so the lwl/lwr row would be reported if
  // UsesLoadDelay looked at the reads alone. The exemption needs the same destination: lwr v1 with
  // v0 as its base still sees the old v0.
  const Case cases[] = {
      {"lw v0 then addu reads v0", 0x8c820000, 0x00431021, true},
      {"lw v0 then addu writes v0 only", 0x8c820000, 0x00641021, false},
      {"lw v0 then sw v0", 0x8c820000, 0xac820004, true},
      {"lw v0 then sw through v0", 0x8c820000, 0xac440000, true},
      {"lwl v0 then lwr v0 merge", 0x88a20003, 0x98a20000, false},
      {"lwl v0 then lwr v1 reads v0 as base", 0x88a20003, 0x98430000, true},
      {"mfc0 v0,sr then move from v0", 0x40026000, 0x00402021, true},
      {"lw zero never delays", 0x8c800000, 0x00001021, false},
      {"addu is not a load", 0x00831021, 0x00431021, false},
      {"lw v0 then jr v0", 0x8c820000, 0x00400008, true},
  };
  for (const Case& c : cases) {
    // The second word is decoded 4 bytes on, where the instruction after the load lies.
    EXPECT_EQ(UsesLoadDelay(Decode(c.load, 0), Decode(c.next, 4)), c.uses) << c.name;
  }
}

TEST(FormatInstruction, TargetsNamedWhenTheNamerKnowsThem) {
  // Knows a single address, the target of the jal below (0x40000 << 2 in segment 0x8). For other
  // addresses it returns "", and the target must then be printed without angle brackets.
  AddressNamer namer = [](uint32_t a) { return a == 0x80100000 ? std::string("main") : std::string(); };
  EXPECT_EQ(InstructionLine(FormatInstruction(Decode(0x0c040000, kVma), false, &namer)),
            "jal     0x80100000 <main>");
  EXPECT_EQ(InstructionLine(FormatInstruction(Decode(0x10000003, kVma), false, &namer)), "b       0x80010010");
  EXPECT_EQ(InstructionLine(FormatInstruction(Decode(0x14400003, kVma), false, &namer)),
            "bnez    v0,0x80010010");
}

}  // namespace
}  // namespace memkite
