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
  // The oldest of the three is 0.2 s old and stands in column 76: marked on
  // the axis, its time as near it as "now" leaves room for.
  EXPECT_EQ(screen.at(76, 22).ch, 0xC1);
  EXPECT_EQ(screen.at(75, 22).ch, 0xC4);
  EXPECT_EQ(screen.Text(15, 23, 6), "      ") << "nothing under the columns without samples";
  EXPECT_EQ(screen.Text(69, 23, 10), "-0.2 s now");
}

TEST(PlotScreen, NoValueYet) {
  Screen screen;
  PaintPlotScreen(screen, Timer(), nullptr, false, 0);
  EXPECT_EQ(screen.Text(3, 4, 32), "Plot of $80100028 timer (s16)   ");
  EXPECT_EQ(screen.Text(3, 5, 6), "now ? ");
  EXPECT_EQ(screen.at(40, 15).ch, ' ');
}

// A wide terminal: the plot goes on beside the screen to two columns before
// the last, one sample a column, and the axis and the foot with it (the
// rows as at 25: a taller one below).
TEST(PlotScreen, AWideTerminalGivesThePlotItsColumns) {
  Screen screen;
  screen.Resize(132, 25);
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

// A tall terminal: the plot's rows go down to three before the last, its
// smallest's label on the last of them, the time axis and the keys below,
// the frame's edges beside them; the terminal's last row is left alone.
TEST(PlotScreen, ATallTerminalGivesThePlotItsRows) {
  struct Size {
    int cols, rows;
    int last_data_row;  // the row of the smallest's label
  };
  for (const Size& size : {Size{80, 25, 21}, Size{132, 43, 40}, Size{200, 60, 57}, Size{80, 43, 40}}) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    Screen screen;
    screen.Resize(size.cols, size.rows);
    for (int y = 1; y <= size.rows; ++y) {
      for (int x = 1; x <= size.cols; ++x) screen.Span(x, y, 1)[0] = Cell{'.', kWhite, kBlack};
    }
    screen.Span(1, 23, 1)[0] = Cell{0xB3, kLightGrey, kBlue};
    const int right = PlotRight(size.cols);
    screen.Span(right + 2, 23, 1)[0] = Cell{0xB3, kWhite, kBlue};
    ValueHistory h;
    for (int i = 0; i < 600; ++i) h.Add(i % 2 == 0 ? 0 : 1000);
    h.Add(1000);
    PaintPlotScreen(screen, Timer(), &h, true, 1000);
    EXPECT_EQ(PlotBottom(size.rows), size.last_data_row);
    EXPECT_EQ(screen.Text(3, 6, 12), "       1000\xB4");
    EXPECT_EQ(screen.Text(3, size.last_data_row, 12), "          0\xB4");
    EXPECT_EQ(screen.Text(3, size.last_data_row - 1, 12), "           \xB3");
    // The newest, the largest, fills its column from the top row down to
    // the last row of data; the axis is the row after it.
    EXPECT_EQ(screen.at(right, 6), (Cell{8, kLightGreen, kBlue, kEighths}));
    EXPECT_EQ(screen.at(right, size.last_data_row), (Cell{8, kLightGreen, kBlue, kEighths}));
    EXPECT_EQ(screen.Text(14, size.last_data_row + 1, 2), "\xC0\xC4");
    EXPECT_EQ(screen.at(right, size.last_data_row + 1).ch, 0xC4);
    EXPECT_EQ(screen.Text(right - 2, size.last_data_row + 2, 3), "now");
    EXPECT_EQ(screen.at(right + 1, size.last_data_row + 2).ch, '.') << "the columns beside are not the plot's";
    if (size.rows > 25) {
      for (int y = 24; y < size.rows; ++y) {
        EXPECT_EQ(screen.at(1, y), (Cell{0xB3, kLightGrey, kBlue})) << y;
        EXPECT_EQ(screen.at(right + 2, y), (Cell{0xB3, kWhite, kBlue})) << y;
      }
      EXPECT_EQ(screen.Text(1, size.rows, size.cols), std::string(static_cast<size_t>(size.cols), '.'))
          << "the last row left alone";
    } else {
      EXPECT_EQ(screen.at(1, 24).ch, '.');
    }
  }
}

