// SPDX-License-Identifier: MIT
#include "platform/sim/protocol_engine.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/sim_test_util.h"
#include "platform/sim/simulator.h"

namespace memkite {
namespace {

using namespace simtest;

Script WithoutLast(Script s) {
  s.pop_back();
  return s;
}

// A simulated console with known RAM and no demo, so answers are fixed.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    sim.console.SetDemo(false);
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i) {
      sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
  }
  uint8_t Ram(uint32_t addr) { return sim.console.ram()[addr & 0x1FFFFF]; }
  std::vector<uint8_t> RamBytes(uint32_t addr, size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(Ram(addr + static_cast<uint32_t>(i)));
    return v;
  }

  FakeClock clock;
  Simulator sim{clock};
};

// A read of 2 bytes at 0x80100000, byte by byte as the link sends it.
TEST_F(EngineTest, WorkedExampleReadOfTwoBytes) {
  const uint8_t d0 = Ram(0x100000), d1 = Ram(0x100001);
  const uint8_t sum = static_cast<uint8_t>(d0 + d1);
  const Script example = {
      Send(0x00),         Send(0x69),         Ex(0x69, 0x64),     Ex(0x6E, 0x6F),
      Ex(0x01, 0x00),     Ex(0x01, 0x12),     Ex(0x02, 0x34),     Ex(0x03, 0x56),
      Ex(0x04, 0x78),     Ex(0x80, 0x01),     Ex(0x10, 0x02),     Ex(0x00, 0x03),
      Ex(0x00, 0x04),     Ex(0x00, 0x01),     Ex(0x00, 0x02),     Ex(0x00, 0x03),
      Ex(0x02, 0x04),     Ex(0xFF, d0),       Ex(0xFF, d1),       {Op::kGetNow, 0x00, sum, false},
      Ex(0x00, 0x01),     Ex(0x00, 0x02),     Ex(0x00, 0x03),     Ex(0x00, 0x04),
      Ex(0x00, 0x01),     Ex(0x00, 0x02),     Ex(0x00, 0x03),     Ex(0x00, 0x04),
      Ex(0x00, 0x4F),     Ex(0x00, 0x4B),     Send(0x00),
  };
  ASSERT_EQ(example.size(), 31u);
  EXPECT_EQ(RunScript(sim.card, example), "");
  EXPECT_EQ(sim.card.writes(), 31u);
  EXPECT_EQ(sim.engine.commands_completed(), 1u);
  EXPECT_FALSE(sim.engine.InsideCommand());
  EXPECT_FALSE(sim.console.Running()) << "a read leaves the console halted";
}

