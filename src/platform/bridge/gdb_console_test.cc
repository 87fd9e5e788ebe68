// SPDX-License-Identifier: MIT
#include "platform/bridge/gdb_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "testing/bridge_test_util.h"
#include "platform/bridge/gdb_packet.h"

namespace memkite {
namespace {

using testing::FakeGdbStub;
using testing::FakeRam;
using testing::StubFlavour;

// Checks the packet framing by itself, then drives GdbConsole over a socket against a fake GDB
// stub that plays one of three servers. A typical test opens a console on the stub's port, acts
// through the byte-level calls, and compares both ends: what the console returned, and which
// packets or RAM bytes the stub holds. A failed request leaves a mark that TakeError reports,
// while lost() tells a refused request from a dead connection.
TEST(GdbPacket, FramesEscapesAndUnpacks) {
  EXPECT_EQ(GdbFrame("g"), "$g#67");
  EXPECT_EQ(GdbFrame("?"), "$?#3f");
  // An escape is '}' and then the byte XOR 0x20, so '#' (0x23) becomes 0x03. The literal is split
  // because \x03b would be read as one hex escape. Six characters end at the closing '#', which
  // leaves the checksum out.
  EXPECT_EQ(GdbFrame("a#b").substr(0, 6), "$a}\x03" "b#");
  std::string out;
  // A run's count is its character less 29, and it repeats the byte before the '*': a space is 32,
  // so 3 repeats.
  ASSERT_TRUE(GdbUnpack("0* ", &out));  // '0' and 3 more
  EXPECT_EQ(out, "0000");
  ASSERT_TRUE(GdbUnpack("a}\x03" "b", &out));
  EXPECT_EQ(out, "a#b");
  // A run with nothing before it to repeat, then an escape with nothing after it: both bodies are
  // malformed.
  EXPECT_FALSE(GdbUnpack("*x", &out));
  EXPECT_FALSE(GdbUnpack("ab}", &out));
  // A payload past its bound, however it gets there.
  EXPECT_TRUE(GdbUnpack("0* ", &out, 4));
  // The limit counts unpacked bytes and is inclusive: four zeros fit in 4, and the x after them is
  // the fifth.
  EXPECT_FALSE(GdbUnpack("0* x", &out, 4));
  EXPECT_FALSE(GdbUnpack("0*~", &out, 50));  // 98 bytes from three
  EXPECT_FALSE(GdbUnpack(std::string(51, 'a'), &out, 50));
  uint8_t b[2];
  EXPECT_TRUE(GdbFromHex("aB0f", b, 2));
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[1], 0x0F);
  // Two bytes need exactly four digits, so a three-character error reply cannot pass for data.
  EXPECT_FALSE(GdbFromHex("E01", b, 2));
  EXPECT_FALSE(GdbFromHex("zz00", b, 2));
}

TEST(GdbOpen, NothingListeningIsAClearFailure) {
  uint16_t port;
  {
    // The stub lives only inside these braces, so its port is a valid one that nobody listens on
    // by the time Open tries it.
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
  // What Running() must say straight after Open, as learned from the reply to '?': S00 alone
  // counts as running.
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
  // Two neighbouring bytes wait and are merged, so the flush sends one M packet for both. The loop
  // below looks for its exact text: address 80100101, length 2, data 10 20.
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
  // Halting goes out as Ctrl-C and the write was made while halted, so the single c is the one
  // from Resume.
  EXPECT_EQ(stub.count('c'), 1u) << c.name;
  EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
}

// gtest appends these names to the test's own, so they may hold only letters, digits and
// underscores.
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
  // The stub is halted from the start, so blocks may be kept without a Halt first: 4096
  // single-byte reads cost one request for each 1024 bytes.
  for (uint32_t a = 0x80100000; a < 0x80100000 + 4 * GdbConsole::kBlock; ++a) console->ReadByte(a);
  EXPECT_EQ(stub.count('m'), 4u);
}

// The reads go in the largest pieces the server's PacketSize allows (its
// hex fills the packet), asked once before the first read; a server that
// offers none gets the pieces of a block.
TEST(GdbConsole, ReadsInThePiecesTheServersPacketSizeAllows) {
  struct Case {
    const char* name;
    std::string supported;
    uint32_t piece;
  };
  // The size is hex and a byte takes two digits: 1000 is 4096, so 2048 bytes; 100 is 256, so 128.
  // 1000000 would allow 8 MiB and is cut to the 32 KiB of kMaxPiece.
  const Case cases[] = {
      {"QEMU's 4 KiB packets", "PacketSize=1000;qXfer:features:read+;ReverseStep+", 2048},
      {"the size last among the features", "swbreak+;hwbreak+;PacketSize=4000", 8192},
      {"small packets", "PacketSize=100", 128},
      {"packets larger than the largest piece", "PacketSize=1000000", GdbConsole::kMaxPiece},
      {"no features at all (an empty reply)", "", GdbConsole::kBlock},
      {"features but no packet size", "qXfer:features:read+;vContSupported+", GdbConsole::kBlock},
      {"an error reply", "E01", GdbConsole::kBlock},
      {"a size that is no number", "PacketSize=lots", GdbConsole::kBlock},
  };
  for (const Case& c : cases) {
    FakeGdbStub stub(StubFlavour::kQemu);
    stub.supported = c.supported;
    stub.WithRam([](FakeRam& r) {
      // i * 5 alone repeats every 256 bytes. Adding i >> 11 moves each 2 KiB stretch on by one, so
      // a piece put 2, 8 or 32 KiB from its place shows up as wrong bytes.
      for (uint32_t i = 0; i < FakeRam::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(i * 5 + (i >> 11));
    });
    std::string error;
    auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
    ASSERT_TRUE(console) << c.name << ": " << error;
    console->Halt();
    constexpr uint32_t kLen = 96u << 10;
    // Once a byte differs, the && below stops calling ReadByte, and the case reports one failure
    // rather than thousands.
    bool same = true;
    for (uint32_t i = 0; i < kLen; ++i)
      same = same && console->ReadByte(0x80100000 + i) == static_cast<uint8_t>((0x100000 + i) * 5 + ((0x100000 + i) >> 11));
    EXPECT_TRUE(same) << c.name;
    EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
    EXPECT_EQ(console->read_piece(), c.piece) << c.name;
    unsigned most = 0, asked = 0;
    for (const std::string& p : stub.packets()) {
      unsigned addr = 0, len = 0;
      // Only the lowercase m of a read matches; an M write or a register request fails the scan
      // and is passed over.
      if (std::sscanf(p.c_str(), "m%x,%x", &addr, &len) == 2) most = std::max(most, len);
      // A feature list may follow the name, so just the start is compared. The count must be one
      // even where the server offers no size: the question is not repeated.
      asked += p.rfind("qSupported", 0) == 0 ? 1 : 0;
    }
    // Half of the 96 KiB read is 48 KiB, more than kMaxPiece, so in these cases the minimum is the
    // piece itself.
    EXPECT_EQ(most, std::min(c.piece, kLen / 2)) << c.name << ": the largest piece asked for";
    EXPECT_EQ(asked, 1u) << c.name;
  }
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
    // The habit starts after Open, so the connect exchange is over before the requests below meet
    // it.
    c.set(stub);
    // The program counter is register 37, the eight digits from 37 * 8 = 296 on, where 0x80012340
    // stands little-endian as 40230180.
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
  // The write only waits until here, so its refusal can be seen no earlier than the flush.
  console->Flush();
  EXPECT_TRUE(console->TakeError());
  // With the stub refusing nothing, the failure that follows comes from the console itself.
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
  // Unlike a refused read, which also gives 0, this one ends the connection for good.
  EXPECT_EQ(console->ReadByte(0x80000000), 0);
  EXPECT_TRUE(console->lost());
}

}  // namespace
}  // namespace memkite
