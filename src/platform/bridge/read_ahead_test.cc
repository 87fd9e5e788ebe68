// SPDX-License-Identifier: MIT
// The bridges' read-ahead: runs of reads served from requests that grow,
// the same bytes as reading block by block, and nothing stale after a write,
// a resume or a reset.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/bridge_test_util.h"
#include "platform/bridge/gdb_console.h"
#include "platform/bridge/pcsxr_console.h"

namespace memkite {
namespace {

using testing::Babble;
using testing::FakeBabbler;
using testing::FakeGdbStub;
using testing::FakePcsxr;
using testing::FakeRam;
using testing::StubFlavour;

constexpr uint32_t kBase = 0x80000000u, kRamSize = 2u << 20;

// Fills the fake's RAM with bytes from `seed`.
void Scramble(FakeRam& r, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& b : r.bytes) b = static_cast<uint8_t>(rng());
}

class PcsxrReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.WithRam([](FakeRam& r) { Scramble(r, 1); });
    std::string error;
    console = PcsxrConsole::Open("127.0.0.1", fake.port(), &error);
    ASSERT_TRUE(console) << error;
    console->Halt();
    fake.clear_commands();
  }
  std::vector<uint8_t> Ram() {
    std::vector<uint8_t> copy;
    fake.WithRam([&](FakeRam& r) { copy = r.bytes; });
    return copy;
  }
  void Poke(uint32_t off, uint8_t v) {
    fake.WithRam([&](FakeRam& r) { r.bytes[off] = v; });
  }
  // The read commands the fake got, as "SIZE@ADDR".
  std::vector<std::string> Reads() {
    std::vector<std::string> out;
    for (const std::string& c : fake.commands())
      if (c.rfind("130 ", 0) == 0) out.push_back(c.substr(4));
    return out;
  }
  // Reads [from, to) byte by byte, as the link's read commands do; returns
  // the offsets whose byte differs from `want`.
  std::vector<uint32_t> ReadAndCompare(uint32_t from, uint32_t to, const std::vector<uint8_t>& want) {
    std::vector<uint32_t> wrong;
    for (uint32_t off = from; off < to; ++off)
      if (console->ReadByte(kBase + off) != want[off] && wrong.size() < 8) wrong.push_back(off);
    return wrong;
  }
  FakePcsxr fake;
  std::unique_ptr<PcsxrConsole> console;
};

TEST_F(PcsxrReadAhead, ADumpOfAllRamIsAFewGrowingRequestsOfTheSameBytes) {
  const std::vector<uint8_t> ram = Ram();
  EXPECT_EQ(ReadAndCompare(0, kRamSize, ram), std::vector<uint32_t>{});
  // One block, then each request reaching kGrowth times as far ahead as the
  // run has read (64 KiB read: 512 KiB more), the last cut at the top of RAM.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@80000000", "00080000@80010000",
                                               "00170000@80090000"}));
  EXPECT_EQ(console->fetched_bytes(), uint64_t{kRamSize});
  EXPECT_FALSE(console->TakeError()) << console->last_error();
}

TEST_F(PcsxrReadAhead, ARunEndsAtTheTopOfRamAndWhatFollowsThereIsANewRun) {
  const std::vector<uint8_t> ram = Ram();
  // From 64 KiB below the top: the run's second request would be 512 KiB,
  // but only what RAM has is asked for. Past the top the link's address
  // wraps to the start of RAM (a mirror): a run of its own.
  EXPECT_EQ(ReadAndCompare(0x1E0000, kRamSize, ram), std::vector<uint32_t>{});
  for (uint32_t off = 0; off < 0x100; ++off)
    ASSERT_EQ(console->ReadByte(kBase + kRamSize + off), ram[off]) << off;
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@801E0000", "00010000@801F0000",
                                               "00010000@80000000"}));
  EXPECT_FALSE(console->TakeError()) << console->last_error();
}

