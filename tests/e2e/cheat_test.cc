// SPDX-License-Identifier: MIT
// The cheat screen end to end: the built program in a pseudo-terminal, a
// cheat file from the data folder switched on against the running demo and
// off again.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMemkite = MEMKITE_BIN;

TEST(Cheats, ACheatHoldsTheDemosTimerUntilItIsSwitchedOff) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/memkite'").c_str()), 0);
  std::ofstream(dir.path() + "/memkite/sim.cheats") << "; the demo\n"
                                                       "[Timer stops]\n"
                                                       "Type = Gameshark\n"
                                                       "Activation = EndFrame\n"
                                                       "80100028 012C\n"
                                                       "\n"
                                                       "[Moon jump]\n"
                                                       "D4000000 0004\n"
                                                       "80100030 0200\n";
  PtySession s;
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim", "XDG_DATA_HOME=" + dir.path()};
  ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
  ASSERT_TRUE(s.WaitForText(2, 2, "PSX Status: ")) << s.Dump();
  // The list kept beside the watch list is back at the start, and o loads it
  // again.
  ASSERT_TRUE(s.WaitForContains("back: 2 cheats; ? keys")) << s.Dump();
  s.SendText("c");
  ASSERT_TRUE(s.WaitForContains("Cheats: 2, 0 on")) << s.Dump();
  s.SendText("o");
  s.SendKey(Key::kEnter);  // the default file, beside the watch list
  ASSERT_TRUE(s.WaitForContains("loaded 2 (sectioned)")) << s.Dump();
  EXPECT_TRUE(s.WaitForContains("unsupported")) << s.Dump();
  // The unsupported one stays off.
  s.SendKey(Key::kDown);
  s.SendText(" ");
  ASSERT_TRUE(s.WaitForContains("cannot be on: line 8: D4 tests the controller")) << s.Dump();
  s.SendKey(Key::kUp);
  s.SendText(" ");
  ASSERT_TRUE(s.WaitForContains("Timer stops on")) << s.Dump();
  ASSERT_TRUE(s.WaitForContains("Cheats: 2, 1 on")) << s.Dump();
  s.SendKey(Key::kEsc);

  // The timer and the score on the watch list.
  s.SendText("w");
  ASSERT_TRUE(s.WaitForContains("Watch list: 0 entries")) << s.Dump();
  s.SendText("a80100028");
  s.SendKey(Key::kEnter);
  s.SendText("a80100014");
  s.SendKey(Key::kEnter);
  s.SendText("tt");  // u32
  ASSERT_TRUE(s.WaitForText(14, 7, "u32")) << s.Dump();
  auto value = [](const PtySession& p, int row) { return std::atol(p.Text(19, row, 12).c_str()); };
  const long score0 = value(s, 7), timer0 = value(s, 6);
  // Three seconds of the game by its own score: the timer holds (between two
  // rounds the demo may take its one step, never more).
  long lowest = timer0;
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    lowest = std::min(lowest, value(p, 6));
    return value(p, 7) >= score0 + 120;
  }, 10s)) << s.Dump();
  EXPECT_GE(lowest, timer0 - 1) << s.Dump();
  EXPECT_GE(timer0, 299) << "the cheat's 300, or the one step after it: " << s.Dump();
  s.SendKey(Key::kEsc);

  // Off: the timer counts down again.
  s.SendText("c");
  ASSERT_TRUE(s.WaitForContains("Cheats: 2, 1 on")) << s.Dump();
  s.SendText(" ");
  ASSERT_TRUE(s.WaitForContains("Timer stops off")) << s.Dump();
  s.SendKey(Key::kEsc);
  s.SendText("w");
  ASSERT_TRUE(s.WaitForContains("Watch list: 2 entries")) << s.Dump();
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return value(p, 6) < timer0 - 1; }, 5s)) << s.Dump();
  s.SendKey(Key::kEsc);
  s.SendKey(Key::kEsc);
  // The watch list was never saved: ESC asks first.
  ASSERT_TRUE(s.WaitForContains("- 2 watch entries not saved")) << s.Dump();
  s.SendText("q");
  EXPECT_TRUE(s.WaitExit().Is(0));
}

}  // namespace
}  // namespace memkite::e2e
