// SPDX-License-Identifier: MIT
#include "code/xrefs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "code/elf_file.h"
#include "code/symbols.h"
#include "testing/temp_folder.h"

namespace memkite {
namespace {

// Finds references in short hand-assembled runs of words, then in a real program. The later
// helpers read the relocations of the compiled objects, turn them into linked addresses through
// symbols found in both files, and gather them in Expected. The last test builds that program,
// lays its sections out as in RAM and compares FindXrefs with Expected in both directions: what
// the relocations name must be found, and other data addresses must give no pair. That test is
// skipped when the cross compiler is absent.
std::vector<uchar> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uchar> bytes;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uchar>(w >> (8 * i)));
  }
  return bytes;
}

// Keeps the order of `found`, so a comparison with a list also checks that FindXrefs sorts by
// address.
std::vector<uint32_t> Addresses(const std::vector<Xref>& found, XrefKind kind) {
  std::vector<uint32_t> out;
  for (const Xref& x : found) {
    if (x.kind == kind) out.push_back(x.address);
  }
  return out;
}

// The hand-made code starts here, so an offset of 4 in a case means 0x80010004.
constexpr uint32_t kBase = 0x80010000;

TEST(FindXrefs, PairsFollowedThroughTheInstructionsBetween) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> pairs;  // offsets of the instructions reported
  };
  // Every case is searched for 0x80100010. In the words, 0x3c04 is a lui into a0 and 0x3c01 a lui
  // into at, with the high half below. The window case puts its store nine instructions after the
  // lui, one more than kXrefFollow.
  const Case cases[] = {
      {"lui then addiu", {0x3c048010, 0x24840010}, {4}},
      {"lui then ori", {0x3c048010, 0x34840010}, {4}},
      {"a negative low half forms below the lui", {0x3c048011, 0x2484fff0}, {}},
      {"lui then a store three later", {0x3c018010, 0, 0x00431021, 0xac220010}, {12}},
      {"two uses of one lui", {0x3c018010, 0x8c220010, 0xac230010}, {4, 8}},
      {"register written between", {0x3c018010, 0x24010005, 0xac220010}, {}},
      {"load into the register ends it after", {0x3c018010, 0x8c210010, 0x8c220010}, {4}},
      {"other register", {0x3c018010, 0xac420010}, {}},
      {"past the follow window", {0x3c018010, 0, 0, 0, 0, 0, 0, 0, 0, 0xac220010}, {}},
      {"through a conditional branch", {0x3c018010, 0x10400002, 0, 0xac220010}, {12}},
      {"in the delay slot of jr", {0x3c018010, 0x03e00008, 0xac220010}, {8}},
      {"not after jr's delay slot", {0x3c018010, 0x03e00008, 0, 0xac220010}, {}},
      {"a lui of another block", {0x3c018011, 0xac220010}, {}},
      {"uncached mirror", {0x3c01a010, 0xac220010}, {4}},
      {"lwc2 through the register", {0x3c018010, 0xc8200010}, {4}},
  };
  // The whole list is compared, so a case fails on an extra pair as well as on a missing one.
  for (const Case& c : cases) {
    std::vector<uchar> bytes = Bytes(c.words);
    std::vector<uint32_t> want;
    for (uint32_t off : c.pairs) want.push_back(kBase + off);
    EXPECT_EQ(Addresses(FindXrefs(kBase, bytes, 0x80100010), XrefKind::kPair), want) << c.name;
  }
}

TEST(FindXrefs, NegativeLowHalfAndOtherKinds) {
  // 0x8010fff0 = (0x8011 << 16) - 16: lui 0x8011, addiu -16.
  std::vector<uchar> bytes = Bytes({0x3c048011, 0x2484fff0, 0x0c043ffc, 0x8010fff0, 0x8f848010});
  // The third word is a jal whose index 0x43ffc, times 4, is 0x10fff0; the top four bits come from
  // its own address, which makes 0x8010fff0. The fourth word is the address itself, and the fifth
  // is the load through gp.
  XrefOptions gp;
  gp.has_gp = true;
  // Searched with default options, so the gp load must go unreported although its word is there.
  std::vector<Xref> found = FindXrefs(kBase, bytes, 0x8010fff0);
  EXPECT_EQ(Addresses(found, XrefKind::kPair), std::vector<uint32_t>{kBase + 4});
  EXPECT_EQ(Addresses(found, XrefKind::kJump), std::vector<uint32_t>{kBase + 8});
  EXPECT_EQ(Addresses(found, XrefKind::kData), std::vector<uint32_t>{kBase + 12});
  EXPECT_TRUE(Addresses(found, XrefKind::kGp).empty());  // gp not known
  gp.gp = 0x8010fff0 + 0x7ff0;  // lw a0,-32752(gp) forms gp - 0x7ff0
  EXPECT_EQ(Addresses(FindXrefs(kBase, bytes, 0x8010fff0, gp), XrefKind::kGp),
            std::vector<uint32_t>{kBase + 16});
}

