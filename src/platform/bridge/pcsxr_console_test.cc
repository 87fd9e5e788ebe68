// SPDX-License-Identifier: MIT
#include "platform/bridge/pcsxr_console.h"

#include <gtest/gtest.h>

#include "testing/bridge_test_util.h"
#include "platform/clock.h"
#include "platform/sim/sim_console.h"

namespace memkite {
namespace {

using testing::FakePcsxr;
using testing::FakeRam;

// Runs PcsxrConsole against a fake pcsxr on a local socket and checks both sides: the bytes the
// console returns, and the exact commands the fake logged. The fixture connects and then empties
// that log, so a test's list starts with its own first command. Poke and Peek reach the fake's RAM
// directly, past the console's cache and waiting writes, which shows what the emulator really
// holds. The tests cover what may be cached while halted, how writes are widened and sent, and how
// an error reply differs from a lost connection.
class PcsxrConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    console = PcsxrConsole::Open("127.0.0.1", fake.port(), &error);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use console
    // without checking it.
    ASSERT_TRUE(console) << error;
    // Open has already talked to the server to learn its state; those commands must not show in a
    // test's list.
    fake.clear_commands();
  }
  // Takes an offset into RAM, not an address, and puts the bytes one after another from there. A
  // block the console already holds does not see the change.
  void Poke(uint32_t off, std::initializer_list<uint8_t> bytes) {
    fake.WithRam([&](FakeRam& r) {
      for (uint8_t b : bytes) r.bytes[off++] = b;
    });
  }
  uint8_t Peek(uint32_t off) {
    uint8_t b = 0;
    fake.WithRam([&](FakeRam& r) { b = r.bytes[off]; });
    return b;
  }
  // Declared before console so that it is destroyed after it: the server outlives its client.
  FakePcsxr fake;
  std::unique_ptr<PcsxrConsole> console;
};

TEST(PcsxrOpen, NothingListeningIsAClearFailure) {
  uint16_t port;
  {
    FakePcsxr gone;  // a port that was just free: nothing listens there now
    port = gone.port();
  }
  std::string error;
  EXPECT_FALSE(PcsxrConsole::Open("127.0.0.1", port, &error));
  EXPECT_NE(error.find("cannot reach pcsxr's debug socket at 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << error;
  // The message must also name the config setting that opens the socket.
  EXPECT_NE(error.find("Dbg = 1"), std::string::npos) << error;
}

TEST_F(PcsxrConsoleTest, LearnsTheStateAtOpenAndPausesOnce) {
  EXPECT_TRUE(console->Running());
  console->Halt();
  console->Halt();
  EXPECT_FALSE(console->Running());
  console->Resume();
  EXPECT_TRUE(console->Running());
  // The second Halt finds the console paused and sends nothing, and Running() answers from the
  // known state.
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"390", "391"}));
}

TEST_F(PcsxrConsoleTest, EveryRamMirrorIsAskedForAtItsCachedAddress) {
  Poke(0x123456, {0xAB});
  console->Halt();
  // RAM is 2 MiB, so each address keeps its low 21 bits: 0x80323456 and 0x00723456 both give
  // offset 0x123456. Its 64 KiB block starts at 0x120000, and the first read fetches it for the
  // other four.
  for (uint32_t addr : {0x80123456u, 0x00123456u, 0xA0123456u, 0x80323456u, 0x00723456u}) {
    EXPECT_EQ(console->ReadByte(addr), 0xAB) << std::hex << addr;
  }
  auto cmds = fake.commands();
  ASSERT_EQ(cmds.size(), 2u);  // the pause, one block
  EXPECT_EQ(cmds[1], "130 00010000@80120000");
  EXPECT_FALSE(console->TakeError());
}

