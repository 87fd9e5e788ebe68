// SPDX-License-Identifier: MIT
// Breakpoints and registers on real emulators (pcsxr, QEMU's gdbstub)
// running the hooked test program (tests/psx/hooked.S): the resident stub
// put in RAM, stops with the program's registers, continue and step, the
// instruction cache flushed through the program's hook, every byte put back.
// Each test skips when its emulator or the program is not to be had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>

#include "debug/debugger.h"
#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "platform/clock.h"
#include "tests/bridge/peers.h"
#include "tests/psx/block.h"

namespace memkite {
namespace {

using peers::Peer;

// Counts what the link reports, so that a failed request shows.
class CountingObserver : public LinkObserver {
 public:
  void Timeout() override { ++reports; }
  void Mismatch(uchar, uchar) override { ++reports; }
  uint64_t reports = 0;
};

// Every look at the console halts it: between looks it runs a while.
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// Generous: an emulator on a loaded machine runs late, never not at all.
constexpr uint64_t kEventUs = 30'000'000;

class DebugPeerTest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    std::string why;
    switch (emulator_.Start(GetParam(), PSX_HOOKED_EXE, PSX_HOOKED_ELF, &why)) {
      case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
      case peers::Emulator::Outcome::kFail: FAIL() << why;
      case peers::Emulator::Outcome::kUp: break;
    }
    std::string error;
    bridge_ = OpenBridge(emulator_.link(), 0x0310, &error);
    ASSERT_TRUE(bridge_) << error;
    link_ = std::make_unique<Link>(*bridge_);
    link_->SetObserver(&observer_);
    if (GetParam() == Peer::kQemu) ResumePSX(*link_);
    memory_ = std::make_unique<LinkConsoleMemory>(*link_, [this] {
      const bool failed = observer_.reports != seen_reports_;
      seen_reports_ = observer_.reports;
      return failed;
    });
    debugger_ = std::make_unique<Debugger>(*memory_, clock_);
    debugger_->SetPause(Nap);
    // Until the program has laid out its block (its marker and addresses).
    const uint64_t deadline = clock_.NowMicros() + kEventUs;
    while (clock_.NowMicros() < deadline) {
      uint8_t block[0x40];
      ASSERT_TRUE(memory_->Read(BLOCK_ADDR, sizeof block, block, &error)) << error;
      if (std::memcmp(block, MARKER_TEXT, 16) == 0 && Word(block + NOT_TAKEN_ADDR_OFFSET) != 0) {
        loop_ = Word(block + LOOP_ADDR_OFFSET);
        taken_ = Word(block + TAKEN_ADDR_OFFSET);
        not_taken_ = Word(block + NOT_TAKEN_ADDR_OFFSET);
        return;
      }
    }
    FAIL() << "the program did not lay out its block";
  }
  void TearDown() override {
    debugger_.reset();
    memory_.reset();
    link_.reset();
    bridge_.reset();
    emulator_.Stop();
  }
  static uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  uint32_t Read32(uint32_t addr) {
    uint8_t b[4] = {};
    std::string error;
    EXPECT_TRUE(memory_->Read(addr, 4, b, &error)) << error;
    return Word(b);
  }
  uint32_t Loops() { return Read32(BLOCK_ADDR + LOOPS_OFFSET); }
  // Waits for a stop; false when none came.
  bool WaitStop() {
    bool stopped = false;
    std::string error;
    EXPECT_TRUE(debugger_->WaitForStop(clock_.NowMicros() + kEventUs, {}, &stopped, &error))
        << error;
    return stopped;
  }
  // Waits until the loop counter passes `n`, looking seldom so that the
  // emulator runs most of the time (the stub counts its wait in spins).
  bool LoopsPass(uint32_t n) {
    const uint64_t deadline = clock_.NowMicros() + kEventUs;
    while (clock_.NowMicros() < deadline) {
      if (Loops() > n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Hook() {
    std::string error;
    ASSERT_TRUE(debugger_->SetHook(BLOCK_ADDR + HOOK_OFFSET, &error)) << error;
  }
  void Break(uint32_t addr) {
    std::string note, error;
    ASSERT_TRUE(debugger_->Break(addr, &note, &error)) << error;
  }

  peers::Emulator emulator_;
  std::unique_ptr<BridgeLink> bridge_;
  CountingObserver observer_;
  uint64_t seen_reports_ = 0;
  std::unique_ptr<Link> link_;
  std::unique_ptr<LinkConsoleMemory> memory_;
  SteadyClock clock_;
  std::unique_ptr<Debugger> debugger_;
  uint32_t loop_ = 0, taken_ = 0, not_taken_ = 0;
};

TEST_P(DebugPeerTest, AHitHoldsTheProgramsRegistersAndOneContinueIsOnePass) {
  Hook();
  Break(loop_);
  ASSERT_TRUE(WaitStop());
  const auto& r = debugger_->registers();
  EXPECT_EQ(debugger_->stop_pc(), loop_);
  const uint32_t want[][2] = {{16, 0x11111111}, {17, 0x22222222}, {18, 0x33333333},
                              {19, 0x44444444}, {20, 0x55555555}, {21, 0x66666666},
                              {22, 0x77777777}, {23, 0x88888888}, {30, 0x99999999},
                              {4, BLOCK_ADDR},  {5, 0xA1A1A1A1},  {6, 0xA2A2A2A2},
                              {7, 0xA3A3A3A3},  {kRegHi, 0xF00D}, {kRegLo, 0xBEEF}};
  for (const auto& w : want) EXPECT_EQ(r[w[0]], w[1]) << RegisterName(static_cast<int>(w[0]));
  // The game is held: its pass count stands still while the stop lasts.
  const uint32_t loops = Loops();
  EXPECT_EQ(r[3] + 1, loops) << "v1 holds the pass before";
  std::string error;
  ASSERT_TRUE(debugger_->Poll(&error)) << error;
  EXPECT_EQ(Loops(), loops);
  ASSERT_TRUE(debugger_->Continue(&error)) << error;
  ASSERT_TRUE(WaitStop());
  EXPECT_EQ(Loops(), loops + 1);
  EXPECT_EQ(debugger_->registers()[3] + 1, loops + 1);
  EXPECT_EQ(debugger_->hits(), 2u);
  // A register written at the stop takes effect on continue: step = 0 in
  // the program's t1 from the next load on is not seen, but s0 = s1 makes
  // the always-taken branch fall through into the store of 0 to step.
  ASSERT_TRUE(debugger_->SetRegister(16, 0x22222222, &error)) << error;
  ASSERT_TRUE(debugger_->Continue(&error)) << error;
  ASSERT_TRUE(WaitStop());
  EXPECT_EQ(Read32(BLOCK_ADDR + STEP_OFFSET), 0u);
  EXPECT_EQ(debugger_->registers()[16], 0x22222222u);
  std::string note;
  ASSERT_TRUE(debugger_->Finish(clock_.NowMicros() + kEventUs, &note, &error)) << error;
  EXPECT_FALSE(debugger_->installed()) << note;
}

TEST_P(DebugPeerTest, StepsThroughATakenAndANotTakenBranch) {
  Hook();
  // The load of the pass, four instructions before the bne.
  const uint32_t start = loop_ + 0x14;
  Break(start);
  ASSERT_TRUE(WaitStop());
  std::string error;
  // Each step: its pc. The bne (always taken) goes to hooked_taken with its
  // delay slot; the beq (never taken) to the instruction after its slot.
  const uint32_t path[] = {start + 4,  start + 8,  start + 12, start + 16, taken_,
                           taken_ + 4, taken_ + 8, taken_ + 12, taken_ + 16, not_taken_};
  for (uint32_t want : path) {
    ASSERT_TRUE(debugger_->Step(&error)) << error;
    ASSERT_TRUE(debugger_->stopped());
    EXPECT_EQ(debugger_->stop_pc(), want);
  }
  // The pass number went on through the steps: the store at start + 8 ran.
  const uint32_t v1 = debugger_->registers()[3];
  EXPECT_EQ(Loops(), v1 + 1);
  // And on from there: the loop comes round to the breakpoint again.
  ASSERT_TRUE(debugger_->Continue(&error)) << error;
  ASSERT_TRUE(WaitStop());
  // The next pass stops before its load of the pass: the count is as the
  // steps left it.
  EXPECT_EQ(debugger_->stop_pc(), start);
  EXPECT_EQ(Loops(), v1 + 1);
  EXPECT_EQ(debugger_->registers()[3], v1);
}

TEST_P(DebugPeerTest, DeletePutsBackEveryByte) {
  Hook();
  std::vector<uint8_t> place(stub::kSize), code(0x100), place_after(stub::kSize),
      code_after(0x100);
  std::string error, note;
  ASSERT_TRUE(memory_->Read(stub::kDefaultPlace, stub::kSize, place.data(), &error)) << error;
  ASSERT_TRUE(memory_->Read(loop_, 0x100, code.data(), &error)) << error;
  const uint32_t hook_word = Read32(BLOCK_ADDR + HOOK_OFFSET);
  Break(loop_);
  Break(taken_ + 4);
  ASSERT_TRUE(WaitStop());
  EXPECT_NE(Read32(BLOCK_ADDR + HOOK_OFFSET), hook_word);
  ASSERT_TRUE(debugger_->Continue(&error)) << error;
  ASSERT_TRUE(WaitStop());
  EXPECT_EQ(debugger_->stop_pc(), taken_ + 4);
  ASSERT_TRUE(debugger_->Finish(clock_.NowMicros() + kEventUs, &note, &error)) << error;
  ASSERT_FALSE(debugger_->installed()) << note;
  ASSERT_TRUE(memory_->Read(stub::kDefaultPlace, stub::kSize, place_after.data(), &error)) << error;
  ASSERT_TRUE(memory_->Read(loop_, 0x100, code_after.data(), &error)) << error;
  EXPECT_EQ(place_after, place);
  EXPECT_EQ(code_after, code);
  EXPECT_EQ(Read32(BLOCK_ADDR + HOOK_OFFSET), hook_word);
  // And the game runs on, its own hook called again.
  const uint32_t calls = Read32(BLOCK_ADDR + HOOK_CALLS_OFFSET);
  EXPECT_TRUE(LoopsPass(Loops() + 1000));
  EXPECT_GT(Read32(BLOCK_ADDR + HOOK_CALLS_OFFSET), calls);
}

TEST_P(DebugPeerTest, RefusesADelaySlotABranchAndABranchTarget) {
  std::string note, error;
  // The bne's delay slot, the bne itself, and the word whose next is the
  // bne's target.
  const uint32_t bne = taken_ - 12;
  EXPECT_FALSE(debugger_->Break(bne + 4, &note, &error));
  EXPECT_NE(error.find("delay slot"), std::string::npos) << error;
  EXPECT_FALSE(debugger_->Break(bne, &note, &error));
  EXPECT_NE(error.find("branch"), std::string::npos) << error;
  EXPECT_FALSE(debugger_->Break(taken_ - 4, &note, &error));
  EXPECT_NE(error.find("target of the branch"), std::string::npos) << error;
  EXPECT_FALSE(debugger_->installed());
  EXPECT_TRUE(debugger_->breakpoints().empty());
}

TEST_P(DebugPeerTest, AVanishedPcLeavesTheGameRunningAfterTheStubsTime) {
  Hook();
  debugger_->SetStopTimeoutMs(1000);
  Break(loop_);
  ASSERT_TRUE(WaitStop());
  std::string error;
  // One more word, so that the console's speed is measured, then nothing.
  ASSERT_TRUE(debugger_->Poll(&error)) << error;
  const uint32_t loops = Loops();
  EXPECT_TRUE(LoopsPass(loops + 100)) << "the stub let the game go by itself";
  uint32_t timeouts = 0;
  ASSERT_TRUE(debugger_->ReadField(stub::kTimeouts, &timeouts, &error)) << error;
  EXPECT_GE(timeouts, 1u);
  // With the PC gone, later hits do not stop: the game runs on.
  EXPECT_TRUE(LoopsPass(Loops() + 1000));
  // The PC back: its next look takes note and the breakpoint stops again.
  ASSERT_TRUE(WaitStop());
  EXPECT_EQ(debugger_->timeouts(), timeouts);
  EXPECT_EQ(debugger_->stop_pc(), loop_);
}

TEST_P(DebugPeerTest, AStopRequestStopsAtTheHookWithRealRegisters) {
  Hook();
  std::string error, note;
  // The stub in RAM for a breakpoint where the program never goes: zeros
  // (nops) far from its code.
  Break(0x80180000);
  ASSERT_TRUE(debugger_->RequestStop(&error)) << error;
  ASSERT_TRUE(WaitStop());
  EXPECT_TRUE(debugger_->stopped_in_hook());
  const auto& r = debugger_->registers();
  // At the game's return from the call: after hooked_call's jalr and slot.
  EXPECT_EQ(debugger_->stop_pc(), not_taken_ + 0x10 + 8);
  EXPECT_EQ(r[16], 0x11111111u);
  EXPECT_EQ(r[23], 0x88888888u);
  EXPECT_EQ(r[kRegHi], 0xF00Du);
  const uint32_t loops = Loops(), calls = Read32(BLOCK_ADDR + HOOK_CALLS_OFFSET);
  ASSERT_TRUE(debugger_->Continue(&error)) << error;
  // The game goes on through the hook: its own hook is called on.
  EXPECT_TRUE(LoopsPass(loops + 10));
  EXPECT_GT(Read32(BLOCK_ADDR + HOOK_CALLS_OFFSET), calls);
  ASSERT_TRUE(debugger_->Finish(clock_.NowMicros() + kEventUs, &note, &error)) << error;
  EXPECT_FALSE(debugger_->installed()) << note;
}

INSTANTIATE_TEST_SUITE_P(Emulators, DebugPeerTest, ::testing::Values(Peer::kPcsxr, Peer::kQemu),
                         [](const auto& p) {
                           return std::string(p.param == Peer::kPcsxr ? "pcsxr" : "qemu");
                         });

// pcsxr caches code as the console does: a patch in a loop that fits the
// cache is seen only once the cache is flushed through the hook.
TEST(DebugPcsxrTest, APatchIsSeenOnlyAfterTheFlush) {
  peers::Emulator emulator;
  std::string why;
  switch (emulator.Start(Peer::kPcsxr, PSX_HOOKED_EXE, PSX_HOOKED_ELF, &why)) {
    case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
    case peers::Emulator::Outcome::kFail: FAIL() << why;
    case peers::Emulator::Outcome::kUp: break;
  }
  std::string error, note;
  auto bridge = OpenBridge(emulator.link(), 0x0310, &error);
  ASSERT_TRUE(bridge) << error;
  Link link(*bridge);
  CountingObserver observer;
  link.SetObserver(&observer);
  LinkConsoleMemory memory(link);
  SteadyClock clock;
  Debugger debugger(memory, clock);
  debugger.SetPause(Nap);
  auto read32 = [&](uint32_t addr) {
    uint8_t b[4] = {};
    EXPECT_TRUE(memory.Read(addr, 4, b, &error)) << error;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  };
  uint32_t loop = 0;
  for (uint64_t end = clock.NowMicros() + kEventUs; loop == 0 && clock.NowMicros() < end;)
    loop = read32(BLOCK_ADDR + LOOP_ADDR_OFFSET);
  ASSERT_NE(loop, 0u);
  ASSERT_TRUE(debugger.Break(loop, &note, &error)) << error;
  EXPECT_NE(note.find("no hook is set"), std::string::npos) << note;
  // Many passes over the patched words: all from the cache.
  const uint32_t loops = read32(BLOCK_ADDR + LOOPS_OFFSET);
  for (uint64_t end = clock.NowMicros() + kEventUs;
       read32(BLOCK_ADDR + LOOPS_OFFSET) < loops + 2000 && clock.NowMicros() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(debugger.Poll(&error)) << error;
  EXPECT_FALSE(debugger.stopped()) << "the patch ran before any flush";
  ASSERT_GE(read32(BLOCK_ADDR + LOOPS_OFFSET), loops + 2000);
  // The hook flushes: the next pass stops.
  ASSERT_TRUE(debugger.SetHook(BLOCK_ADDR + HOOK_OFFSET, &error)) << error;
  bool stopped = false;
  ASSERT_TRUE(debugger.WaitForStop(clock.NowMicros() + kEventUs, {}, &stopped, &error)) << error;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(debugger.stop_pc(), loop);
  ASSERT_TRUE(debugger.Finish(clock.NowMicros() + kEventUs, &note, &error)) << error;
}

}  // namespace
}  // namespace memkite