// The time at the axis's left end is that of the oldest sample the plot
// shows: with fewer samples than columns, under that sample's column (marked
// on the axis), beside the keys when it would cover them.
TEST(PlotScreen, TheAxisSaysTheTimeOfTheOldestSampleShown) {
  struct Case {
    int cols, samples;
    int tick;  // the axis's mark of the oldest sample's column, 0 for none
    int label_x;
    const char* label;
  };
  const Case cases[] = {
      {80, 1, 0, 0, ""},            // now's alone: "now" says it
      {80, 2, 77, 69, "-0.1 s"},    // the label keeps a blank before "now"
      {80, 12, 67, 67, "-1.1 s"},   // right under it
      {80, 40, 39, 52, "-3.9 s"},   // it would cover the keys: after them
      {80, 60, 19, 19, "-5.9 s"},   // before them
      {80, 64, 0, 15, "-6.3 s"},    // as many as columns
      {80, 600, 0, 15, "-59.1 s"},  // a minute: column 15 shows the 9th
      {132, 200, 0, 15, "-19.9 s"},
      {132, 100, 31, 31, "-9.9 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " columns, " + std::to_string(c.samples) + " samples");
    Screen screen;
    screen.Resize(c.cols, 25);
    ValueHistory h;
    for (int i = 0; i < c.samples; ++i) h.Add(i);
    PaintPlotScreen(screen, Timer(), &h, true, 0);
    const int right = PlotRight(c.cols);
    int ticks = 0;
    for (int x = 15; x <= right; ++x) ticks += screen.at(x, 22).ch == 0xC1 ? 1 : 0;
    EXPECT_EQ(ticks, c.tick == 0 ? 0 : 1);
    if (c.tick != 0) {
      EXPECT_EQ(screen.at(c.tick, 22).ch, 0xC1);
    }
    const std::string label = c.label;
    if (label.empty()) {
      EXPECT_EQ(screen.Text(15, 23, 16) + screen.Text(51, 23, right - 3 - 51), std::string(16 + right - 54, ' '));
    } else {
      EXPECT_EQ(screen.Text(c.label_x - 1, 23, static_cast<int>(label.size()) + 2), " " + label + " ");
    }
    EXPECT_EQ(screen.Text(right - 2, 23, 3), "now");
    const int keys_x = 3 + (right - 3 + 1 - 20) / 2;
    EXPECT_EQ(screen.Text(keys_x, 23, 20), "ESC back to the list");
  }
}

struct PlotRunTest : ::testing::Test, ScreenLinkRig {};

// On a wide or a tall terminal the plot covers every cell beyond the view
// area's columns 3 to 78 and rows 4 to 23 that it needs while it is open (the
// panel waits), and gives them all back when it closes; the flags the watch
// list set stay set.
TEST_F(PlotRunTest, EveryCellOutsideTheViewAreaComesBack) {
  clock.Advance(1000);  // a clock at 0 would be read as no deadline
  struct Size {
    int cols, rows;
  };
  for (const Size& size : {Size{132, 43}, Size{80, 43}, Size{200, 60}, Size{132, 25}}) {
    for (bool below_before : {false, true}) {
      SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
      screen.Resize(size.cols, size.rows);
      for (int y = 1; y <= size.rows; ++y) {
        for (int x = 1; x <= size.cols; ++x) {
          screen.Span(x, y, 1)[0] = Cell{static_cast<uint8_t>('A' + (x + y) % 26), kWhite, kBlack};
        }
      }
      const Screen before = screen;
      WatchSession s;
      s.list.Add(Timer());
      s.below_in_use = below_before;
      bool covered = false;
      keyboard.FeedAt(keyboard.clock().NowMicros() + 250000, "\x1b");
      RunPlotScreen(link, screen, keyboard, s, 0, nullptr);
      const ValueHistory* h = s.histories.Find(s.list[0]);
      ASSERT_NE(h, nullptr);
      ASSERT_GE(h->size(), 2) << "painted while open";
      EXPECT_FALSE(s.beside_in_use);
      EXPECT_EQ(s.below_in_use, below_before);
      for (int y = 1; y <= size.rows; ++y) {
        for (int x = 1; x <= size.cols; ++x) {
          if (y >= 4 && y <= 23 && x >= 3 && x <= 78) {
            covered = covered || !(screen.at(x, y) == before.at(x, y));
            continue;
          }
          ASSERT_EQ(screen.at(x, y), before.at(x, y)) << x << "," << y;
        }
      }
      EXPECT_TRUE(covered) << "the plot was there";
    }
  }
}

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