TEST(FindXrefs, StartsAtTheFirstWholeWord) {
  std::vector<uchar> bytes = Bytes({0, 0x80100010});
  // Half of the first word goes, so the search has to skip the two bytes that remain of it and
  // read its first word at kBase + 4.
  bytes.erase(bytes.begin(), bytes.begin() + 2);  // the picture starts at kBase + 2
  EXPECT_EQ(Addresses(FindXrefs(kBase + 2, bytes, 0x80100010), XrefKind::kData),
            std::vector<uint32_t>{kBase + 4});
  // Reaching a multiple of 4 from kBase + 1 takes three bytes and there are only two, so no word
  // is left to read.
  EXPECT_TRUE(FindXrefs(kBase + 1, std::vector<uchar>{1, 2}, 0).empty());
}

// The test console program, built as objects and linked: every HI16/LO16
// pair its objects' relocations name for data is found at the address the
// linked program gives it, and no other pair is reported for any address of
// its data; every R_MIPS_26 to a function is found as a jump.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// True only when the command ran, ended by itself and gave exit status 0. A shell that could not
// be started gives -1, and a command killed by a signal fails WIFEXITED. Output is thrown away.
bool Succeeds(const std::string& cmd) {
  int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each char goes through unsigned char first; where char is signed, a byte such as 0xf0 would
// otherwise spread ones over the higher bits.
uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Sets, because several instructions may refer to one target and the order in which relocations
// come does not matter.
struct Expected {
  std::map<uint32_t, std::set<uint32_t>> pairs;  // target -> addresses of the LO16 instructions
  std::map<uint32_t, std::set<uint32_t>> jumps;  // target -> addresses of the jumps
};

// Where the object's section `sec` lies in the linked program: through a
// named symbol defined in both.
bool SectionBase(const ElfFile& obj, size_t sec, const ElfFile& linked, uint32_t* base) {
  // In an object a symbol's value is its offset in the section, so the linked value less that
  // offset is the section's start: a symbol at offset 0x20 linked at 0x80010120 puts the section
  // at 0x80010100. Types 3 and 4 are section and file symbols, which do not identify a place by
  // name. Section 0 means undefined, so such a linked symbol is passed over.
  for (const ElfSymbol& s : obj.symbols()) {
    if (s.section != sec || s.name.empty() || s.type == 3 || s.type == 4) continue;
    for (const ElfSymbol& l : linked.symbols()) {
      if (l.name == s.name && l.section != 0) {
        *base = l.value - s.value;
        return true;
      }
    }
  }
  return false;
}

// Returns void because ASSERT_TRUE leaves the function it stands in with a plain return; a failure
// here ends this object's relocations, not the calling test.
void AddObject(const ElfFile& obj, const ElfFile& linked, Expected* want) {
  std::map<uint32_t, uint32_t> hi_of_symbol;  // the last HI16's immediate, by symbol
  for (const ElfRelocation& r : obj.relocations()) {
    const ElfSection& applies = obj.sections()[r.section];
    // Only relocations applied to code are wanted; the prefix also takes in sections such as
    // .text.startup.
    if (applies.name.rfind(".text", 0) != 0) continue;
    uint32_t code_base = 0;
    ASSERT_TRUE(SectionBase(obj, r.section, linked, &code_base)) << applies.name;
    const uint32_t word = Le32(obj.Contents(r.section), r.offset);
    const ElfSymbol& sym = obj.symbols()[r.symbol];
    uint32_t sym_address = 0;
    // A symbol defined in this object is placed through its section, which also works for local
    // names. An undefined one is looked up by name in the linked program below.
    if (sym.type == 3 || sym.section != 0) {
      uint32_t sec_base = 0;
      ASSERT_TRUE(SectionBase(obj, sym.section, linked, &sec_base)) << sym.name;
      // A section symbol stands for the section's start; the offset of the item meant is then in
      // the addend.
      sym_address = sec_base + (sym.type == 3 ? 0 : sym.value);
    } else {
      for (const ElfSymbol& l : linked.symbols()) {
        if (l.name == sym.name && l.section != 0) sym_address = l.value;
      }
    }
    // Special section indexes lie beyond the section list, so the bound is checked before the name
    // is read.
    const std::string& sec_name = sym.section < obj.sections().size() ? obj.sections()[sym.section].name : "";
    // Data is an object symbol, or a section symbol of a section other than code.
    const bool data = sym.type == 1 || (sym.type == 3 && sec_name.rfind(".text", 0) != 0);
    // Remembered by symbol because the compiler may share one HI16 between several LO16s, or move
    // other relocations in between.
    if (r.type == kRMipsHi16) hi_of_symbol[r.symbol] = word & 0xFFFF;
    if (r.type == kRMipsLo16 && data) {
      // The addend is split over the two instructions, with the low half signed: halves of 1 and
      // 0xfff0 make 0x10000 - 0x10 = 0xfff0. A LO16 with no HI16 before it makes at() throw.
      const uint32_t addend = (hi_of_symbol.at(r.symbol) << 16) + static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF));
      want->pairs[sym_address + addend].insert(code_base + r.offset);
    }
    if (r.type == 4 && !data) {  // R_MIPS_26, the addend in the word
      // The low 26 bits count instructions, hence the shift by 2.
      want->jumps[sym_address + ((word & 0x03FFFFFF) << 2)].insert(code_base + r.offset);
    }
  }
}

