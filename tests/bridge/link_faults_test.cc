// The link's own messages for what goes wrong at a bridge, against the fake
// emulators (loopback only): an error reply shows as the mismatch of the
// answer it spoils, an emulator gone keeps the card busy until ESC.
#include <gtest/gtest.h>

#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_test_util.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {
namespace {

using testing::FakeGdbStub;
using testing::FakePcsxr;
using testing::FakeRam;
using testing::StubFlavour;

class LinkFaults : public ::testing::Test {
 protected:
  void Open(const std::string& link_value) {
    std::string error;
    bridge = OpenBridge(link_value, 0x0310, &error);
    ASSERT_TRUE(bridge) << error;
    link = std::make_unique<Link>(*bridge, screen, keyboard);
  }
  std::string Row(int y) { return screen.RowText(y); }
  FakePcsxr pcsxr;
  std::unique_ptr<BridgeLink> bridge;
  Screen screen;
  ScriptedKeyboard keyboard;
  std::unique_ptr<Link> link;
  uchar page[512] = {};
};

TEST_F(LinkFaults, APageReadThroughTheBridgeIsClean) {
  pcsxr.WithRam([](FakeRam& r) { std::memcpy(&r.bytes[0x100000], "HELLO", 5); });
  Open(pcsxr.link("pcsxr"));
  GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  ResumePSX(*link);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page), 5), "HELLO");
  EXPECT_EQ(Row(1).find("***"), std::string::npos) << Row(1);
  EXPECT_EQ(pcsxr.count("130"), 1u);
}

TEST_F(LinkFaults, ARefusedPauseIsTheMismatchOfTheCommandCode) {
  Open(pcsxr.link("pcsxr"));
  pcsxr.FailCommand("390", "500 cannot pause");
  GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  EXPECT_EQ(Row(1).rfind("*** Error! ($00) - ($ff) ***", 0), 0u) << Row(1);
}

TEST_F(LinkFaults, ARefusedWriteIsTheMismatchOfTheNextPreamble) {
  Open(pcsxr.link("pcsxr"));
  pcsxr.FailCommand("140", "513 Invalid address or range");
  link->resume = 1;
  SendRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
  // The write's resume command, right after it, carries the mismatch.
  EXPECT_EQ(Row(1).rfind("*** Error! ($64) - ($9b) ***", 0), 0u) << Row(1);
}

TEST_F(LinkFaults, NoResetOverGdbIsTheMismatchOfTheResetAddress) {
  FakeGdbStub stub(StubFlavour::kQemu);
  Open(stub.link("gdb"));
  ResetPSX(*link);
  EXPECT_EQ(Row(1).rfind("*** Error! ($04) - ($fb) ***", 0), 0u) << Row(1);
}

struct GoneCase {
  const char* name;
  bool gdb;
};

TEST_F(LinkFaults, AnEmulatorGoneShowsTheTimeoutAndEscEndsWith255) {
  for (GoneCase c : {GoneCase{"pcsxr", false}, GoneCase{"gdb", true}}) {
    FakeGdbStub stub(StubFlavour::kRedux);
    Open(c.gdb ? stub.link("gdb") : pcsxr.link("pcsxr"));
    GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
    ResumePSX(*link);
    if (c.gdb) stub.Hangup(); else pcsxr.Hangup();
    keyboard.FeedAfterPolls(2 * (kPollCount + 1) + 10, "\x1b");
    int status = -1;
    try {
      GetRamArea(*link, static_cast<int32_t>(0x80100000u), 320, page);
    } catch (const ExitRequest& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(Row(1).rfind("*** Timeout! [ESC] to quit! ***", 0), 0u) << c.name << Row(1);
    EXPECT_EQ(Row(2).rfind("*** ABORTED! ***", 0), 0u) << c.name << Row(2);
    link.reset();
    bridge.reset();
    screen.clrscr();
  }
}

}  // namespace
}  // namespace memkite