TEST_F(PcsxrConsoleTest, OtherAreasAnswerAsTheSimulatorDoes) {
  SteadyClock clock;
  SimConsole sim(clock);
  sim.SetDemo(false);
  console->Halt();
  fake.clear_commands();
  // None of these lies in RAM or its mirrors, 0x80800000 being the first address past them, so the
  // server would refuse them and the simulator's answers are the reference.
  for (uint32_t addr : {0xBFC00000u, 0x1FC00005u, 0x1F800000u, 0x1F000000u, 0x80800000u,
                        0x20000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(console->ReadByte(addr), sim.ReadByte(addr)) << std::hex << addr;
  }
  // The scratchpad byte is kept on this side: it reads back although no command was sent.
  console->WriteByte(0x1F800004, 0x5A);
  EXPECT_EQ(console->ReadByte(0x1F800004), 0x5A);
  EXPECT_TRUE(fake.commands().empty());
}

TEST_F(PcsxrConsoleTest, HaltedReadsComeFromBlocksUntilResume) {
  console->Halt();
  size_t first = fake.commands().size();
  // Two requests serve all 131072 reads: one block first, then one that reaches kGrowth times as
  // far ahead as the run has read.
  for (uint32_t a = 0x80100000; a < 0x80120000; ++a) console->ReadByte(a);
  EXPECT_EQ(fake.count("130"), 2u);  // two 64 KiB blocks for 128 KiB of reads
  EXPECT_EQ(fake.commands().size(), first + 2);
  // Halted means stable: the counter reads the same however often.
  uint8_t c0 = console->ReadByte(0x80100010);
  EXPECT_EQ(console->ReadByte(0x80100010), c0);
  console->Resume();
  console->Halt();
  // The program ran between: a fresh fetch sees the counter moved.
  EXPECT_NE(console->ReadByte(0x80100010), c0);
  // The two counter reads before the resume came from held bytes; only the read after it adds a
  // request.
  EXPECT_EQ(fake.count("130"), 3u);
}

TEST_F(PcsxrConsoleTest, SmallWritesGoAsOnePaddedReadModifyWrite) {
  Poke(0x100100, {1, 2, 3, 4, 5, 6});
  console->Halt();
  for (uint32_t k = 0; k < 4; ++k) console->WriteByte(0x80100101 + k, static_cast<uint8_t>(0xA0 + k));
  // Waiting writes are seen by reads at once...
  EXPECT_EQ(console->ReadByte(0x80100102), 0xA1);
  EXPECT_EQ(fake.count("140"), 0u);
  // ...and reach the emulator at the flush, in one padded write.
  console->Flush();
  EXPECT_FALSE(console->TakeError()) << console->last_error();
  EXPECT_EQ(fake.count("140"), 1u);
  // The neighbours 1 and 6 lie inside the 512 bytes sent but were not written by the test, so they
  // prove that the rest of the range was read first.
  EXPECT_EQ(Peek(0x100100), 1);
  EXPECT_EQ(Peek(0x100101), 0xA0);
  EXPECT_EQ(Peek(0x100104), 0xA3);
  EXPECT_EQ(Peek(0x100105), 6);
  // The cache is dropped after a write: the next read fetches again.
  size_t reads = fake.count("130");
  EXPECT_EQ(console->ReadByte(0x80100101), 0xA0);
  EXPECT_EQ(fake.count("130"), reads + 1);
}

TEST_F(PcsxrConsoleTest, WritesAtTheEdgesOfRamStayInsideIt) {
  console->Halt();
  console->WriteByte(0x801FFFFF, 0x77);
  console->WriteByte(0x00000000, 0x66);  // elsewhere: the first is sent now
  console->Flush();
  EXPECT_FALSE(console->TakeError()) << console->last_error();
  EXPECT_EQ(Peek(0x1FFFFF), 0x77);
  EXPECT_EQ(Peek(0), 0x66);
  auto cmds = fake.commands();
  std::vector<std::string> writes;
  for (auto& c : cmds)
    if (c.rfind("140", 0) == 0) writes.push_back(c);
  // A write covers at least 0x200 bytes. For the last byte of RAM the range is moved back to start
  // at 0x200000 - 0x200 = 0x1FFE00, since one that ran past the top would be refused with 513.
  EXPECT_EQ(writes, (std::vector<std::string>{"140 00000200@801FFE00", "140 00000200@80000000"}));
}

TEST_F(PcsxrConsoleTest, AWriteWhileRunningPausesAroundIt) {
  // No Flush follows: while the console runs, the write goes out within the call.
  console->WriteByte(0x80100200, 0x42);
  EXPECT_TRUE(console->Running());
  EXPECT_EQ(Peek(0x100200), 0x42);
  auto cmds = fake.commands();
  // Guards front() and back() against an empty list, and asks for at least one command between the
  // pause and the resume.
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds.front(), "390");
  EXPECT_EQ(cmds.back(), "391");
}