TEST(FindXrefs, TheTestConsoleProgramsRelocatedPairs) {
  TempFolder dir;
  const std::string src = std::string(MEMKITE_SOURCE_DIR) + "/tests/psx";
  const std::string flags =
      "-march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -O2";
  if (!Succeeds("mipsel-linux-gnu-gcc --version")) {
    GTEST_SKIP() << "mipsel-linux-gnu-gcc is not installed (gcc-mipsel-linux-gnu; scripts/install-deps.sh peers)";
  }
  const char* const parts[] = {"start.S", "header.S", "counter.c"};
  std::string objects;
  for (const char* p : parts) {
    const std::string o = dir.File(std::string(p) + ".o");
    ASSERT_TRUE(Succeeds("mipsel-linux-gnu-gcc " + flags + " -c " + src + "/" + p + " -o " + o)) << p;
    objects += " " + o;
  }
  const std::string elf_path = dir.File("counter.elf");
  ASSERT_TRUE(Succeeds("mipsel-linux-gnu-gcc " + flags + " -T " + src + "/psx.ld -static -no-pie -Wl,-n " +
                  "-Wl,--build-id=none -o " + elf_path + objects));
  const std::string elf_bytes = ReadFile(elf_path);
  ElfFile linked;
  std::string error;
  ASSERT_TRUE(linked.Parse(elf_bytes, &error)) << error;
  Expected want;
  std::vector<std::string> object_bytes;
  for (const char* p : parts) object_bytes.push_back(ReadFile(dir.File(std::string(p) + ".o")));
  for (const std::string& bytes : object_bytes) {
    ElfFile obj;
    ASSERT_TRUE(obj.Parse(bytes, &error)) << error;
    AddObject(obj, linked, &want);
  }
  // With nothing expected the comparison loops below would pass without checking a thing.
  ASSERT_FALSE(want.pairs.empty());
  ASSERT_FALSE(want.jumps.empty());

  // The program's image as it lies in RAM: its loaded sections.
  uint32_t lo = 0xFFFFFFFF, hi = 0;
  for (const ElfSection& s : linked.sections()) {
    if (s.address >= 0x80010000 && s.size > 0) {
      lo = std::min(lo, s.address);
      hi = std::max(hi, s.address + s.size);
    }
  }
  // Starts as zeros, so gaps between sections and sections with no contents in the file read as
  // zero.
  std::vector<uchar> image(hi - lo);
  for (size_t i = 0; i < linked.sections().size(); ++i) {
    const ElfSection& s = linked.sections()[i];
    std::string_view c = linked.Contents(i);
    if (s.address >= lo && !c.empty()) std::copy(c.begin(), c.end(), image.begin() + (s.address - lo));
  }
  for (const auto& [target, at] : want.pairs) {
    std::vector<uint32_t> found = Addresses(FindXrefs(lo, image, target), XrefKind::kPair);
    // Compared as sets, so a pair that no relocation explains fails just as a missed one does.
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), at) << std::hex << target;
  }
  for (const auto& [target, at] : want.jumps) {
    std::vector<uint32_t> found = Addresses(FindXrefs(lo, image, target), XrefKind::kJump);
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), at) << std::hex << target;
  }
  // Its names, as `symbols` loads them.
  SymbolTable names;
  ASSERT_TRUE(names.LoadBytes(elf_bytes, elf_path, &error)) << error;
  for (const ElfSymbol& s : linked.symbols()) {
    uint32_t a = 0;
    if (s.name == "main" || s.name == "_start") {
      EXPECT_TRUE(names.Find(s.name, &a)) << s.name;
      EXPECT_EQ(a, s.value) << s.name;
    }
  }
  // No pair for any other address of the program's data.
  uint32_t data_lo = 0xFFFFFFFF;
  for (const ElfSection& s : linked.sections()) {
    if (s.address >= lo && s.name.rfind(".text", 0) != 0) data_lo = std::min(data_lo, s.address);
  }
  // Steps by words, so only targets at multiples of 4 are tried.
  for (uint32_t target = data_lo; target < hi; target += 4) {
    // These targets were already compared with their exact expected set.
    if (want.pairs.count(target)) continue;
    EXPECT_TRUE(Addresses(FindXrefs(lo, image, target), XrefKind::kPair).empty()) << std::hex << target;
  }
}

}  // namespace
}  // namespace memkite
