// The built program against emulators that misbehave after their greeting
// (fake servers on loopback): the screen still reaches the terminal, ESC
// ends the program with 255 and a signal ends it, however the emulator
// babbles.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"
#include "harness/terminal_checks.h"
#include "platform/bridge/bridge_test_util.h"

namespace memkite::e2e {
namespace {

using testing::Babble;
using testing::FakeBabbler;

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kKeyBar =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";

PtyOptions Linked(const FakeBabbler& fake) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=" + fake.link()};
  return opts;
}

struct Case {
  const char* name;
  Babble babble;
};

const Case kCases[] = {
    {"bytes without a packet", Babble::kGdbNoDollar},
    {"endless output packets", Babble::kGdbOutput},
    {"one byte at a time", Babble::kGdbSlowBytes},
    {"a 20 MB packet", Babble::kGdbHugePacket},
    {"endless notices", Babble::kPcsxrNotices},
};

// The start-up status command meets the misbehaviour at once.
TEST(MisbehavingEmulator, TheFrameShowsAndEscEndsWith255) {
  for (const Case& c : kCases) {
    FakeBabbler fake(c.babble);
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
    EXPECT_TRUE(s.WaitForText(1, 25, kKeyBar)) << c.name << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(255)) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    EXPECT_EQ(s.RowText(2).rfind("*** ABORTED! ***", 0), 0u) << c.name << "\n" << s.Dump();
    EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "") << c.name;
  }
}

TEST(MisbehavingEmulator, ASignalEndsTheWait) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    FakeBabbler fake(Babble::kGdbOutput);
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
    ASSERT_TRUE(s.WaitForText(1, 25, kKeyBar)) << s.Dump();
    s.Signal(sig);
    ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, sig) << st.ToString();
    EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "");
  }
}

// Past the request's deadline the emulator counts as lost: the card that
// stopped answering, with its timeout message, until ESC.
TEST(MisbehavingEmulator, ALostEmulatorShowsTheTimeoutMessage) {
  FakeBabbler fake(Babble::kPcsxrNotices);
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
  EXPECT_TRUE(s.WaitForText(1, 1, "*** Timeout! [ESC] to quit! ***", std::chrono::seconds(20)))
      << s.Dump();
  s.SendKey(Key::kEsc);
  ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString();
}

}  // namespace
}  // namespace memkite::e2e
