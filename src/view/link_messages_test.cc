// SPDX-License-Identifier: MIT
#include "view/link_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "link/hold_halted.h"
#include "platform/exit.h"
#include "platform/sim/simulator.h"
#include "testing/screen_link_rig.h"

namespace memkite {
namespace {

struct LinkMessages : ::testing::Test, ScreenLinkRig {};

// The timeout message comes at the 30001st busy poll of an exchange, at the
// start of row 1, the cursor then at column 1 of row 2.
TEST_F(LinkMessages, TimeoutMessageAfterThirtyThousandBusyPolls) {
  struct Case {
    int busy;
    bool message;
  };
  for (Case c : {Case{30000, false}, Case{30001, true}}) {
    Screen fresh;
    ScriptedKeyboard kb;
    ScreenLinkObserver obs(fresh, kb);
    Link l(trace);
    l.SetObserver(&obs);
    sim.card.faults().busy_polls = c.busy;
    ResumePSX(l);
    EXPECT_EQ(fresh.Text(1, 1, 36) == std::string(kTimeoutMessage, 36), c.message) << c.busy;
    if (c.message) {
      EXPECT_EQ(fresh.wherex(), 1);
      EXPECT_EQ(fresh.wherey(), 2);
    }
  }
}

struct CountingSink : StdoutSink {
  void Write(const char* text, size_t len) override { out.append(text, len); }
  std::string out;
};

TEST_F(LinkMessages, TimeoutRepeatsEveryFurther30001BusyPolls) {
  CountingSink sink;
  screen.SetStdoutSink(&sink);
  sim.card.faults().busy_polls = 30001 * 3;
  ResumePSX(link);  // three exchanges, each busy for three message periods
  std::string three;
  for (int i = 0; i < 9; ++i) three += kTimeoutMessage;
  EXPECT_EQ(sink.out, three);
  // With standard output redirected the cells stay as they were.
  EXPECT_EQ(screen.Text(1, 1, 10), std::string(10, ' '));
}

TEST_F(LinkMessages, WrongAnswerNamesTheExpectedThenTheReceivedByte) {
  // The third write of a command is the exchange 69 -> 64.
  sim.card.faults().wrong_answer_at = 2;
  sim.card.faults().wrong_value = 0xFF;
  GetStatus(link);
  EXPECT_EQ(screen.Text(1, 1, 33), "*** Error! ($64) - ($ff) ***     ");
  EXPECT_EQ(screen.wherey(), 2);
}

TEST_F(LinkMessages, EscWhileBusyAbortsWithStatus255) {
  sim.card.faults().busy_polls = 5;
  keyboard.Feed("x\x1b");
  try {
    ResumePSX(link);
    FAIL() << "no abort";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_EQ(screen.Text(1, 2, 16), "*** ABORTED! ***");
  EXPECT_EQ(screen.wherex(), 1);
  EXPECT_EQ(screen.wherey(), 3);
}

// However many keys wait, a full queue still takes ESC.
TEST_F(LinkMessages, EscEndsAWaitWhateverTheKeyQueueHolds) {
  for (const FullQueueCase& c : kFullQueueCases) {
    Simulator dead(clock);
    dead.card.faults().never_ready = true;
    Screen s;
    ScriptedKeyboard kb;
    ScreenLinkObserver obs(s, kb);
    Link l(dead.card);
    l.SetObserver(&obs);
    TypeBeforeEscape(kb, c);
    int status = -1;
    try {
      GetStatus(l);
    } catch (const ExitRequest& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(s.Text(1, 2, 16), "*** ABORTED! ***") << c.name;
  }
}

// Long work that cancels itself between commands: ESC while the card is
// merely slow stays for it; a console that stopped answering is aborted.
TEST_F(LinkMessages, HeldEscStaysUntilTheWaitIsLong) {
  struct Case {
    const char* name;
    int busy;
    bool aborted;
  };
  const Case cases[] = {{"slow card", 100, false}, {"dead console", kPollCount + 10, true}};
  for (const Case& c : cases) {
    ScreenLinkRig rig;
    rig.sim.card.faults().busy_polls = c.busy;
    rig.keyboard.PushKey(key::kEsc);
    bool aborted = false;
    try {
      HoldEscape hold(rig.link);
      ResumePSX(rig.link);
    } catch (const ExitRequest& e) {
      aborted = e.status == 255;
    }
    EXPECT_EQ(aborted, c.aborted) << c.name;
    EXPECT_EQ(rig.keyboard.waiting(), c.aborted ? 0u : 1u) << c.name;
    EXPECT_EQ(rig.screen.Text(1, 2, 16) == "*** ABORTED! ***", c.aborted) << c.name;
  }
}

TEST_F(LinkMessages, EscOutsideTheLinkEndsTheProgramToo) {
  keyboard.PushKey('a');
  messages.CheckForEscape();  // no ESC: nothing
  keyboard.PushKey(key::kEsc);
  try {
    messages.CheckForEscape();
    FAIL() << "no abort";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_EQ(screen.Text(1, 2, 16), "*** ABORTED! ***");
}

}  // namespace
}  // namespace memkite
