// SPDX-License-Identifier: MIT
// The commands for the console's code over the simulated console and dumps:
// disasm, xrefs, patch, unpatch, patches, symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "testing/batch_rig.h"
#include "testing/sim_link_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools_test_util.h"

#include <fstream>

namespace memkite {
namespace {

// Opened as binary so that line ends are compared exactly as written. A file that can't be opened
// yields an empty string, which then fails the caller's comparison.
std::string ReadTestFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Joins the test framework's fixture to the simulated console. The members are public, so a free
// helper such as SmallFunction can fill memory through a reference to the test.
struct CodeCommandsTest : ::testing::Test, BatchRig {
  int Run(const std::string& script) { return RunScript(script); }
  // Copies straight into the simulated RAM without using the link, so it adds nothing to the codes
  // that Commands() returns. Tests use it both to lay out code and to play the game changing a
  // word.
  void Word(uint32_t adr, uint32_t v) { std::memcpy(Ram(adr), &v, 4); }
  uint32_t WordAt(uint32_t adr) {
    uint32_t v = 0;
    std::memcpy(&v, Ram(adr), 4);
    return v;
  }
  // The command codes sent since the last call.
  std::vector<uint8_t> Commands() {
    // Clearing the trace makes each call report only new traffic. A call with its result ignored
    // discards whatever the setup sent.
    std::vector<uint8_t> codes = CommandCodes(Written());
    trace.Clear();
    return codes;
  }
  TempFolder dir;
};

// A small function: its frame, a load whose value the next instruction uses
// too early, a call, and a return with its delay slot.
void SmallFunction(CodeCommandsTest& t) {
  t.Word(0x80010000, 0x27bdffe8);  // addiu sp,sp,-24
  t.Word(0x80010004, 0x8fa20010);  // lw v0,16(sp)
  t.Word(0x80010008, 0x00431021);  // addu v0,v0,v1  (v0 not yet loaded)
  t.Word(0x8001000c, 0x0c004000);  // jal 0x80010000
  t.Word(0x80010010, 0x00000000);  // nop             (delay slot)
  t.Word(0x80010014, 0x03e00008);  // jr ra
  t.Word(0x80010018, 0x27bd0018);  // addiu sp,sp,24 (delay slot)
}

TEST_F(CodeCommandsTest, DisasmMarksDelaySlotsAndLoadDelaysAndNamesTargets) {
  SmallFunction(*this);
  WriteTestFile(dir.File("map.txt"), "# names\nmain 80010000\nhelper 0x80010014\n");
  // The first listing runs before the names are loaded, so the jal shows a bare address. After
  // `symbols`, "helper" resolves to 80010014 and gets a label line of its own. The lines of one
  // script share a session, which is what carries the names over.
  ASSERT_EQ(Run("disasm 80010000 7\nsymbols " + dir.File("map.txt") + "\ndisasm helper 2\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "80010000  27bdffe8  addiu   sp,sp,-24\n"
            "80010004  8fa20010  lw      v0,16(sp)\n"
            "80010008  00431021  addu    v0,v0,v1                   ; load delay: v0 not yet loaded\n"
            "8001000c  0c004000  jal     0x80010000\n"
            "80010010  00000000  nop                                ; delay slot\n"
            "80010014  03e00008  jr      ra\n"
            "80010018  27bd0018  addiu   sp,sp,24                   ; delay slot\n"
            "2 names from " + dir.File("map.txt") + "\n"
            "80010014 <helper>:\n"
            "80010014  03e00008  jr      ra\n"
            "80010018  27bd0018  addiu   sp,sp,24                   ; delay slot\n");
}

TEST_F(CodeCommandsTest, DisasmReadsOnlyTheWordsItShowsAndNamesCallTargets) {
  SmallFunction(*this);
  WriteTestFile(dir.File("map.txt"), "main 80010000\n");
  Commands();
  // The call's target follows from the word: 0x0c004000 holds 0x4000, times 4 is 0x10000, and the
  // top four bits of the jal's own region make it 0x80010000, which is main.
  ASSERT_EQ(Run("symbols " + dir.File("map.txt") + "\ndisasm 8001000c 1 --raw\n"), kBatchOk) << err;
  EXPECT_EQ(out, "1 names from " + dir.File("map.txt") + "\n8001000c  0c004000  jal     0x80010000 <main>\n");
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x01, 0x0D}));  // one read, then the resume
}

