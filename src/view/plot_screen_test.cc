// SPDX-License-Identifier: MIT
#include "view/plot_screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "view/message_area.h"
#include "view/side_panel.h"
#include "view/watch_screen.h"
#include "testing/screen_link_rig.h"

namespace memkite {
namespace {

WatchEntry Timer() {
  WatchEntry e;
  e.address = 0x80100028;
  e.type = WatchType::kS16;
  e.name = "timer";
  return e;
}

TEST(PlotScreen, ACraftedHistoryWithItsSmallestAndLargest) {
  Screen screen;
  ValueHistory h;
  for (int64_t v : {int64_t{-5}, int64_t{0}, int64_t{10}}) h.Add(v);
  PaintPlotScreen(screen, Timer(), &h, true, 10);
  EXPECT_EQ(screen.Text(3, 4, 50), "Plot of $80100028 timer (s16), the last 0.3 s     ");
  EXPECT_EQ(screen.Text(3, 5, 42), "now 10   smallest -5   largest 10         ");
  EXPECT_EQ(screen.Text(3, 6, 12), "         10\xB4");
  EXPECT_EQ(screen.Text(3, 7, 12), "           \xB3");
  EXPECT_EQ(screen.Text(3, 21, 12), "         -5\xB4");
  // Three samples in the last three columns (76-78): -5 on the bottom row's
  // first eighth, 10 filling every row.
  const Cell bottom = screen.at(76, 21), top = screen.at(78, 6);
  EXPECT_EQ(bottom, (Cell{1, kLightGreen, kBlue, kEighths}));
  EXPECT_EQ(screen.at(76, 20).ch, ' ');
  EXPECT_EQ(top, (Cell{8, kLightGreen, kBlue, kEighths}));
  EXPECT_EQ(screen.at(75, 21).ch, ' ') << "no sample there";
  // 0 is a third of the way: 1 + 5 * 127 / 15 eighths, rounded: 43: five
  // full rows and three eighths.
  EXPECT_EQ(screen.at(77, 21).ch, 8);
  EXPECT_EQ(screen.at(77, 17).ch, 8);
  EXPECT_EQ(screen.at(77, 16), (Cell{3, kLightGreen, kBlue, kEighths}));
  EXPECT_EQ(screen.at(77, 15).ch, ' ');
  EXPECT_EQ(screen.Text(14, 22, 2), "\xC0\xC4");
  EXPECT_EQ(screen.Text(15, 23, 4), "-1 s");
  EXPECT_EQ(screen.Text(76, 23, 3), "now");
}

TEST(PlotScreen, NoValueYet) {
  Screen screen;
  PaintPlotScreen(screen, Timer(), nullptr, false, 0);
  EXPECT_EQ(screen.Text(3, 4, 32), "Plot of $80100028 timer (s16)   ");
  EXPECT_EQ(screen.Text(3, 5, 6), "now ? ");
  EXPECT_EQ(screen.at(40, 15).ch, ' ');
}

// A wide terminal: the plot goes on beside the screen to two columns before
// the last, one sample a column, and the axis and the foot with it.
TEST(PlotScreen, AWideTerminalGivesThePlotItsColumns) {
  Screen screen;
  screen.Resize(132, 43);
  ValueHistory h;
  for (int i = 0; i < 200; ++i) h.Add(i);
  PaintPlotScreen(screen, Timer(), &h, true, 199);
  EXPECT_EQ(screen.at(130, 6), (Cell{8, kLightGreen, kBlue, kEighths})) << "the newest, the largest, at the right";
  EXPECT_EQ(screen.at(131, 6).bg, kBlack) << "the last two columns are left alone";
  // 116 columns of plot (15-130) for 200 samples: the first column is not
  // the smallest's; the plot fills from column 15.
  EXPECT_NE(screen.at(15, 21).ch, ' ');
  EXPECT_EQ(screen.at(130, 22).ch, 0xC4);
  EXPECT_EQ(screen.Text(128, 23, 3), "now");
  EXPECT_EQ(PlotRight(80), 78);
  EXPECT_EQ(PlotRight(200), 198);
}

struct PlotRunTest : ::testing::Test, ScreenLinkRig {};

// p on the watch list: the value read (one command of its bytes) into its
// history while the plot is open; ESC back to the list, ESC out of it.
TEST_F(PlotRunTest, PFromTheWatchListPlotsTheChosenEntry) {
  std::memcpy(sim.console.ram() + 0x100028, "\x2c\x01", 2);
  WatchSession s;
  s.list.Add(Timer());
  keyboard.Feed("p\x1b\x1b");
  EXPECT_EQ(RunWatchScreen(link, screen, keyboard, s, nullptr), std::nullopt);
  const ValueHistory* h = s.histories.Find(s.list[0]);
  ASSERT_NE(h, nullptr);
  ASSERT_GE(h->size(), 1);
  int64_t v = 0;
  EXPECT_TRUE(h->At(h->size() - 1, &v));
  EXPECT_EQ(v, 300);
  WatchSession empty;
  keyboard.Feed("p\x1b");
  RunWatchScreen(link, screen, keyboard, empty, nullptr);
  EXPECT_EQ(screen.Text(kMessageCol, kMessageRow, 34), "nothing to plot: a adds an address");
}

// On a wide terminal the plot covers the frame's right edge and the panel's
// columns while it is open (the panel waits: beside_in_use), and gives
// their cells back when it closes.
TEST_F(PlotRunTest, AWidePlotGivesTheCellsBesideTheScreenBack) {
  clock.Advance(1000);  // a clock at 0 would be read as no deadline
  screen.Resize(132, 43);
  WatchSession s;
  s.list.Add(Timer());
  PaintOutside(screen, LayoutFor(132, 43), s, 0, {}, {}, {});
  for (int y = 4; y <= 23; ++y) screen.Span(100, y, 1)[0] = Cell{'P', kWhite, kBlue};
  // p plots at once and again every 100 ms; ESC after the third, ESC again
  // leaves the watch list.
  keyboard.Feed("p");
  keyboard.FeedAt(keyboard.clock().NowMicros() + 250000, "\x1b\x1b");
  RunWatchScreen(link, screen, keyboard, s, nullptr);
  const ValueHistory* h = s.histories.Find(s.list[0]);
  ASSERT_NE(h, nullptr);
  ASSERT_GE(h->size(), 2) << "painted while open";
  EXPECT_FALSE(s.beside_in_use) << "the panel free again after the plot";
  for (int y = 4; y <= 23; ++y) EXPECT_EQ(screen.at(100, y), (Cell{'P', kWhite, kBlue})) << y;
}

}  // namespace
}  // namespace memkite