TEST_F(PcsxrReadAhead, AJumpElsewhereStartsAgainWithOneBlock) {
  const std::vector<uint8_t> ram = Ram();
  EXPECT_EQ(ReadAndCompare(0x100000, 0x120000, ram), std::vector<uint32_t>{});
  // Back inside what the run holds: no request.
  EXPECT_EQ(console->ReadByte(kBase + 0x100123), ram[0x100123]);
  // Far from the run: one block, and a run from there.
  EXPECT_EQ(ReadAndCompare(0x40000, 0x60000, ram), std::vector<uint32_t>{});
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@80100000", "00080000@80110000",
                                               "00010000@80040000", "00080000@80050000"}));
}

TEST_F(PcsxrReadAhead, ARunGoesOnOverBlocksHeldAndFetchesOnlyWhatIsMissing) {
  const std::vector<uint8_t> ram = Ram();
  console->ReadByte(kBase + 0x30000);  // block 3 held, a run of its own
  EXPECT_EQ(ReadAndCompare(0x10000, 0x50000, ram), std::vector<uint32_t>{});
  // Block 1, then block 2 only (3 is held), then from 4 on kGrowth times the
  // 192 KiB the run has read.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@80030000", "00010000@80010000",
                                               "00010000@80020000", "00180000@80040000"}));
}

// Announced reads (a dump, a scan) are fetched in one request from where
// they begin to where they end, as far as RAM goes; reads that begin
// elsewhere, or a write, a resume or a reset in between, leave the plan
// unused. Always the same bytes as reading block by block.
TEST_F(PcsxrReadAhead, AnnouncedReadsAreOneRequestToTheirEnd) {
  struct Case {
    const char* name;
    uint32_t plan_adr;
    uint32_t plan_len;
    std::function<void(PcsxrConsole&)> between;  // after the plan, before the reads
    uint32_t from, to;                          // the reads, as RAM offsets
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all RAM", kBase, kRamSize, nullptr, 0, kRamSize, {"00200000@80000000"}},
      {"announced through a mirror, begun inside a block", 0xA0000000u + 0x40100, 0x30000, nullptr,
       0x40100, 0x70100, {"00040000@80040000"}},
      {"cut at the top of RAM; what lies past it is a run of its own", kBase + 0x1E0100, 0x40000,
       nullptr, 0x1E0100, kRamSize, {"00020000@801E0000"}},
      {"reads that begin elsewhere: no plan, the run grows as before", kBase + 0x100000, 0x100000,
       nullptr, 0, 0x10100, {"00010000@80000000", "00080000@80010000"}},
      {"a write in between", kBase, kRamSize,
       [](PcsxrConsole& c) {
         c.WriteByte(kBase + 0x150000, 0x77);
         c.Flush();
       },
       0, 0x100, {"00010000@80150000", "00010000@80000000"}},
      {"a resume in between", kBase, kRamSize, [](PcsxrConsole& c) { c.Resume(); c.Halt(); }, 0,
       0x100, {"00010000@80000000"}},
      {"a reset in between", kBase, kRamSize, [](PcsxrConsole& c) { c.Reset(); c.Halt(); }, 0,
       0x100, {"00010000@80000000"}},
      {"outside RAM: nothing planned", 0x1F800000u, 0x400, nullptr, 0, 0x100,
       {"00010000@80000000"}},
  };
  for (const Case& c : cases) {
    console->Resume();
    console->Halt();
    fake.clear_commands();
    console->PlanReads(c.plan_adr, c.plan_len);
    if (c.between) c.between(*console);
    const std::vector<uint8_t> ram = Ram();
    EXPECT_EQ(ReadAndCompare(c.from, c.to, ram), std::vector<uint32_t>{}) << c.name;
    EXPECT_EQ(Reads(), c.want) << c.name;
    EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
  }
}

