// SPDX-License-Identifier: MIT
// The debugger over a RAM image: what it writes and refuses, every byte put
// back, a stop read from the stub's block as the stub leaves it. The stub's
// own run is tested on the emulators (tests/bridge/debug_peer_test.cc).
#include "debug/debugger.h"

#include <gtest/gtest.h>

#include <vector>

#include "code/instruction.h"

namespace memkite {
namespace {

// 2 MiB of RAM at 0x80000000 (and its mirrors), the status word given.
class RamImage : public ConsoleMemory {
 public:
  RamImage() : ram(2u << 20, 0) {}
  bool Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) override {
    for (uint32_t i = 0; i < len; ++i) {
      const uint32_t a = (addr + i) & 0x1FFFFFFF;
      if (a >= ram.size()) {
        *error = "outside RAM";
        return false;
      }
      out[i] = ram[a];
    }
    ++reads;
    return true;
  }
  bool Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) override {
    for (uint32_t i = 0; i < len; ++i) {
      const uint32_t a = (addr + i) & 0x1FFFFFFF;
      if (a >= ram.size()) {
        *error = "outside RAM";
        return false;
      }
      ram[a] = data[i];
    }
    return true;
  }
  bool Status(uint32_t* s, std::string*) override {
    *s = status;
    return true;
  }
  void Hold() override {}
  void Release() override {}
  uint32_t Word(uint32_t addr) const {
    const uint32_t a = addr & 0x1FFFFFFF;
    return uint32_t{ram[a]} | uint32_t{ram[a + 1]} << 8 | uint32_t{ram[a + 2]} << 16 |
           uint32_t{ram[a + 3]} << 24;
  }
  void SetWord(uint32_t addr, uint32_t w) {
    for (int i = 0; i < 4; ++i) ram[(addr & 0x1FFFFFFF) + i] = static_cast<uint8_t>(w >> (8 * i));
  }
  std::vector<uint8_t> ram;
  uint32_t status = 0x80010000;
  int reads = 0;
};

constexpr uint32_t kCode = 0x80010000;
constexpr uint32_t kPlace = stub::kDefaultPlace;

class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A loop: addiu, addiu, bne back (slot nop), then straight code.
    const uint32_t code[] = {
        0x24420001,  // 0x00 addiu v0,v0,1
        0x24630001,  // 0x04 addiu v1,v1,1
        0x8c880010,  // 0x08 lw t0,16(a0)
        0x00000000,  // 0x0c nop
        0x1440fffb,  // 0x10 bnez v0, 0x00 (target kCode)
        0x00000000,  // 0x14 delay slot
        0x24840004,  // 0x18 addiu a0,a0,4
        0x1000fffc,  // 0x1c b 0x10 (target kCode + 0x10)
        0x00000000,  // 0x20
        0x24a50001,  // 0x24 addiu a1,a1,1
        0x24c60001,  // 0x28 addiu a2,a2,1
    };
    for (uint32_t i = 0; i < sizeof code / 4; ++i) ram.SetWord(kCode + 4 * i, code[i]);
    before = ram.ram;
  }
  // As the stub leaves a stop of `slot`: registers, the flag, the count.
  void StopThere(int slot, uint32_t pc) {
    ram.SetWord(kPlace + stub::kWhich, static_cast<uint32_t>(slot));
    ram.SetWord(kPlace + stub::kPc, pc);
    for (int r = 1; r < 32; ++r) ram.SetWord(kPlace + stub::kRegs + 4 * r, 0x1000 + r);
    ram.SetWord(kPlace + stub::kHi, 0xF00D);
    ram.SetWord(kPlace + stub::kLo, 0xBEEF);
    ram.SetWord(kPlace + stub::kFlag, 1);
    ram.SetWord(kPlace + stub::kHits, ram.Word(kPlace + stub::kHits) + 1);
    ram.SetWord(kPlace + stub::kInside, 1);
  }
  RamImage ram;
  FakeClock clock;
  Debugger d{ram, clock};
  std::vector<uint8_t> before;
  std::string note, error;
};

TEST_F(DebuggerTest, ABreakpointJumpsToItsTrampolineAndDeleteRestoresEveryByte) {
  ASSERT_TRUE(d.Break(kCode + 0x24, &note, &error)) << error;
  EXPECT_NE(note.find("no hook is set"), std::string::npos) << note;
  const Instruction j = Decode(ram.Word(kCode + 0x24), kCode + 0x24);
  EXPECT_EQ(j.op, Op::kJ);
  EXPECT_EQ(j.target, kPlace + stub::kTrampolines);
  const Instruction sw = Decode(ram.Word(kCode + 0x28), kCode + 0x28);
  EXPECT_EQ(sw.op, Op::kSw);
  EXPECT_EQ(sw.rt, 1);
  EXPECT_EQ(sw.base, 0);
  EXPECT_EQ(static_cast<uint32_t>(sw.offset), (kPlace & 0x1FFFFFFF) + stub::kRegs + 4);
  // The displaced words wait in the slot's return, then a jump back.
  const uint32_t ret = stub::ReturnSlot(kPlace, 0);
  EXPECT_EQ(ram.Word(ret + 4), 0x24a50001u);
  EXPECT_EQ(ram.Word(ret + 8), 0x24c60001u);
  EXPECT_EQ(Decode(ram.Word(ret + 12), ret + 12).target, kCode + 0x2c);
  EXPECT_EQ(ram.Word(kPlace + stub::kMagicAt), stub::kMagic);
  ASSERT_TRUE(d.Delete(kCode + 0x24, &note, &error)) << error;
  EXPECT_FALSE(d.installed());
  EXPECT_TRUE(ram.ram == before) << "every byte put back";
}