TEST_F(CodeCommandsTest, DisasmOfADumpReadsNoConsole) {
  // The length is passed explicitly because the bytes contain zeros, which would otherwise end the
  // string early. Stored low byte first, 08 00 e0 03 is the word 03e00008.
  WriteTestFile(dir.File("code.bin"), std::string("\x08\x00\xe0\x03\x00\x00\x00\x00", 8));
  Commands();
  ASSERT_EQ(Run("disasm 80020000 2 --file " + dir.File("code.bin") + " --at 80020000\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "80020000  03e00008  jr      ra\n"
            "80020004  00000000  nop                                ; delay slot\n");
  EXPECT_TRUE(Commands().empty());
  // The dump covers 80020000 to 80020007, so the very next word is already outside it and must be
  // refused rather than read from the console.
  EXPECT_EQ(Run("disasm 80020008 1 --file " + dir.File("code.bin") + " --at 80020000\n"), kBatchBadInput);
}

TEST_F(CodeCommandsTest, DisasmErrors) {
  struct Case {
    const char* line;
    const char* says;
  };
  // One case for each check: alignment, a name with no symbols loaded, a count above 65536, and a
  // missing address.
  const Case cases[] = {
      {"disasm 80010002", "not a multiple of 4"},
      {"disasm main", "nor a name (symbols FILE loads names)"},
      {"disasm 80010000 70000", "the count"},
      {"disasm", "usage: disasm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string(c.line) + "\n"), kBatchBadInput) << c.line;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.line << ": " << err;
  }
}

// Each reference builds 0x80100010 in a different way. A pair adds the signed low half to the lui
// value, 0x80100000 + 0x10; the jal holds 0x40004, which times 4 is 0x100010. The lw at 80010014
// must not be listed, since a0 no longer holds the bare lui value there. The pair through a010
// must be, as both addresses reach the same memory.
TEST_F(CodeCommandsTest, XrefsFindsPairsJumpsAndDataWords) {
  Word(0x80010000, 0x3c018010);  // lui at,0x8010
  Word(0x80010004, 0x00000000);  // nop
  Word(0x80010008, 0xac220010);  // sw v0,16(at)       -> 0x80100010
  Word(0x8001000c, 0x3c048010);  // lui a0,0x8010
  Word(0x80010010, 0x24840010);  // addiu a0,a0,16    -> 0x80100010
  Word(0x80010014, 0x8c850000);  // lw a1,0(a0)        (a0 changed: not a pair)
  Word(0x80010018, 0x0c040004);  // jal 0x80100010
  Word(0x80010020, 0x80100010);  // a pointer in data
  Word(0x80010024, 0x3c05a010);  // lui a1,0xa010     (the uncached mirror)
  Word(0x80010028, 0x8ca60010);  // lw a2,16(a1)       -> 0xa0100010
  ASSERT_EQ(Run("xrefs 80100010 --range 80010000 800100ff\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "80010008  pair  sw      v0,16(at)   (lui at 80010000)\n"
            "80010010  pair  addiu   a0,a0,16   (lui at 8001000c)\n"
            "80010018  jump  jal     0x80100010\n"
            "80010020  data  .word   80100010\n"
            "80010028  pair  lw      a2,16(a1)   (lui at 80010024)\n"
            "5 references to $80100010 in $80010000-$800100ff, gp not known\n");
}

TEST_F(CodeCommandsTest, XrefsRangeIncludesItsEnd) {
  // The word takes up bytes 80010010 to 80010013. A range ending at 80010013 just includes it, and
  // one ending at 8001000f stops right before it.
  Word(0x80010010, 0x80100010);
  ASSERT_EQ(Run("xrefs 80100010 --range 80010000 80010013\nxrefs 80100010 --range 80010000 8001000f\n"), kBatchOk)
      << err;
  EXPECT_EQ(out,
            "80010010  data  .word   80100010\n"
            "1 reference to $80100010 in $80010000-$80010013, gp not known\n"
            "0 references to $80100010 in $80010000-$8001000f, gp not known\n");
  EXPECT_EQ(Run("xrefs 80100010 --range 80010004 80010000\n"), kBatchBadInput);
  EXPECT_NE(err.find("below its start"), std::string::npos) << err;
  // The full address space is 0x100000000 bytes, a length that fits only in 64 bits, so this also
  // guards the size check against wrapping to 0.
  EXPECT_EQ(Run("xrefs 80100010 --range 0 ffffffff\n"), kBatchBadInput);
  EXPECT_NE(err.find("at most 8 MiB"), std::string::npos) << err;
}

TEST_F(CodeCommandsTest, XrefsGpRelativeOnceGpIsKnown) {
  // The offset 0x8010 is signed, so it means -32752, or -0x7ff0. With gp at 80108000 the load
  // reaches 80100010; without a gp the same word can't be matched, as the first run shows.
  Word(0x80010000, 0x8f828010);  // lw v0,-32752(gp)
  ASSERT_EQ(Run("xrefs 80100010 --range 80010000 8001000f\n"
                "xrefs 80100010 --range 80010000 8001000f --gp 80108000\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "0 references to $80100010 in $80010000-$8001000f, gp not known\n"
            "80010000  gp    lw      v0,-32752(gp)\n"
            "1 reference to $80100010 in $80010000-$8001000f, gp $80108000\n");
}

// One read and one write command for each patch; an undo after the game
// changed the word is refused and writes nothing.
TEST_F(CodeCommandsTest, PatchesWriteOnceAndUndoRefusesAChangedWord) {
  SmallFunction(*this);
  Commands();
  ASSERT_EQ(Run("patch 80010008 nop\n"), kBatchOk) << err;
  EXPECT_EQ(out, "patched 80010008: 00431021 addu    v0,v0,v1 -> 00000000 nop\n");
  EXPECT_EQ(WordAt(0x80010008), 0u);
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x01, 0x09, 0x0D}));

  // One Batch is kept across several Execute calls so that its patch list survives while the test
  // changes RAM in between. The wait callback moves the simulated clock forward, turning
  // milliseconds into the clock's microseconds, so no real time passes.
  Batch batch(link, clock, [this](uint64_t ms) { clock.Advance(ms * 1000); });
  std::ostringstream o;
  batch.SetOutput(o);
  batch.Execute("patch 80010000 \"addiu sp,sp,-32\"");
  batch.Execute("patch 80010004 0x8fa20014");
  EXPECT_EQ(WordAt(0x80010000), 0x27bdffe0u);
  EXPECT_EQ(WordAt(0x80010004), 0x8fa20014u);
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x01, 0x09, 0x0D, 0x01, 0x09, 0x0D}));

  Word(0x80010000, 0x12345678);  // the game overwrote it
  // Execute reports failure by throwing, unlike Run, which returns a code. Without ADD_FAILURE an
  // undo that wrongly succeeded would pass this block unnoticed.
  try {
    batch.Execute("unpatch 80010000");
    ADD_FAILURE() << "the undo was not refused";
  } catch (const BatchError& e) {
    // The message disassembles the word found at its own address: the branch offset 0x5678 times 4
    // is 0x159e0, added to 80010004 gives 800259e4.
    EXPECT_EQ(e.message,
              "$80010000 holds 12345678 (beq     s1,s4,0x800259e4), not the 27bdffe0 the patch left "
              "there: the game overwrote or moved the code");
  }
  EXPECT_EQ(WordAt(0x80010000), 0x12345678u);
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x01, 0x0D}));  // read, no write

  // Empties the output so that the final comparison covers only the next two commands.
  o.str("");
  batch.Execute("unpatch 80010004");
  EXPECT_EQ(WordAt(0x80010004), 0x8fa20010u);  // the original back
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x01, 0x09, 0x0D}));
  batch.Execute("patches");
  // The refused patch is still listed, while the one that was undone has left the list.
  EXPECT_EQ(o.str(),
            "unpatched 80010004\n"
            "80010000  27bdffe8 -> 27bdffe0  on   addiu   sp,sp,-32  (was addiu   sp,sp,-24)\n"
            "1 patch\n");
}