// Reads announced while a run is under way go on from it: its next request
// reaches to their end.
TEST_F(PcsxrReadAhead, ReadsAnnouncedInsideARunStretchIt) {
  const std::vector<uint8_t> ram = Ram();
  EXPECT_EQ(ReadAndCompare(0, 0x100, ram), std::vector<uint32_t>{});
  console->PlanReads(kBase + 0x100, 0x100000);
  EXPECT_EQ(ReadAndCompare(0x100, 0x100100, ram), std::vector<uint32_t>{});
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@80000000", "00100000@80010000"}));
}

struct Invalidator {
  const char* name;
  std::function<void(PcsxrConsole&)> act;
};

// After each of these the emulator's RAM is read afresh: a byte it changed
// meanwhile never shows its old value, wherever the run had read ahead.
TEST_F(PcsxrReadAhead, NoStaleByteAfterAWriteAResumeOrAReset) {
  const Invalidator cases[] = {
      {"a write, sent at the end of its command",
       [](PcsxrConsole& c) {
         c.WriteByte(kBase + 0x8000, 0x5A);
         c.Flush();
       }},
      {"a resume and a halt", [](PcsxrConsole& c) { c.Resume(); c.Halt(); }},
      {"a reset and a halt", [](PcsxrConsole& c) { c.Reset(); c.Halt(); }},
  };
  for (const Invalidator& c : cases) {
    fake.WithRam([](FakeRam& r) { Scramble(r, 2); });
    console->Resume();
    console->Halt();
    std::vector<uint8_t> ram = Ram();
    // A run that has read ahead well past where it stopped.
    EXPECT_EQ(ReadAndCompare(0, 0x10100, ram), std::vector<uint32_t>{}) << c.name;
    c.act(*console);
    // The emulator's RAM moves on: bytes inside what was read ahead, behind
    // the point reached and ahead of it.
    for (uint32_t off : {0x100u, 0x12345u, 0x8FFFFu}) Poke(off, static_cast<uint8_t>(ram[off] ^ 0xFF));
    fake.clear_commands();
    ram = Ram();
    EXPECT_EQ(ReadAndCompare(0, 0x90000, ram), std::vector<uint32_t>{}) << c.name;
    // And the run begins again with one block.
    std::vector<std::string> reads = Reads();
    ASSERT_FALSE(reads.empty()) << c.name;
    EXPECT_EQ(reads[0], "00010000@80000000") << c.name;
    EXPECT_FALSE(console->TakeError()) << c.name << ": " << console->last_error();
  }
}

TEST_F(PcsxrReadAhead, AWriteInTheMiddleOfARunIsReadBackAndEndsTheRun) {
  std::vector<uint8_t> ram = Ram();
  EXPECT_EQ(ReadAndCompare(0, 0x18000, ram), std::vector<uint32_t>{});
  console->WriteByte(kBase + 0x17000, 0xC3);
  // The waiting write is what the run shows, before and after the flush.
  EXPECT_EQ(console->ReadByte(kBase + 0x17000), 0xC3);
  console->Flush();
  ram[0x17000] = 0xC3;
  fake.clear_commands();
  EXPECT_EQ(ReadAndCompare(0x17000, 0x30000, ram), std::vector<uint32_t>{});
  EXPECT_EQ(Ram(), ram);
  // A run from the write on: 36 KiB read by the end of its block, eight
  // times that in whole blocks ahead.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00010000@80010000", "00050000@80020000"}));
}

TEST_F(PcsxrReadAhead, APageThatCrossesIntoTheNextBlockTakesOneBlockMore) {
  const std::vector<uint8_t> ram = Ram();
  // The page view's 320 bytes, again and again as continuous diff reads
  // them, each time after a resume.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(ReadAndCompare(0x1FF80, 0x1FF80 + 320, ram), std::vector<uint32_t>{});
    console->Resume();
    console->Halt();
  }
  EXPECT_EQ(console->fetched_bytes(), 3u * 2 * PcsxrConsole::kBlock);
}

