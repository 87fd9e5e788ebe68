// SPDX-License-Identifier: MIT
// The whole terminal, end to end: at 80x25 the screen as ever; wider, the
// side panel beside it with the watch list's values and their sparklines;
// resizing between the two keeps what the program holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kKeyBar =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";

bool FrameShown(const PtySession& s) {
  return s.Text(1, 3, 1) == "\u250c" && s.Text(80, 24, 1) == "\u2518" && s.Text(1, 25, 79) == kKeyBar;
}

// The 80x25 cells: glyph and colours.
std::vector<TermCell> Console(const PtySession& s) {
  std::vector<TermCell> cells;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) cells.push_back(s.Cell(x, y));
  }
  return cells;
}

// The first difference of two 80x25 screens, or "". The status word's
// digits (row 2, columns 14-21) are left out: the console's own, read at a
// moment of its run that differs between two runs.
std::string FirstDifference(const std::vector<TermCell>& a, const std::vector<TermCell>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i >= 80 + 13 && i < 80 + 21) continue;
    if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg || a[i].bold != b[i].bold ||
        a[i].reverse != b[i].reverse) {
      return "cell " + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1);
    }
  }
  return "";
}

// Takes in what both terminals are sent until their 80x25 cells agree, or
// the time runs out (the caller then names the first difference).
void SameConsole(PtySession& a, PtySession& b) {
  for (int i = 0; i < 100; ++i) {
    if (FirstDifference(Console(a), Console(b)).empty()) return;
    a.Pump(std::chrono::milliseconds(25));
    b.Pump(std::chrono::milliseconds(25));
  }
}

bool IsEighthBlock(char32_t c) { return c >= U'\u2581' && c <= U'\u2588'; }

// The console frozen (-f), so that two runs show the same page.
bool StartFrozen(PtySession& s, int cols, int rows) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim"};
  opts.cols = cols;
  opts.rows = rows;
  return s.Start(kMemkite, {"-f"}, opts) && s.WaitFor(FrameShown);
}

TEST(WholeTerminal, TheScreenIsTheSameCellForCellBesideThePanel) {
  PtySession plain, wide;
  ASSERT_TRUE(StartFrozen(plain, 80, 25)) << plain.Dump();
  ASSERT_TRUE(StartFrozen(wide, 132, 43)) << wide.Dump();
  ASSERT_TRUE(wide.WaitForText(83, 2, "Watch list: 0 entries")) << wide.Dump();
  ASSERT_TRUE(wide.WaitForText(132, 43, "\u2518")) << wide.Dump();
  ASSERT_TRUE(plain.WaitForContains("? lists the keys")) << plain.Dump();
  // A frame may reach the terminal in more than one write: wait for the two
  // to agree, then name the first cell where they do not.
  SameConsole(plain, wide);
  EXPECT_EQ(FirstDifference(Console(plain), Console(wide)), "") << plain.Dump() << wide.Dump();
  // The panel's box from column 81 over every row.
  EXPECT_EQ(wide.Text(81, 1, 1), "\u250c");
  EXPECT_EQ(wide.Text(132, 1, 1), "\u2510");
  EXPECT_EQ(wide.Text(81, 43, 1), "\u2514");
  EXPECT_EQ(wide.Text(132, 43, 1), "\u2518");
  EXPECT_EQ(wide.Cell(100, 20).bg, 1) << "the panel is blue like the screen";
  EXPECT_EQ(wide.Cell(40, 30).bg, 1) << "below the screen: blank blue";
  // 120x40 has room for it, a terminal 100 wide does not (blank instead).
  wide.Resize(100, 30);
  EXPECT_TRUE(wide.WaitFor([](const PtySession& p) {
    return p.cols() == 100 && p.Text(81, 1, 20) == std::string(20, ' ') && FrameShown(p) &&
           p.Text(46, 2, 16) == "? lists the keys";
  })) << wide.Dump();
  SameConsole(plain, wide);
  EXPECT_EQ(FirstDifference(Console(plain), Console(wide)), "") << wide.Dump();
  // Grown with nothing else to do (no lock, no continuous diff, no key): the
  // panel comes all the same.
  plain.Resize(120, 40);
  EXPECT_TRUE(plain.WaitForText(83, 2, "Watch list: 0 entries")) << plain.Dump();
  for (PtySession* s : {&plain, &wide}) {
    s->SendKey(Key::kEsc);
    EXPECT_TRUE(s->WaitExit().Is(0));
  }
}

// The demo's timer on the watch list: beside the page, its value and a
// sparkline that grows as it counts; resized to 80x25 and back (to another
// size) the entry and its history are still there.
TEST(WholeTerminal, ThePanelFollowsTheWatchListAndSurvivesAResize) {
  PtySession s;
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim"};
  opts.cols = 120;
  opts.rows = 40;
  ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
  ASSERT_TRUE(s.WaitFor(FrameShown)) << s.Dump();
  s.SendText("w");
  ASSERT_TRUE(s.WaitForContains("Watch list: 0 entries")) << s.Dump();
  s.SendText("a80100028");
  s.SendKey(Key::kEnter);
  s.SendText("n");
  s.SendText("timer");
  s.SendKey(Key::kEnter);
  s.SendText("l");
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitForText(83, 2, "Watch list: 1 entry, 1 locked")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(83, 3, "L timer")) << s.Dump();
  EXPECT_EQ(s.Cell(83, 3).fg, 14) << "a lock in yellow";
  // Sparkline cells after the value (from column 83 + 23 to the box's
  // inner margin), the newest at the right.
  auto sparks = [](const PtySession& p) {
    int n = 0;
    for (int x = 106; x <= p.cols() - 2; ++x) n += IsEighthBlock(p.Cell(x, 3).ch) ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return sparks(p) >= 5; }, 10s)) << s.Dump();

  s.Resize(80, 25);
  EXPECT_TRUE(s.WaitFor([](const PtySession& p) { return p.cols() == 80 && FrameShown(p); })) << s.Dump();
  s.Resize(200, 60);
  ASSERT_TRUE(s.WaitForText(83, 2, "Watch list: 1 entry, 1 locked")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(83, 3, "L timer")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(200, 1, "\u2510")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(81, 60, "\u2514")) << s.Dump();
  EXPECT_TRUE(s.WaitFor([&](const PtySession& p) { return sparks(p) >= 10; }, 10s)) << s.Dump();
  EXPECT_TRUE(FrameShown(s)) << s.Dump();
  // The watch list goes on below the screen while it is open, and gives the
  // rows back when it closes.
  s.SendText("w");
  EXPECT_TRUE(s.WaitForText(1, 26, "\u250c\u2500")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(80, 60, "\u2518")) << s.Dump();
  s.SendKey(Key::kEsc);
  EXPECT_TRUE(s.WaitForText(1, 26, "  ")) << s.Dump();
  EXPECT_TRUE(s.WaitForText(83, 3, "L timer")) << s.Dump();
  // So do the hunt's list and the cheat list.
  for (const char* key : {"s", "c"}) {
    s.SendText(key);
    EXPECT_TRUE(s.WaitForText(1, 26, "\u250c\u2500")) << key << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    EXPECT_TRUE(s.WaitForText(1, 26, "  ")) << key << "\n" << s.Dump();
  }
  // The lock runs: ESC asks first.
  s.SendKey(Key::kEsc);
  EXPECT_TRUE(s.WaitForContains("- 1 lock running")) << s.Dump();
  s.SendText("q");
  EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
}

}  // namespace
}  // namespace memkite::e2e
