// SPDX-License-Identifier: MIT
#include "platform/sim/sim_card.h"

#include <gtest/gtest.h>

#include "testing/sim_test_util.h"
#include "platform/sim/simulator.h"

namespace memkite {
namespace {

using namespace simtest;

TEST(SimCardTest, RegistersSitAtAnyPort) {
  struct Case {
    const char* name;
    int port;
  };
  const Case cases[] = {{"default", 0x0310}, {"other", 0x0300}, {"zero", 0x0000},
                        {"status wraps past FFFF", 0xFFFE}};
  for (const Case& c : cases) {
    FakeClock clock;
    Simulator sim(clock, c.port);
    uint16_t port = static_cast<uint16_t>(c.port);
    EXPECT_EQ(RunScript(sim.card, StatusCommand(sim.console.Status()), port), "") << c.name;
    EXPECT_EQ(sim.card.stray_accesses(), 0u) << c.name;
    // The default port means nothing to a card elsewhere.
    if (c.port != 0x0310) {
      sim.card.Out(0x0310, 0x00);
      EXPECT_EQ(sim.card.writes(), 10u) << c.name;
    }
  }
}

TEST(SimCardTest, OtherAddressesAreHarmless) {
  FakeClock clock;
  Simulator sim(clock);
  sim.card.Out(0x0312, 0x69);  // the status register takes no writes
  sim.card.Out(0x0311, 0x00);
  EXPECT_EQ(sim.card.In(0x0311), 0xFF);
  EXPECT_EQ(sim.card.In(0x0313), 0xFF);
  EXPECT_EQ(sim.card.stray_accesses(), 4u);
  EXPECT_EQ(sim.card.writes(), 0u);
  EXPECT_EQ(sim.engine.commands_dropped(), 0u);
  EXPECT_EQ(RunScript(sim.card, ResumeCommand()), "") << "the engine saw none of it";
}

// Busy for N polls after every write; meanwhile the data register still
// shows the answer before.
TEST(SimCardTest, BusyForTheConfiguredNumberOfPolls) {
  for (int n : {0, 1, 3, 30001}) {
    FakeClock clock;
    Simulator sim(clock);
    sim.card.faults().busy_polls = n;
    sim.card.Out(0x0310, 0x00);
    sim.card.Out(0x0310, 0x69);
    sim.card.Out(0x0310, 0x69);  // answered 64
    for (int i = 0; i < n; ++i) {
      if (i < 2) {
        EXPECT_EQ(sim.card.In(0x0310), 0xFF) << n << ": not ready yet";
      }
      ASSERT_EQ(sim.card.In(0x0312) & 1, 1) << n << " poll " << i;
    }
    EXPECT_EQ(sim.card.In(0x0312) & 1, 0) << n;
    EXPECT_EQ(sim.card.In(0x0310), 0x64) << n;
    EXPECT_EQ(sim.card.In(0x0312) & 1, 0) << n << ": stays ready";
    // A whole command with waits works the same.
    sim.card.Out(0x0310, 0x6E);
    sim.card.Out(0x0310, 0x0D);
    sim.card.Out(0x0310, 0x00);
    EXPECT_EQ(sim.engine.commands_completed(), 1u) << n;
  }
}

TEST(SimCardTest, WorkedExampleWithABusyCard) {
  FakeClock clock;
  Simulator sim(clock);
  sim.card.faults().busy_polls = 5;
  sim.console.SetDemo(false);
  sim.console.ram()[0x100000] = 0x12;
  sim.console.ram()[0x100001] = 0x34;
  // The checksum is read at once, before the card is ready: it shows the
  // answer before (the second data byte), which the link does not use.
  Script s = ReadCommand(0x80100000u, {0x12, 0x34});
  for (Step& st : s) {
    if (st.op == Op::kGetNow) st.answer = 0x34;
  }
  EXPECT_EQ(RunScript(sim.card, s), "");
  EXPECT_EQ(sim.engine.commands_completed(), 1u);
}

TEST(SimCardTest, NeverReady) {
  FakeClock clock;
  Simulator sim(clock);
  sim.card.faults().never_ready = true;
  sim.card.Out(0x0310, 0x00);
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(sim.card.In(0x0312) & 1, 1) << i;
  EXPECT_EQ(sim.card.polls(), 100000u);
  // Cleared, the card is ready again.
  sim.card.faults().never_ready = false;
  EXPECT_EQ(sim.card.In(0x0312) & 1, 0);
}

// Only the k-th write's answer is spoiled; the console side still took the
// byte, so the command completes.
TEST(SimCardTest, WrongAnswerAtTheKthWrite) {
  struct Case {
    const char* name;
    int64_t at;
    uint8_t value;
  };
  const Case cases[] = {{"preamble 64", 2, 0xFF}, {"command code", 4, 0x55},
                        {"status byte", 5, 0x00}, {"past the end", 1000, 0xFF}};
  for (const Case& c : cases) {
    FakeClock clock;
    Simulator sim(clock);
    sim.card.faults().wrong_answer_at = c.at;
    sim.card.faults().wrong_value = c.value;
    Script s = StatusCommand(sim.console.Status());
    if (c.at < static_cast<int64_t>(s.size())) s[static_cast<size_t>(c.at)].answer = c.value;
    EXPECT_EQ(RunScript(sim.card, s), "") << c.name;
    EXPECT_EQ(sim.engine.commands_completed(), 1u) << c.name;
    EXPECT_EQ(RunScript(sim.card, StatusCommand(sim.console.Status())), "") << c.name << ": only once";
  }
}

TEST(SimCardTest, OtherStatusBitsDoNotMeanBusy) {
  FakeClock clock;
  Simulator sim(clock);
  sim.card.faults().status_bits = 0xFF;
  sim.card.faults().busy_polls = 1;
  sim.card.Out(0x0310, 0x00);
  EXPECT_EQ(sim.card.In(0x0312), 0xFF);
  EXPECT_EQ(sim.card.In(0x0312), 0xFE);
  EXPECT_EQ(RunScript(sim.card, ResumeCommand()), "");
}

}  // namespace
}  // namespace memkite