TEST_F(CodeCommandsTest, PatchOffAndOnAndErrors) {
  SmallFunction(*this);
  // Patches the jr ra, then takes the patch off and puts it back. The final word shows that "on"
  // writes the replacement again: the j opcode 0x08000000 plus 0x10000 / 4 = 0x4000.
  ASSERT_EQ(Run("patch 80010014 \"j 0x80010000\"\npatch 80010014 off\npatch 80010014 on\n"), kBatchOk) << err;
  EXPECT_EQ(WordAt(0x80010014), 0x08004000u);
  struct Case {
    const char* line;
    const char* says;
  };
  // The li case is refused because a full 32-bit constant takes two instructions, and a patch
  // replaces a single word. The last two cases name an address where no patch was made.
  const Case cases[] = {
      {"patch 80010002 nop", "not a multiple of 4"},
      {"patch 80010000 \"frob v0\"", "'frob' is not an instruction"},
      {"patch 80010000 \"li v0,0x12345678\"", "needs two instructions"},
      {"patch 80010000 on", "no patch at $80010000"},
      {"unpatch 80010000", "no patch at $80010000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string(c.line) + "\n"), kBatchBadInput) << c.line;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.line << ": " << err;
  }
}

TEST_F(CodeCommandsTest, PatchListSavedLoadedAndExportedAsCheatCodes) {
  SmallFunction(*this);
  const std::string list = dir.File("p.txt"), codes = dir.File("codes.txt");
  ASSERT_EQ(Run("patch 80010008 nop\npatch 80010000 \"addiu sp,sp,-32\"\npatch 80010000 off\n"
                "patches save " + list + "\npatches export " + codes + "\n"),
            kBatchOk)
      << err;
  // The entries stand in the order the patches were made, not by address, and the one switched off
  // is saved with its state.
  EXPECT_EQ(ReadTestFile(list),
            "# memkite patches: ADDR ORIGINAL NEW on|off\n"
            "80010008 00431021 00000000 on\n"
            "80010000 27bdffe8 27bdffe0 off\n");
  // Only the patch that is on is exported. Its 32-bit word becomes two 16-bit codes, the low half
  // at 80010008 and the high half at 8001000a.
  EXPECT_EQ(ReadTestFile(codes), "Patch 80010008: nop\n80010008 0000\n8001000a 0000\n");
  ASSERT_EQ(Run("patches load " + list + "\npatches\n"), kBatchOk) << err;
  // The entry that was off must still be off after loading, with both its words intact.
  EXPECT_NE(out.find("80010000  27bdffe8 -> 27bdffe0  off"), std::string::npos) << out;
  EXPECT_NE(out.find("2 patches"), std::string::npos) << out;
}

}  // namespace
}  // namespace memkite
