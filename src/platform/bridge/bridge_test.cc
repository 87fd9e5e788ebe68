// SPDX-License-Identifier: MIT
#include "platform/bridge/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/bridge_test_util.h"
#include "platform/bridge/pcsxr_console.h"

namespace memkite {
namespace {

using testing::FakePcsxr;
using testing::FakeRam;
using testing::ScriptConnection;

struct ParseCase {
  const char* value;
  bool ok;
  BridgeKind kind;
  const char* host;
  uint16_t port;
};

TEST(ParseBridgeLink, TakesTheThreeFormsAndRefusesTheRest) {
  const ParseCase cases[] = {
      {"pcsxr", true, BridgeKind::kPcsxr, "127.0.0.1", 12345},
      {"pcsxr:localhost:2000", true, BridgeKind::kPcsxr, "localhost", 2000},
      {"gdb:127.0.0.1:1234", true, BridgeKind::kGdb, "127.0.0.1", 1234},
      {"gdb:[::1]:65535", true, BridgeKind::kGdb, "::1", 65535},
      {"gdb", false, BridgeKind::kGdb, "", 0},
      {"gdb:", false, BridgeKind::kGdb, "", 0},
      {"gdb:host", false, BridgeKind::kGdb, "", 0},
      {"gdb::1234", false, BridgeKind::kGdb, "", 0},
      {"gdb:host:0", false, BridgeKind::kGdb, "", 0},
      {"gdb:host:65536", false, BridgeKind::kGdb, "", 0},
      {"gdb:host:12a", false, BridgeKind::kGdb, "", 0},
      {"gdb:a:b:1", false, BridgeKind::kGdb, "", 0},
      {"pcsxr:", false, BridgeKind::kPcsxr, "", 0},
      {"pcsxr:host", false, BridgeKind::kPcsxr, "", 0},
      {"pcsxrx", false, BridgeKind::kPcsxr, "", 0},
  };
  for (const ParseCase& c : cases) {
    BridgeTarget t;
    std::string error;
    bool ok = ParseBridgeLink(c.value, &t, &error);
    ASSERT_EQ(ok, c.ok) << c.value;
    if (!ok) {
      EXPECT_NE(error.find(std::string("MEMKITE_LINK=") + c.value), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(t.kind, c.kind) << c.value;
    EXPECT_EQ(t.host, c.host) << c.value;
    EXPECT_EQ(t.port, c.port) << c.value;
  }
  EXPECT_TRUE(IsBridgeLink("pcsxr"));
  EXPECT_TRUE(IsBridgeLink("gdb:x"));
  EXPECT_FALSE(IsBridgeLink("sim"));
  EXPECT_FALSE(IsBridgeLink("card"));
}

TEST(OpenBridge, AnUnreachableEmulatorIsNullWithTheReason) {
  uint16_t port;
  {
    FakePcsxr gone;
    port = gone.port();
  }
  for (std::string kind : {"pcsxr", "gdb"}) {
    std::string error;
    EXPECT_FALSE(OpenBridge(kind + ":127.0.0.1:" + std::to_string(port), 0x0310, &error)) << kind;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(OpenBridge("gdb:nowhere", 0x0310, &error));
  EXPECT_NE(error.find("MEMKITE_LINK=gdb:nowhere"), std::string::npos) << error;
}

// Drives the card as the link does, one byte at a time.
class BridgeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bridge = OpenBridge(fake.link("pcsxr"), 0x0310, &error);
    ASSERT_TRUE(bridge) << error;
  }
  // Writes `b`; returns the answer, or -1 while the card stays busy.
  int Exchange(uint8_t b) {
    bridge->Out(0x0310, b);
    for (int i = 0; i < 100; ++i)
      if ((bridge->In(0x0312) & 1) == 0) return bridge->In(0x0310);
    return -1;
  }
  std::vector<int> Run(std::initializer_list<uint8_t> bytes) {
    std::vector<int> out;
    for (uint8_t b : bytes) out.push_back(Exchange(b));
    return out;
  }
  // A read command of one byte at `a`; returns every answer.
  std::vector<int> ReadOne(uint32_t a) {
    return Run({0x00, 0x69, 0x69, 0x6E, 0x01, 1, 2, 3, 4, static_cast<uint8_t>(a >> 24),
                static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                static_cast<uint8_t>(a), 0, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0x00});
  }
  // A write command of two bytes at 0x80100100.
  std::vector<int> WriteTwo(uint8_t x, uint8_t y) {
    return Run({0x00, 0x69, 0x69, 0x6E, 0x09, 0x80, 0x10, 0x01, 0x00, 0, 0, 0, 2, 0x00, x, y,
                0x00});
  }
  FakePcsxr fake;
  std::unique_ptr<BridgeLink> bridge;
};

TEST_F(BridgeLinkTest, AReadCommandReadsTheEmulatorsRam) {
  fake.WithRam([](FakeRam& r) { r.bytes[0x100005] = 0xC3; });
  std::vector<int> a = ReadOne(0x80100005);
  EXPECT_EQ(a[3], 0x6F);
  EXPECT_EQ(a[4], 0x00);
  EXPECT_EQ(a[17], 0xC3);  // the data byte
  EXPECT_EQ(a[28], 0x4B);  // the trailer's 'K'
  EXPECT_FALSE(bridge->console().Running());
}

TEST_F(BridgeLinkTest, AWriteReachesTheEmulatorAtItsClosingByte) {
  std::vector<int> a = WriteTwo(0x11, 0x22);
  EXPECT_EQ(a[14], 0x00);
  EXPECT_EQ(a[15], 0x01);
  uint8_t got[2];
  fake.WithRam([&](FakeRam& r) { got[0] = r.bytes[0x100100]; got[1] = r.bytes[0x100101]; });
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(got[1], 0x22);
  EXPECT_FALSE(bridge->console().Running());  // no resume command was sent
}

TEST_F(BridgeLinkTest, AFailureSpoilsTheAnswerItBelongsTo) {
  fake.FailCommand("390", "500 cannot pause");
  std::vector<int> a = ReadOne(0x80100000);
  EXPECT_EQ(a[3], 0x6F);
  EXPECT_EQ(a[4], 0xFF);  // 01 -> 00 spoiled: the link shows its mismatch
  EXPECT_EQ(a[5], 0x12);  // and the command goes on as usual
  EXPECT_EQ(a[28], 0x4B);
}

TEST_F(BridgeLinkTest, AFailedWriteSpoilsTheNextCommandsFirstCheckedAnswer) {
  fake.FailCommand("140", "513 Invalid address or range");
  std::vector<int> w = WriteTwo(1, 2);
  EXPECT_EQ(w[15], 0x01);  // the data was taken; the emulator refused it later
  std::vector<int> r = Run({0x00, 0x69, 0x69, 0x6E, 0x0D, 0x00});  // resume
  EXPECT_EQ(r[2], 0x9B);  // 69 -> 64 spoiled
  EXPECT_EQ(r[3], 0x6F);
  EXPECT_EQ(r[4], 0x00);
  r = Run({0x00, 0x69, 0x69, 0x6E, 0x0D, 0x00});
  EXPECT_EQ(r[2], 0x64);  // once only
}

TEST_F(BridgeLinkTest, TheCardStaysBusyOnceTheEmulatorIsGone) {
  ReadOne(0x80100000);
  fake.Hangup();
  std::vector<int> a = Run({0x00, 0x69, 0x69, 0x6E, 0x0D});
  EXPECT_EQ(a[3], 0x6F);
  EXPECT_EQ(a[4], -1);  // the resume needed the emulator: busy from here on
  EXPECT_TRUE(bridge->console().lost());
  EXPECT_EQ(Exchange(0x00), -1);
  EXPECT_EQ(Exchange(0x69), -1);
}

TEST_F(BridgeLinkTest, LostInTheDataOfAReadTheCardSticksAfterTheData) {
  // A read of 3 bytes; the emulator quits before the data is fetched.
  std::vector<int> head = Run({0x00, 0x69, 0x69, 0x6E, 0x01, 1, 2, 3, 4, 0x80, 0x10, 0, 0, 0, 0,
                               0, 3});
  EXPECT_EQ(head[4], 0x00);
  fake.Hangup();
  // Every data request is answered (the link waits for them silently); the
  // one that met the loss is spoiled...
  EXPECT_EQ(Run({0xFF, 0xFF, 0xFF}), (std::vector<int>{0xFF, 0, 0}));
  EXPECT_TRUE(bridge->console().lost());
  // ...and the card sticks at the checksum request, so the trailer's
  // exchanges wait with the timeout message.
  EXPECT_EQ(Exchange(0x00), -1);
  EXPECT_EQ(Exchange(0x00), -1);
}

// The deadline belongs to the whole reply: a byte every 4 s, each inside
// a 5 s timeout, still ends the wait at 5 s, and the hook runs all along,
// told how long the request has waited.
TEST(TcpStream, OneDeadlineForTheWholeReplyAndTheHookAllAlong) {
  FakeClock clock;
  auto peer = std::make_unique<ScriptConnection>(clock);
  ScriptConnection& script = *peer;
  for (int i = 0; i < 10; ++i) script.Then("x", 4'000'000);
  script.Then("\n");
  TcpStream stream(&clock);
  stream.Attach(std::move(peer));
  std::vector<uint64_t> told;
  stream.SetWaitHook([&told](uint64_t waited) { told.push_back(waited); });
  std::string line;
  EXPECT_FALSE(stream.ReadLine(&line, 1024, stream.DeadlineIn(5000)));
  EXPECT_TRUE(stream.timed_out());
  EXPECT_EQ(clock.NowMicros(), 5'000'000u);
  for (uint64_t w : script.waits) ASSERT_LE(w, TcpStream::kHookIntervalMicros);
  ASSERT_GE(told.size(), script.waits.size());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GE(told.back(), 4'990'000u);
}

struct BoundCase {
  const char* name;
  std::string bytes;
  bool ok;
};

TEST(TcpStream, ALineLongerThanItsBoundFails) {
  const BoundCase cases[] = {
      {"just inside", std::string(16, 'a') + "\r\n", true},
      {"one too long", std::string(18, 'a') + "\n", false},
      {"never ending", std::string(100000, 'a'), false},
  };
  for (const BoundCase& c : cases) {
    FakeClock clock;
    auto peer = std::make_unique<ScriptConnection>(clock);
    peer->Then(c.bytes);
    TcpStream stream(&clock);
    stream.Attach(std::move(peer));
    std::string line;
    EXPECT_EQ(stream.ReadLine(&line, 17, stream.DeadlineIn(5000)), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(stream.error(), "line too long") << c.name;
      EXPECT_FALSE(stream.connected()) << c.name;
    }
  }
}

// Memory that runs out in the middle of a reply loses the console, as
// silence would: the card stays busy, and nothing escapes as a crash.
TEST(BridgeLinkOom, AnAllocationFailureInAReplyIsALostConsole) {
  FakeClock clock;
  auto peer = std::make_unique<ScriptConnection>(clock);
  peer->Then("000 PCSXR Version 1.9.94 - Debug console\r\n").Then("203 1\r\n");
  peer->throw_at_end = true;
  std::string error;
  std::unique_ptr<PcsxrConsole> console =
      PcsxrConsole::Open(std::move(peer), "script", &error, &clock);
  ASSERT_TRUE(console) << error;
  BridgeLink bridge(std::move(console));
  // The status command: its code asks for the program counter.
  for (int b : {0x00, 0x69, 0x69, 0x6E}) bridge.Out(0x0310, static_cast<uint8_t>(b));
  EXPECT_NO_THROW(bridge.Out(0x0310, 0x07));
  EXPECT_TRUE(bridge.console().lost());
  EXPECT_NE(bridge.console().last_error().find("out of memory"), std::string::npos)
      << bridge.console().last_error();
  EXPECT_EQ(bridge.In(0x0312) & 1, 1);
}

}  // namespace
}  // namespace memkite