TEST_F(PcsxrConsoleTest, StatusIsTheProgramCounter) {
  fake.pc = 0x80012344;
  EXPECT_EQ(console->Status(), 0x80012344u);
  // Reading the counter needs no pause, even while the console runs.
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"110"}));
}

TEST_F(PcsxrConsoleTest, ResetRestartsRunning) {
  console->Halt();
  console->Reset();
  EXPECT_TRUE(console->Running());
  // After 399 the state is asked anew with 103, and 391 then sets the console going, so Reset ends
  // running even when it began halted.
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"390", "399", "103", "391"}));
}

struct ErrorCase {
  const char* name;
  const char* code;
  std::function<void(PcsxrConsole&)> act;
};

TEST_F(PcsxrConsoleTest, AnErrorReplyMarksTheCallAndKeepsTheConnection) {
  const ErrorCase cases[] = {
      {"pause", "390", [](PcsxrConsole& c) { c.Halt(); }},
      {"read", "130", [](PcsxrConsole& c) { c.Halt(); EXPECT_EQ(c.ReadByte(0x80000010), 0); }},
      {"status", "110", [](PcsxrConsole& c) { EXPECT_EQ(c.Status(), 0u); }},
      {"write", "140", [](PcsxrConsole& c) { c.Halt(); c.WriteByte(0x80000000, 1); c.Flush(); }},
      {"resume", "391", [](PcsxrConsole& c) { c.Halt(); c.Resume(); }},
  };
  for (const ErrorCase& c : cases) {
    // The fake now answers this one command with the error; the others in the action still
    // succeed.
    fake.FailCommand(c.code, "513 Invalid address or range");
    c.act(*console);
    EXPECT_TRUE(console->TakeError()) << c.name;
    // TakeError clears the mark as it reports it, while the text of last_error stays for the check
    // below.
    EXPECT_FALSE(console->TakeError()) << c.name;
    EXPECT_FALSE(console->lost()) << c.name;
    EXPECT_NE(console->last_error().find("513"), std::string::npos) << c.name;
    // The cases share one console. With the failure switched off, Resume leaves it running for the
    // next case and TakeError drops a mark left over.
    fake.FailCommand("", "");
    console->Resume();
    console->TakeError();
  }
}

TEST_F(PcsxrConsoleTest, AFailedPauseLeavesNothingCached) {
  fake.FailCommand("390", "500 no");
  console->Halt();
  EXPECT_TRUE(console->Running());
  console->TakeError();
  console->ReadByte(0x80100010);
  console->ReadByte(0x80100010);
  // Had the console believed itself halted, the second read would have come from the cache and
  // shown a byte that may have changed.
  EXPECT_EQ(fake.count("130"), 2u);  // running: every read asks
}

TEST_F(PcsxrConsoleTest, AServerThatQuitsIsLost) {
  console->Halt();
  fake.Hangup();
  EXPECT_EQ(console->ReadByte(0x80000000), 0);
  EXPECT_TRUE(console->lost());
  EXPECT_TRUE(console->TakeError());
  // Nothing talks to it any more, nothing waits.
  console->Resume();
  EXPECT_EQ(console->Status(), 0u);
  EXPECT_TRUE(console->lost());
}

TEST_F(PcsxrConsoleTest, AServerThatFallsSilentIsLostAfterTheTimeout) {
  // Shortens the wait from the usual 5 seconds, which the Status call below sits out in full.
  console->set_reply_timeout_ms(200);
  fake.GoSilent();
  EXPECT_EQ(console->Status(), 0u);
  EXPECT_TRUE(console->lost());
  EXPECT_NE(console->last_error().find("no answer"), std::string::npos) << console->last_error();
}

}  // namespace
}  // namespace memkite
