// SPDX-License-Identifier: MIT
// The watch list, locks and dumps, end to end: the built program in a
// pseudo-terminal, and its command mode as a process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMemkite = MEMKITE_BIN;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the command mode on `link` with `script`; returns its exit status and
// puts what it printed in *out.
int RunBatch(const TempDir& dir, const std::string& link, const std::string& script, std::string* out) {
  const std::string in = dir.path() + "/script", got = dir.path() + "/out";
  std::ofstream(in) << script;
  const std::string cmd = "MEMKITE_LINK='" + link + "' '" + kMemkite + "' --batch '" + in + "' > '" + got +
                          "' 2>&1";
  const int status = std::system(cmd.c_str());
  *out = ReadFile(got);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A dump of the simulator, frozen so it holds still, opens as sim:FILE with
// the same bytes at the same addresses: in the command mode and on screen.
TEST(Dumps, ADumpOpensAsTheSimulatorsRamWithTheSameBytes) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/ram.bin";
  const std::string reads = "read 80100000 0x140\nread 80000000 0x40\nread 801ffff0 0x10\n";
  std::string live, image;
  ASSERT_EQ(RunBatch(dir, "sim", "freeze\ndump 80000000 0x200000 " + file + "\n" + reads, &live), 0) << live;
  EXPECT_EQ(live.substr(0, live.find('\n') + 1), "dump 80000000 0x200000 " + file + "\n");
  EXPECT_EQ(ReadFile(file).size(), 0x200000u);
  ASSERT_EQ(RunBatch(dir, "sim:" + file, reads, &image), 0) << image;
  EXPECT_EQ(live.substr(live.find('\n') + 1), image);
  EXPECT_NE(image.find("|MEMKITE DEMO....|"), std::string::npos) << image;

  PtySession s;
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim:" + file};
  ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
  EXPECT_TRUE(s.WaitForText(63, 4, "MEMKITE DEMO")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(63, 6, "PLAYER 1")) << s.Dump();
  s.SendKey(Key::kEsc);
  EXPECT_TRUE(s.WaitExit().Is(0));
}

// The running demo counts its timer down once a second and its score up;
// locked, the timer holds while the score goes on.
TEST(Locks, ALockHoldsTheDemosTimerWhileTheGameRuns) {
  TempDir dir;
  PtySession s;
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim", "XDG_DATA_HOME=" + dir.path()};
  ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
  ASSERT_TRUE(s.WaitForText(2, 2, "PSX Status: ")) << s.Dump();
  s.SendText("w");
  ASSERT_TRUE(s.WaitForContains("Watch list: 0 entries")) << s.Dump();
  s.SendText("a80100028");
  s.SendKey(Key::kEnter);
  s.SendText("l");
  ASSERT_TRUE(s.WaitForContains("1 locked")) << s.Dump();
  s.SendText("a80100014");
  s.SendKey(Key::kEnter);
  s.SendText("tt");  // u32
  ASSERT_TRUE(s.WaitForText(14, 7, "u32")) << s.Dump();
  // A row's value as the screen shows it (columns 19-30).
  auto value = [](const PtySession& p, int row) { return std::atol(p.Text(19, row, 12).c_str()); };
  const long score0 = value(s, 7), timer0 = value(s, 6);
  // Three seconds of the game by its own score (+40 a second), not by a
  // sleep: the timer would have counted down three times by then. Between
  // two lock writes (50 ms) the demo may take its one step, never more.
  long lowest = timer0;
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    lowest = std::min(lowest, value(p, 6));
    return value(p, 7) >= score0 + 120;
  }, 10s)) << s.Dump();
  EXPECT_GE(lowest, timer0 - 1) << s.Dump();
  // Unlocked, it counts down again.
  s.SendKey(Key::kHome);
  s.SendText("l");
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return value(p, 6) < timer0 - 1; }, 5s)) << s.Dump();
  // Saved to the data folder, named for the link.
  s.SendText("s");
  EXPECT_TRUE(s.WaitForContains("saved 2 to ")) << s.Dump();
  EXPECT_NE(ReadFile(dir.path() + "/memkite/sim.watch").find("80100014 u32 -"), std::string::npos);
  s.SendKey(Key::kEsc);
  s.SendKey(Key::kEsc);
  EXPECT_TRUE(s.WaitExit().Is(0));
}

}  // namespace
}  // namespace memkite::e2e
