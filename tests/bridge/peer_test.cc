// SPDX-License-Identifier: MIT
// The bridges against real emulators running the test console program
// (tests/psx): pcsxr through its debug socket, QEMU through its gdbstub.
// Each test skips when its emulator, the program or a network namespace of
// our own is not to be had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "view/search_dialog.h"
#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/bridge/peers.h"
#include "view/link_messages.h"
#include "tests/psx/block.h"

namespace memkite {
namespace {

using peers::Peer;

uint32_t Word(const uchar* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

class PeerTest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    std::string why;
    switch (emulator_.Start(GetParam(), PSX_EXE, PSX_ELF, &why)) {
      case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
      case peers::Emulator::Outcome::kFail: FAIL() << why;
      case peers::Emulator::Outcome::kUp: break;
    }
    std::string link_value = emulator_.link();
    std::string error;
    bridge_ = OpenBridge(link_value, 0x0310, &error);
    ASSERT_TRUE(bridge_) << error;
    link_ = std::make_unique<Link>(*bridge_);
    link_->SetObserver(&messages_);
    if (GetParam() == Peer::kQemu) {
      // Halted at the reset vector: let it run into the program.
      ResumePSX(*link_);
    }
    // Until the program has laid out its block.
    for (int i = 0; i < 100; ++i) {
      ReadPage();
      if (std::memcmp(page_, MARKER_TEXT, 16) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void TearDown() override {
    link_.reset();
    bridge_.reset();
    emulator_.Stop();
  }
  // The page at the block, as the memory view reads it (the resume follows
  // when link.resume() is 1).
  void ReadPage() {
    GetRamArea(*link_, static_cast<int32_t>(BLOCK_ADDR), 320, page_);
    if (link_->resume() != 0) ResumePSX(*link_);
  }
  uint32_t Counter() { return Word(page_ + COUNTER_OFFSET); }
  uint32_t Loops() { return Word(page_ + LOOPS_OFFSET); }
  void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
  // Reads the page after pauses until the counter has left `c0`, for up to
  // about 5 s: an emulator on a loaded machine may run late, never not at all.
  bool CounterMovesFrom(uint32_t c0) {
    for (int i = 0; i < 25; ++i) {
      Pause();
      ReadPage();
      if (Counter() != c0) return true;
    }
    return false;
  }
  std::string Row1() { return screen_.RowText(1); }

  peers::Emulator emulator_;
  std::unique_ptr<BridgeLink> bridge_;
  Screen screen_;
  ScriptedKeyboard keyboard_;
  ScreenLinkObserver messages_{screen_, keyboard_};
  std::unique_ptr<Link> link_;
  uchar page_[512] = {};
};

TEST_P(PeerTest, TheMarkerShowsAndTheCounterRuns) {
  ASSERT_EQ(std::string(reinterpret_cast<char*>(page_), 16), MARKER_TEXT);
  EXPECT_EQ(Word(page_ + FIXED_OFFSET), FIXED_WORD);
  uint32_t c0 = Counter();
  EXPECT_TRUE(CounterMovesFrom(c0));
  // The status word is the program counter, inside the program's loop.
  int32_t pc = GetStatus(*link_);
  EXPECT_GE(static_cast<uint32_t>(pc), 0x80010000u);
  EXPECT_LT(static_cast<uint32_t>(pc), 0x80011000u);
  ResumePSX(*link_);
  EXPECT_EQ(Row1().find("***"), std::string::npos) << Row1();
}

TEST_P(PeerTest, FrozenTheCounterStandsStill) {
  link_->SetResume(0);
  ReadPage();
  uint32_t c0 = Counter();
  Pause();
  ReadPage();
  EXPECT_EQ(Counter(), c0);
  link_->SetResume(1);
  ResumePSX(*link_);
  EXPECT_TRUE(CounterMovesFrom(c0));
}

TEST_P(PeerTest, AnEditWrittenBackChangesWhatTheProgramDoes) {
  link_->SetResume(0);
  ReadPage();
  // step 0: the counter stops, the loop goes on.
  std::memset(page_ + STEP_OFFSET, 0, 4);
  link_->SetResume(1);
  SendRamArea(*link_, static_cast<int32_t>(BLOCK_ADDR), 320, page_);
  ReadPage();
  // A loop that had read the old step before the write may still add it
  // once: take the counter only after a whole further loop.
  const uint32_t written = Loops();
  for (int i = 0; i < 50 && Loops() == written; ++i) {
    Pause();
    ReadPage();
  }
  Pause();
  ReadPage();
  uint32_t c0 = Counter(), l0 = Loops();
  EXPECT_EQ(Word(page_ + STEP_OFFSET), 0u);
  Pause();
  ReadPage();
  EXPECT_EQ(Counter(), c0);
  EXPECT_NE(Loops(), l0);
  EXPECT_EQ(Row1().find("***"), std::string::npos) << Row1();
}

TEST_P(PeerTest, SearchFindsTheMarker) {
  const uchar pattern[] = "memkite psx test";
  int32_t match = 0;
  ASSERT_TRUE(SearchString(*link_, screen_, keyboard_, static_cast<int32_t>(0x80000000u),
                           static_cast<int32_t>(0x80200000u), kModeText, pattern, &match));
  EXPECT_EQ(static_cast<uint32_t>(match), BLOCK_ADDR);
  // A search through 2 MiB fetches blocks, not bytes.
  EXPECT_LT(bridge_->console().round_trips(), 5000u);
}

TEST_P(PeerTest, AnEmulatorGoneMidRunKeepsTheCardBusyUntilEsc) {
  emulator_.Stop();
  // ESC comes while the link waits, after more than one timeout's polls.
  keyboard_.FeedAfterPolls(2 * (kPollCount + 1) + 10, "\x1b");
  int status = -1;
  try {
    ReadPage();
  } catch (const ExitRequest& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(bridge_->console().lost());
  EXPECT_EQ(Row1().rfind("*** Timeout! [ESC] to quit! ***", 0), 0u) << Row1();
  EXPECT_EQ(screen_.RowText(2).rfind("*** ABORTED! ***", 0), 0u) << screen_.RowText(2);
}

INSTANTIATE_TEST_SUITE_P(Emulators, PeerTest, ::testing::Values(Peer::kPcsxr, Peer::kQemu),
                         [](const ::testing::TestParamInfo<Peer>& p) {
                           return std::string(p.param == Peer::kPcsxr ? "pcsxr" : "qemu");
                         });

}  // namespace
}  // namespace memkite