TEST_F(PcsxrReadAhead, ARunningConsoleIsReadAsItIsNowNothingAhead) {
  console->Resume();
  fake.clear_commands();
  for (uint32_t off = 0; off < 4; ++off) console->ReadByte(kBase + off);
  EXPECT_EQ(Reads(), (std::vector<std::string>{"00000001@80000000", "00000001@80000001",
                                               "00000001@80000002", "00000001@80000003"}));
}

// Each request keeps its own deadline, however large: a slow emulator that
// answers every request within it serves the whole run; one that leaves a
// large request unanswered past it is lost there.
TEST(ReadAheadDeadlines, EachRequestOfARunHasItsOwnDeadline) {
  struct Case {
    const char* name;
    int slow_ms, timeout_ms;
    uint32_t slow_above;  // reads up to this size answered at once
    bool planned;         // all RAM announced first: one request for it
    bool lost;
    uint64_t fetches, fetched_bytes;  // answered, or the one left unanswered last
  };
  const Case cases[] = {
      // Together the two requests take longer than one deadline.
      {"every request slow, each inside its deadline", 250, 400, 0, false, false, 2,
       0x10000u + 0x80000u},
      {"the large request slower than its deadline", 800, 300, 0x10000, false, true, 2,
       0x10000u + 0x80000u},
      {"announced: all RAM in one slow request inside its deadline", 250, 400, 0, true, false, 1,
       kRamSize},
      {"announced: all RAM in one request slower than its deadline", 800, 300, 0x10000, true, true,
       1, kRamSize},
  };
  for (const Case& c : cases) {
    FakeBabbler slow(Babble::kPcsxrSlow);
    slow.slow_ms = c.slow_ms;
    slow.slow_above = c.slow_above;
    std::string error;
    auto console = PcsxrConsole::Open("127.0.0.1", slow.port(), &error);
    ASSERT_TRUE(console) << c.name << ": " << error;
    ASSERT_FALSE(console->Running()) << c.name;
    console->set_reply_timeout_ms(c.timeout_ms);
    if (c.planned) console->PlanReads(kBase, kRamSize);
    // Past the first block: unplanned, the run's second request is 512 KiB.
    for (uint32_t off = 0; off < 0x10100 && !console->lost(); ++off) console->ReadByte(kBase + off);
    EXPECT_EQ(console->lost(), c.lost) << c.name << ": " << console->last_error();
    if (c.lost) {
      EXPECT_NE(console->last_error().find("no answer in time"), std::string::npos)
          << c.name << ": " << console->last_error();
    }
    EXPECT_EQ(console->fetches(), c.fetches) << c.name;
    EXPECT_EQ(console->fetched_bytes(), c.fetched_bytes) << c.name;
  }
}

// The GDB bridge asks in blocks of its own: the same bytes by the same
// reads, each block once, however the link walks or announces.
TEST(GdbReadAhead, ADumpIsEveryBlockOnceWithTheSameBytes) {
  FakeGdbStub stub(StubFlavour::kDuckStation);
  stub.WithRam([](FakeRam& r) { Scramble(r, 3); });
  std::vector<uint8_t> ram;
  stub.WithRam([&](FakeRam& r) { ram = r.bytes; });
  std::string error;
  auto console = GdbConsole::Open("127.0.0.1", stub.port(), &error);
  ASSERT_TRUE(console) << error;
  // Each block is a round trip of its own there: an announcement of the
  // whole RAM changes nothing.
  console->PlanReads(kBase, kRamSize);
  size_t wrong = 0;
  for (uint32_t off = 0; off < kRamSize; ++off) wrong += console->ReadByte(kBase + off) != ram[off];
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(stub.count('m'), kRamSize / GdbConsole::kBlock);
  EXPECT_FALSE(console->TakeError()) << console->last_error();
}

}  // namespace
}  // namespace memkite