// Every command with its answers, and what it leaves behind.
TEST_F(EngineTest, EveryCommandIsAnsweredAsTheProtocolSays) {
  std::vector<uint8_t> three = {0xAA, 0x00, 0xFF};
  std::vector<uint8_t> many(300);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(0xFF - i);
  struct Case {
    const char* name;
    Script script;
    bool running_after;
    uint32_t written_at;  // where `written` must now stand in RAM
    std::vector<uint8_t> written;
  };
  const uint32_t pc = sim.console.Status();  // the clock stands still
  const Case cases[] = {
      {"status", StatusCommand(pc), false, 0, {}},
      {"resume", ResumeCommand(), true, 0, {}},
      {"reset", ResetCommand(), true, 0, {}},
      {"read 320", ReadCommand(0x80100000u, RamBytes(0x100000, 320)), false, 0, {}},
      {"read 1 at top of RAM", ReadCommand(0x801FFFFFu, RamBytes(0x1FFFFF, 1)), false, 0, {}},
      {"read size 0", ReadCommand(0x80100000u, {}), false, 0, {}},
      {"read across mirror", ReadCommand(0xA01FFFFEu, RamBytes(0x1FFFFE, 4)), false, 0, {}},
      {"write 3", WriteCommand(0x80123456u, three), false, 0x123456, three},
      {"write 300 (answers wrap)", WriteCommand(0x80000100u, many), false, 0x100, many},
      {"write size 0", WriteCommand(0x80100000u, {}), false, 0x100000, RamBytes(0x100000, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.running_after) sim.console.Halt(); else sim.console.Resume();
    uint64_t done = sim.engine.commands_completed();
    EXPECT_EQ(RunScript(sim.card, c.script), "") << c.name;
    EXPECT_EQ(sim.engine.commands_completed(), done + 1) << c.name;
    EXPECT_FALSE(sim.engine.InsideCommand()) << c.name;
    EXPECT_EQ(sim.console.Running(), c.running_after) << c.name;
    EXPECT_EQ(RamBytes(c.written_at, c.written.size()), c.written) << c.name;
  }
}

TEST_F(EngineTest, WriteAnswersRunFrom00ToFFThenStartAgain) {
  std::vector<uint8_t> page(320, 0x5A);
  Script s = WriteCommand(0x80100000u, page);
  // Opening 5, address 4, length 4, gap 1: data answers start at index 14.
  EXPECT_EQ(s[14 + 255].answer, 0xFF);
  EXPECT_EQ(s[14 + 256].answer, 0x00);
  EXPECT_EQ(s[14 + 319].answer, 0x3F);
  EXPECT_EQ(RunScript(sim.card, s), "");
  EXPECT_EQ(Ram(0x100000 + 319), 0x5A);
}

// The read's data do not disturb the protocol: bytes equal to protocol
// answers come back as they are.
TEST_F(EngineTest, ReadReturnsDataThatLookLikeProtocolBytes) {
  std::vector<uint8_t> tricky = {0xFF, 0x12, 0x34, 0x4F, 0x4B, 0x00, 0x69, 0x6E, 0x64};
  ASSERT_EQ(RunScript(sim.card, WriteCommand(0x80050000u, tricky)), "");
  EXPECT_EQ(RunScript(sim.card, ReadCommand(0x80050000u, tricky)), "");
  EXPECT_EQ(sim.engine.commands_completed(), 2u);
}

TEST_F(EngineTest, WriteAndReadReachEveryMappedRegionAndWrapAtTheTop) {
  // Two bytes at 0xFFFFFFFF: the first goes nowhere, the second wraps to 0.
  ASSERT_EQ(RunScript(sim.card, WriteCommand(0xFFFFFFFFu, {0x11, 0x22})), "");
  EXPECT_EQ(Ram(0), 0x22);
  // The ROM refuses the write but the command completes.
  uint8_t rom = sim.console.ReadByte(0xBFC00000u);
  ASSERT_EQ(RunScript(sim.card, WriteCommand(0xBFC00000u, {static_cast<uint8_t>(~rom)})), "");
  EXPECT_EQ(sim.console.ReadByte(0xBFC00000u), rom);
  EXPECT_EQ(RunScript(sim.card, ReadCommand(0xBFC00000u, {'M', 'E', 'M', 'K'})), "");
  // Scratchpad through the link.
  ASSERT_EQ(RunScript(sim.card, WriteCommand(0x1F8003FEu, {1, 2})), "");
  EXPECT_EQ(RunScript(sim.card, ReadCommand(0x9F8003FEu, {1, 2, 0})), "");
  EXPECT_EQ(sim.engine.commands_completed(), 5u);
}

// Halted after read, write and status; running after resume and reset, from
// either state.
TEST_F(EngineTest, HaltedAndRunningTransitions) {
  struct Case {
    const char* name;
    Script script;
    bool after;
  };
  const Case cases[] = {
      {"read", ReadCommand(0x80100000u, RamBytes(0x100000, 1)), false},
      {"write", WriteCommand(0x80100000u, {Ram(0x100000)}), false},
      {"status", Opening(0x07) + Any(1) + Any(2) + Any(3) + Any(4) + Send(0), false},
      {"resume", ResumeCommand(), true},
      {"reset", ResetCommand(), true},
  };
  for (const Case& c : cases) {
    for (bool before : {false, true}) {
      if (before) sim.console.Resume(); else sim.console.Halt();
      EXPECT_EQ(RunScript(sim.card, c.script), "") << c.name;
      EXPECT_EQ(sim.console.Running(), c.after) << c.name << " from " << (before ? "running" : "halted");
    }
  }
}

TEST_F(EngineTest, StatusWordIsSentMostSignificantByteFirst) {
  clock.Advance(5000);  // 5 ms: the word moves on by 5 instructions
  uint32_t word = sim.console.Status();
  ASSERT_EQ(word, 0x80010014u);
  EXPECT_EQ(RunScript(sim.card, StatusCommand(word)), "");
  clock.Advance(1000000);
  EXPECT_EQ(RunScript(sim.card, StatusCommand(word)), "") << "halted: the word stands still";
  ASSERT_EQ(RunScript(sim.card, ResetCommand()), "");
  EXPECT_EQ(RunScript(sim.card, StatusCommand(0xBFC00000u)), "") << "right after a reset";
}

// Bytes outside a command, and the bytes that break one, are answered FF.
TEST_F(EngineTest, UnexpectedBytesAreAnsweredFF) {
  struct Case {
    const char* name;
    Script script;
  };
  const Script sync_ok = Opening(0x01) + Ex(1, 0x12) + Ex(2, 0x34) + Ex(3, 0x56) + Ex(4, 0x78);
  const Case cases[] = {
      {"idle bytes", Raw({0x12, 0x34}) + Ex(0x01, 0xFF) + Ex(0xFF, 0xFF) + Ex(0x6E, 0xFF)},
      {"first preamble bytes", {Ex(0x00, 0xFF), Ex(0x69, 0xFF), Ex(0x69, 0x64), Ex(0x6E, 0x6F), Ex(0x0D, 0x00), Send(0)}},
      {"unknown code", {Send(0), Send(0x69), Ex(0x69, 0x64), Ex(0x6E, 0x6F), Ex(0x02, 0xFF)}},
      {"bad sync byte", Opening(0x01) + Ex(1, 0x12) + Ex(3, 0xFF)},
      {"data request not FF", sync_ok + Long(0x80100000u) + Long(2) + Ex(0xFE, 0xFF)},
      {"trailer not 00", sync_ok + Long(0x80100000u) + Long(0) + Ex(0, 0) + Ex(0, 1) + Ex(7, 0xFF)},
      {"status request out of order", Opening(0x07) + Any(1) + Ex(3, 0xFF)},
      {"write gap not 00", Opening(0x09) + Long(0x80100000u) + Long(1) + Ex(0x42, 0xFF)},
      {"closing byte not 00", Opening(0x0D) + Ex(0x42, 0xFF)},
      {"negative read length", sync_ok + Long(0x80100000u) + Ex(0xFF, 1) + Ex(0xFF, 2) + Ex(0xFF, 3) + Ex(0xFF, 0xFF)},
      {"negative write length", Opening(0x09) + Long(0x80100000u) + Ex(0x80, 1) + Ex(0, 2) + Ex(0, 3) + Ex(0, 0xFF)},
      {"reset to another address", Opening(0x14) + Ex(0xBF, 1) + Ex(0xC0, 2) + Ex(0, 3) + Ex(4, 0xFF)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunScript(sim.card, c.script), "") << c.name;
    EXPECT_FALSE(sim.engine.InsideCommand()) << c.name;
    // Whatever came before, the next command is understood.
    EXPECT_EQ(RunScript(sim.card, ResumeCommand()), "") << c.name;
  }
}

TEST_F(EngineTest, RefusedResetDoesNotReset) {
  ASSERT_EQ(RunScript(sim.card, StatusCommand(sim.console.Status())), "");
  ASSERT_FALSE(sim.console.Running());
  ASSERT_EQ(RunScript(sim.card, Opening(0x14) + Ex(0xBF, 1) + Ex(0xC0, 2) + Ex(0x01, 3) + Ex(0, 0xFF)), "");
  EXPECT_FALSE(sim.console.Running());
}

// After garbage of every kind the next preamble is found and the command
// that follows is answered exactly.
TEST_F(EngineTest, ResyncsOnTheNextPreamble) {
  const Script sync_ok = Opening(0x01) + Ex(1, 0x12) + Ex(2, 0x34) + Ex(3, 0x56) + Ex(4, 0x78);
  struct Case {
    const char* name;
    Script garbage;
    int closed_by_next = 0;  // 1: the next command's first 00 closes the garbage's command
  };
  const Case cases[] = {
      {"nothing", {}},
      {"noise", Raw({0x42, 0x69, 0x6E, 0xFF, 0x13, 0x37})},
      {"half a preamble", Raw({0x00, 0x69, 0x69})},
      {"preamble with a third 69", Raw({0x00, 0x69, 0x69, 0x69, 0x6E})},
      {"many zeros", Raw(std::vector<uint8_t>(40, 0))},
      {"unknown command", Raw({0x00, 0x69, 0x69, 0x6E, 0x55})},
      {"read broken in its sync check", Opening(0x01) + Raw({0x01, 0x07})},
      {"read broken in its data, rest of it following", sync_ok + Long(0x80100000u) + Long(320) +
           Raw({0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"read broken by a new preamble", sync_ok + Raw({0x00, 0x69, 0x69, 0x6E, 0x0D, 0x00})},
      {"resume without its closing byte", Opening(0x0D), 1},
      {"read without its closing byte", WithoutLast(ReadCommand(0x80100000u, RamBytes(0x100000, 2))), 1},
      {"negative length, then its data", Opening(0x09) + Long(0x80100000u) + Raw({0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 0})},
  };
  for (const Case& c : cases) {
    RunScript(sim.card, c.garbage);
    uint64_t done = sim.engine.commands_completed();
    uint32_t word = sim.console.Status();
    EXPECT_EQ(RunScript(sim.card, StatusCommand(word)), "") << c.name;
    EXPECT_EQ(sim.engine.commands_completed(), done + 1 + c.closed_by_next) << c.name;
    EXPECT_FALSE(sim.engine.InsideCommand()) << c.name;
  }
}

// A write whose length is refused must not take the bytes after it as data.
TEST_F(EngineTest, RefusedWriteLengthWritesNothing) {
  std::vector<uint8_t> before = RamBytes(0x100000, 16);
  RunScript(sim.card, Opening(0x09) + Long(0x80100000u) + Raw({0xFF, 0xFF, 0xFF, 0xFF}) + Raw({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(RamBytes(0x100000, 16), before);
  EXPECT_EQ(sim.engine.commands_dropped(), 1u);
}

// The largest lengths: data requests go on, wrapping through the address
// space, until the link stops sending them.
TEST_F(EngineTest, HugeReadLengthIsServedSafely) {
  const Script sync_ok = Opening(0x01) + Ex(1, 0x12) + Ex(2, 0x34) + Ex(3, 0x56) + Ex(4, 0x78);
  Script s = sync_ok + Long(0xFFFFFFF0u) + Long(0x7FFFFFFFu);
  for (int i = 0; i < 16; ++i) s.push_back(Ex(0xFF, 0));  // 0xFFFFFFF0.. is unmapped
  s.push_back(Ex(0xFF, Ram(0)));                          // then address 0: RAM
  s.push_back(Ex(0xFF, Ram(1)));
  EXPECT_EQ(RunScript(sim.card, s), "");
  EXPECT_TRUE(sim.engine.InsideCommand());
  RunScript(sim.card, Raw({0x00}));  // the link's checksum request ends it
  EXPECT_FALSE(sim.engine.InsideCommand());
  EXPECT_EQ(RunScript(sim.card, ResumeCommand()), "");
}

TEST_F(EngineTest, HugeWriteLengthTakesDataUntilItEnds) {
  RunScript(sim.card, Opening(0x09) + Long(0x801FFFFEu) + Long(0x7FFFFFFFu) + Ex(0, 0) + Raw({1, 2, 3, 4}));
  EXPECT_EQ(RamBytes(0x1FFFFE, 2), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(RamBytes(0, 2), (std::vector<uint8_t>{3, 4})) << "0x80200000 is RAM's mirror";
  EXPECT_TRUE(sim.engine.InsideCommand());
}

// Random streams made of protocol fragments and noise: every byte answered,
// nothing out of bounds (run under the sanitizers), and outside a command the
// engine understands the next one exactly.
TEST(EngineRandomTest, RandomStreamsNeverConfuseItForGood) {
  std::mt19937 rng(12345);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint8_t codes[] = {0x01, 0x07, 0x09, 0x0D, 0x14, 0x00, 0x55};
  int checked = 0;
  uint64_t dropped = 0, completed = 0;
  for (int round = 0; round < 40; ++round) {
    FakeClock clock;
    Simulator sim(clock);
    std::vector<uint8_t> stream;
    for (int t = 0; t < 2000; ++t) {
      switch (pick(8)) {
        case 0: stream.insert(stream.end(), {0x00, 0x69, 0x69, 0x6E}); break;
        case 1: stream.push_back(codes[pick(sizeof codes)]); break;
        case 2: stream.insert(stream.end(), {0x01, 0x02, 0x03, 0x04}); break;
        case 3: {  // a 32-bit value: an address anywhere, or a length (some huge or negative)
          uint32_t v = pick(3) == 0 ? static_cast<uint32_t>(rng()) : pick(600);
          for (int k = 24; k >= 0; k -= 8) stream.push_back(static_cast<uint8_t>(v >> k));
          break;
        }
        case 4: stream.insert(stream.end(), pick(40), 0xFF); break;
        case 5: stream.insert(stream.end(), pick(12), 0x00); break;
        default:
          for (uint32_t n = pick(10); n > 0; --n) stream.push_back(static_cast<uint8_t>(rng()));
      }
    }
    for (uint8_t b : stream) {
      sim.card.Out(0x0310, b);
      (void)sim.card.In(0x0312);
      (void)sim.card.In(0x0310);
    }
    dropped += sim.engine.commands_dropped();
    completed += sim.engine.commands_completed();
    // Inside a command (a long write may take in anything), the next
    // command is not owed an answer; outside one it is.
    if (sim.engine.InsideCommand()) continue;
    ++checked;
    RunScript(sim.card, Raw({0x00}));  // a stray preamble half must not matter
    EXPECT_EQ(RunScript(sim.card, ResumeCommand()), "") << "round " << round;
  }
  EXPECT_GT(checked, 10);
  EXPECT_GT(dropped, 1000u);
  EXPECT_GT(completed, 20u);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// A read's data requests answered in bulk give the answers and leave the
// state that the same requests one by one give: the checksum over them,
// the trailer, the next command's preamble, whatever the run's pieces and
// wherever the read runs (over the top of RAM into its mirror, out of the
// mirrors into unmapped space, which is answered one by one).
TEST(EngineBulkRequests, SameAsOneByOne) {
  struct Case {
    const char* name;
    uint32_t addr;
    uint32_t length;
    size_t piece;  // the bulk calls' size
  };
  const Case cases[] = {
      {"a page in one call", 0x80100000u, 320, 320},
      {"pieces that do not divide it", 0x80100003u, 320, 7},
      {"one at a time", 0x80100000u, 9, 1},
      {"more asked than the read has", 0x80100000u, 10, 64},
      {"over the top of RAM", 0x801FFFF0u, 64, 64},
      {"out of the mirrors", 0x807FFFF0u, 64, 64},
  };
  for (const Case& c : cases) {
    struct Side {
      FakeClock clock;
      Simulator sim{clock};
    };
    Side bulk, single;
    for (Side* s : {&bulk, &single}) {
      s->sim.console.SetDemo(false);
      for (uint32_t i = 0; i < SimConsole::kRamSize; ++i)
        s->sim.console.ram()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    std::vector<uint8_t> head = {0x00, 0x69, 0x69, 0x6E, 0x01, 0x01, 0x02, 0x03, 0x04};
    for (int k = 24; k >= 0; k -= 8) head.push_back(static_cast<uint8_t>(c.addr >> k));
    for (int k = 24; k >= 0; k -= 8) head.push_back(static_cast<uint8_t>(c.length >> k));
    std::vector<uint8_t> a, b;
    for (uint8_t x : head) {
      a.push_back(bulk.sim.engine.Answer(x));
      b.push_back(single.sim.engine.Answer(x));
    }
    uint32_t left = c.length;
    while (left > 0) {
      std::vector<uint8_t> piece(c.piece);
      size_t n = bulk.sim.engine.AnswerRequests(c.piece, piece.data());
      if (n == 0) {
        piece[0] = bulk.sim.engine.Answer(0xFF);
        n = 1;
      }
      ASSERT_LE(n, left) << c.name << ": never past the read's length";
      a.insert(a.end(), piece.begin(), piece.begin() + static_cast<long>(n));
      left -= static_cast<uint32_t>(n);
    }
    for (uint32_t i = 0; i < c.length; ++i) b.push_back(single.sim.engine.Answer(0xFF));
    uint8_t past[4];
    EXPECT_EQ(bulk.sim.engine.AnswerRequests(4, past), 0u) << c.name << ": past the data";
    // The checksum, the trailer, the closing byte, then a resume command.
    const std::vector<uint8_t> tail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x69, 0x69, 0x6E, 0x0D, 0x00};
    for (uint8_t x : tail) {
      a.push_back(bulk.sim.engine.Answer(x));
      b.push_back(single.sim.engine.Answer(x));
    }
    EXPECT_EQ(a, b) << c.name;
    EXPECT_EQ(bulk.sim.engine.commands_completed(), 2u) << c.name;
    EXPECT_EQ(bulk.sim.console.Running(), true) << c.name;
  }
}

}  // namespace
}  // namespace memkite