TEST_F(DebuggerTest, RefusesPlacesThatCannotTakeTheJump) {
  const struct {
    const char* name;
    uint32_t addr;
    const char* says;
  } cases[] = {
      {"a branch", kCode + 0x10, "holds a branch"},
      {"before a branch", kCode + 0x0c, "after"},
      {"a delay slot", kCode + 0x14, "delay slot"},
      {"not aligned", kCode + 2, "multiple of 4"},
      {"the scratchpad", 0x1F800000, "cannot jump to the stub"},
      {"the ROM", 0xBFC00000, "cannot jump to the stub"},
      {"the stub itself", kPlace + 0x100, "in the stub"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(d.Break(c.addr, &note, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  // kCode + 0x0c: its next word is kCode + 0x10, the target of the b at 0x1c.
  ram.SetWord(kCode + 0x10, 0x24420001);  // no longer a branch itself
  ram.SetWord(kCode + 0x14, 0x24420001);
  EXPECT_FALSE(d.Break(kCode + 0x0c, &note, &error));
  EXPECT_NE(error.find("target of the branch at 8001001c"), std::string::npos) << error;
  EXPECT_FALSE(d.installed());
  EXPECT_EQ(ram.Word(kPlace), 0u) << "nothing written";
}

TEST_F(DebuggerTest, AStubPlaceThatIsNotUnusedIsRefusedAndNothingIsWritten) {
  ram.SetWord(kPlace + 0x800, 0x12345678);
  before = ram.ram;
  EXPECT_FALSE(d.Break(kCode + 0x24, &note, &error));
  EXPECT_NE(error.find("not unused"), std::string::npos) << error;
  EXPECT_NE(error.find("stub ADDR"), std::string::npos) << error;
  EXPECT_TRUE(ram.ram == before);
  // Elsewhere it goes.
  ASSERT_TRUE(d.SetPlace(0x80006000 - 0x1000 + 0x1000, &error)) << error;
  EXPECT_FALSE(d.SetPlace(0x80007F80, &error)) << "the block must stay below 32 KiB";
  EXPECT_FALSE(d.SetPlace(0x80006010, &error)) << "a multiple of 32";
  EXPECT_FALSE(d.SetPlace(0x00006000, &error)) << "a KSEG0 address";
}

TEST_F(DebuggerTest, AStopIsReadAndWrittenRegistersGoBackOnContinue) {
  ASSERT_TRUE(d.Break(kCode + 0x24, &note, &error)) << error;
  ASSERT_TRUE(d.Poll(&error)) << error;
  EXPECT_FALSE(d.stopped());
  StopThere(0, kCode + 0x24);
  ASSERT_TRUE(d.Poll(&error)) << error;
  ASSERT_TRUE(d.stopped());
  EXPECT_EQ(d.stop_pc(), kCode + 0x24);
  EXPECT_EQ(d.registers()[0], 0u);
  EXPECT_EQ(d.registers()[16], 0x1010u);
  EXPECT_EQ(d.registers()[kRegHi], 0xF00Du);
  EXPECT_EQ(d.registers()[kRegLo], 0xBEEFu);
  EXPECT_FALSE(d.SetRegister(0, 1, &error));
  EXPECT_FALSE(d.SetRegister(kRegPc, 1, &error));
  ASSERT_TRUE(d.SetRegister(2, 0xABCD, &error)) << error;
  ASSERT_TRUE(d.SetRegister(kRegLo, 7, &error)) << error;
  EXPECT_EQ(ram.Word(kPlace + stub::kRegs + 8), 0x1002u) << "written on continue only";
  ASSERT_TRUE(d.Continue(&error)) << error;
  EXPECT_FALSE(d.stopped());
  EXPECT_EQ(ram.Word(kPlace + stub::kFlag), 0u);
  EXPECT_EQ(ram.Word(kPlace + stub::kRegs + 8), 0xABCDu);
  EXPECT_EQ(ram.Word(kPlace + stub::kLo), 7u);
  EXPECT_EQ(ram.Word(kPlace + stub::kRegs + 16 * 4), 0x1010u) << "the others as saved";
  EXPECT_EQ(ram.Word(kPlace + stub::kRet), stub::ReturnSlot(kPlace, 0));
  EXPECT_EQ(d.hits(), 1u);
}

TEST_F(DebuggerTest, AStopGetsTheStubsTimeAndAWordFromThePc) {
  d.SetStopTimeoutMs(2000);
  ASSERT_TRUE(d.Break(kCode + 0x24, &note, &error)) << error;
  StopThere(0, kCode + 0x24);
  ASSERT_TRUE(d.Poll(&error)) << error;
  const uint32_t beat = ram.Word(kPlace + stub::kBeat);
  EXPECT_NE(beat, 0u);
  // 1000 spins in half a second: the limit is 2 s of them.
  ram.SetWord(kPlace + stub::kWaited, 1000);
  clock.Advance(500000);
  ASSERT_TRUE(d.Poll(&error)) << error;
  EXPECT_NE(ram.Word(kPlace + stub::kBeat), beat);
  EXPECT_EQ(ram.Word(kPlace + stub::kLimit), 4000u);
  // The stub let it go by itself: the debugger sees it and hits stop again.
  ram.SetWord(kPlace + stub::kFlag, 0);
  ram.SetWord(kPlace + stub::kTimeouts, 1);
  ram.SetWord(kPlace + stub::kGone, 1);
  ASSERT_TRUE(d.Poll(&error)) << error;
  EXPECT_FALSE(d.stopped());
  EXPECT_EQ(d.timeouts(), 1u);
  EXPECT_EQ(ram.Word(kPlace + stub::kGone), 0u);
}

TEST_F(DebuggerTest, ALastDeleteAtAStopTakesTheStubOutOnceTheGameHasLeftIt) {
  ASSERT_TRUE(d.Break(kCode + 0x24, &note, &error)) << error;
  StopThere(0, kCode + 0x24);
  ASSERT_TRUE(d.Poll(&error)) << error;
  ASSERT_TRUE(d.Delete(kCode + 0x24, &note, &error)) << error;
  EXPECT_TRUE(d.installed()) << "the game is in the stub";
  ASSERT_TRUE(d.Continue(&error)) << error;
  // Resumed at the address, whose words are the program's again.
  EXPECT_EQ(ram.Word(kPlace + stub::kRet), stub::ReturnSlot(kPlace, stub::kResumeReturn));
  EXPECT_EQ(Decode(ram.Word(stub::ReturnSlot(kPlace, stub::kResumeReturn) + 4), 0).op, Op::kJ);
  EXPECT_TRUE(d.installed());
  ram.status = kPlace + 0x400;  // still in it
  ram.SetWord(kPlace + stub::kInside, 0);
  ASSERT_TRUE(d.Poll(&error)) << error;
  EXPECT_TRUE(d.installed());
  ram.status = kCode + 0x2c;  // gone on
  ASSERT_TRUE(d.Poll(&error)) << error;
  EXPECT_FALSE(d.installed());
  EXPECT_TRUE(ram.ram == before);
}

TEST_F(DebuggerTest, TheSimulatedConsoleIsRefusedAndNothingChanges) {
  d.SetNoCode("the simulated console runs no code");
  EXPECT_FALSE(d.Break(kCode + 0x24, &note, &error));
  EXPECT_EQ(error, "the simulated console runs no code");
  EXPECT_TRUE(ram.ram == before);
}

TEST(RegisterNames, ByNameNumberAndAlias) {
  const struct {
    const char* text;
    int n;
  } cases[] = {{"zero", 0}, {"$v0", 2}, {"r2", 2}, {"$31", 31}, {"s8", 30}, {"FP", 30},
               {"hi", kRegHi}, {"lo", kRegLo}, {"pc", kRegPc}};
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_TRUE(ParseRegisterName(c.text, &n)) << c.text;
    EXPECT_EQ(n, c.n) << c.text;
  }
  int n = 0;
  EXPECT_FALSE(ParseRegisterName("r32", &n));
  EXPECT_FALSE(ParseRegisterName("x1", &n));
}

TEST(Stub, AssemblesFromTheTablesAndFitsItsRoom) {
  stub::Image image;
  std::string error;
  ASSERT_TRUE(stub::Build(kPlace, &image, &error)) << error;
  EXPECT_EQ(image.words.size() * 4, stub::kSize - stub::kTrampolines);
  // Each trampoline: its slot number into $at, a jump to the common code.
  for (int n = 0; n < 16; ++n) {
    const uint32_t at = kPlace + stub::kTrampolines + 16 * static_cast<uint32_t>(n);
    const Instruction ori = Decode(image.words[4 * n], at);
    EXPECT_EQ(ori.op, Op::kOri);
    EXPECT_EQ(ori.imm, n);
    EXPECT_EQ(Decode(image.words[4 * n + 1], at + 4).target, kPlace + stub::kCommon);
  }
  // The sled: nops, then the return.
  const size_t sled = (stub::kSled - stub::kTrampolines) / 4;
  for (size_t i = sled; i < sled + stub::kSledBytes / 4; ++i) ASSERT_EQ(image.words[i], 0u);
  EXPECT_EQ(Decode(image.words[sled + stub::kSledBytes / 4], 0).op, Op::kJr);
  EXPECT_NE(image.hook, 0u);
}

}  // namespace
}  // namespace memkite
