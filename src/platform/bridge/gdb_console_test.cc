// SPDX-License-Identifier: MIT
#include "platform/bridge/gdb_console.h"

#include <gtest/gtest.h>

#include "testing/bridge_test_util.h"
#include "platform/bridge/gdb_packet.h"

namespace memkite {
namespace {

using testing::FakeGdbStub;
using testing::FakeRam;
using testing::StubFlavour;

TEST(GdbPacket, FramesEscapesAndUnpacks) {
  EXPECT_EQ(GdbFrame("g"), "$g#67");
  EXPECT_EQ(GdbFrame("?"), "$?#3f");
  EXPECT_EQ(GdbFrame("a#b").substr(0, 6), "$a}\x03" "b#");
  std::string out;
  ASSERT_TRUE(GdbUnpack("0* ", &out));  // '0' and 3 more
  EXPECT_EQ(out, "0000");
  ASSERT_TRUE(GdbUnpack("a}\x03" "b", &out));
  EXPECT_EQ(out, "a#b");
  EXPECT_FALSE(GdbUnpack("*x", &out));
  EXPECT_FALSE(GdbUnpack("ab}", &out));
  // A payload past its bound, however it gets there.
  EXPECT_TRUE(GdbUnpack("0* ", &out, 4));
  EXPECT_FALSE(GdbUnpack("0* x", &out, 4));
  EXPECT_FALSE(GdbUnpack("0*~", &out, 50));  // 98 bytes from three
  EXPECT_FALSE(GdbUnpack(std::string(51, 'a'), &out, 50));
  uint8_t b[2];
  EXPECT_TRUE(GdbFromHex("aB0f", b, 2));
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[1], 0x0F);
  EXPECT_FALSE(GdbFromHex("E01", b, 2));
  EXPECT_FALSE(GdbFromHex("zz00", b, 2));
}

TEST(GdbOpen, NothingListeningIsAClearFailure) {
  uint16_t port;
  {
    FakeGdbStub gone(StubFlavour::kQemu);
    port = gone.port();
  }
  std::string error;
  EXPECT_FALSE(GdbConsole::Open("127.0.0.1", port, &error));
  EXPECT_NE(error.find("cannot reach a GDB server at 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << error;
}

struct FlavourCase {
  const char* name;
  StubFlavour flavour;
  bool running_at_open;
};

class GdbFlavours : public ::testing::TestWithParam<FlavourCase> {};

TEST_P(GdbFlavours, ReadsWritesHaltsAndRuns) {
  const FlavourCase& c = GetParam();
  FakeGdbStub stub(c.flavour);
  stub.WithRam([](FakeRam& r) { r.bytes[0x1FFFFF] = 0x99; r.bytes[0x100100] = 0x42; });
  std::string error;
  auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
  ASSERT_TRUE(console) << c.name << ": " << error;
  EXPECT_EQ(console->Running(), c.running_at_open) << c.name;
  console->Halt();
  EXPECT_FALSE(console->Running()) << c.name;
  // Mirrors reach RAM at its cached address; the last byte of RAM is read
  // without crossing out of it (DuckStation refuses that).
  EXPECT_EQ(console->ReadByte(0x00100100), 0x42) << c.name;
  EXPECT_EQ(console->ReadByte(0xA01FFFFF), 0x99) << c.name;
  EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
  console->WriteByte(0x80100101, 0x10);
  console->WriteByte(0x80100102, 0x20);
  console->Flush();
  EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
  uint8_t got[2];
  stub.WithRam([&](FakeRam& r) { got[0] = r.bytes[0x100101]; got[1] = r.bytes[0x100102]; });
  EXPECT_EQ(got[0], 0x10) << c.name;
  EXPECT_EQ(got[1], 0x20) << c.name;
  bool saw_write = false;
  for (auto& p : stub.packets()) saw_write |= p == "M80100101,2:1020";
  EXPECT_TRUE(saw_write) << c.name;
  console->Resume();
  EXPECT_TRUE(console->Running()) << c.name;
  console->Halt();
  EXPECT_EQ(stub.count('c'), 1u) << c.name;
  EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, GdbFlavours,
    ::testing::Values(FlavourCase{"qemu", StubFlavour::kQemu, false},
                      FlavourCase{"duckstation", StubFlavour::kDuckStation, false},
                      FlavourCase{"redux", StubFlavour::kRedux, true}),
    [](const ::testing::TestParamInfo<FlavourCase>& p) { return std::string(p.param.name); });

TEST(GdbConsole, HaltedReadsComeFromBlocks) {
  FakeGdbStub stub(StubFlavour::kQemu);
  std::string error;
  auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
  ASSERT_TRUE(console) << error;
  for (uint32_t a = 0x80100000; a < 0x80100000 + 4 * GdbConsole::kBlock; ++a) console->ReadByte(a);
  EXPECT_EQ(stub.count('m'), 4u);
}

struct HabitCase {
  const char* name;
  std::function<void(FakeGdbStub&)> set;
};

TEST(GdbConsole, ToleratesTheServersHabits) {
  const HabitCase cases[] = {
      {"extra plus before replies", [](FakeGdbStub& s) { s.extra_plus = true; }},
      {"no acks at all", [](FakeGdbStub& s) { s.no_acks = true; }},
      {"a damaged reply", [](FakeGdbStub& s) { s.corrupt_next = 1; }},
      {"a refused packet", [](FakeGdbStub& s) { s.nak_next = 2; }},
      {"run-length encoded registers", [](FakeGdbStub& s) { s.rle = true; }},
  };
  for (const HabitCase& c : cases) {
    FakeGdbStub stub(StubFlavour::kQemu);
    stub.pc = 0x80012340;
    stub.WithRam([](FakeRam& r) { r.bytes[5] = 0x5E; });
    std::string error;
    auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
    ASSERT_TRUE(console) << c.name << ": " << error;
    c.set(stub);
    EXPECT_EQ(console->Status(), 0x80012340u) << c.name;
    EXPECT_EQ(console->ReadByte(0x80000005), 0x5E) << c.name;
    EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
    EXPECT_FALSE(console->lost()) << c.name;
  }
}

TEST(GdbConsole, ErrorRepliesAndResetAreFailuresNotCrashes) {
  FakeGdbStub stub(StubFlavour::kQemu);
  std::string error;
  auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
  ASSERT_TRUE(console) << error;
  stub.fail_prefix = "m";
  EXPECT_EQ(console->ReadByte(0x80000000), 0);
  EXPECT_TRUE(console->TakeError());
  stub.fail_prefix = "g";
  EXPECT_EQ(console->Status(), 0u);
  EXPECT_TRUE(console->TakeError());
  stub.fail_prefix = "M";
  console->WriteByte(0x80000000, 1);
  console->Flush();
  EXPECT_TRUE(console->TakeError());
  stub.fail_prefix = "";
  console->Reset();
  EXPECT_TRUE(console->TakeError());
  EXPECT_NE(console->last_error().find("no reset"), std::string::npos);
  EXPECT_FALSE(console->lost());
}

TEST(GdbConsole, AServerThatQuitsIsLost) {
  FakeGdbStub stub(StubFlavour::kQemu);
  std::string error;
  auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
  ASSERT_TRUE(console) << error;
  stub.Hangup();
  EXPECT_EQ(console->ReadByte(0x80000000), 0);
  EXPECT_TRUE(console->lost());
}

}  // namespace
}  // namespace memkite
