// SPDX-License-Identifier: MIT
#include "view/side_panel.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

// Checks the side panel in three stages: the layout computed from a terminal's size, which entries
// fit beside the cheats, and the cells PaintOutside writes. The painting tests size the Screen and
// the Layout alike, since painting stops at the smaller of the two. Expected columns and rows are
// literal, so a change to the box, margins or row format moves them.
TEST(Layout, ThePanelWhenThereIsRoomForItAndTheRowsBelow) {
  struct Case {
    int cols, rows;
    bool panel;
    int panel_cols, entry_rows, tall_rows;
  } const cases[] = {
      {80, 25, false, 0, 0, 0},   {79, 20, false, 0, 0, 0},    {115, 25, false, 0, 0, 0},
      {116, 25, true, 36, 22, 0}, {132, 43, true, 52, 40, 18}, {80, 60, false, 0, 0, 35},
      {200, 60, true, 120, 57, 35},
  };
  for (const Case& c : cases) {
    const Layout l = LayoutFor(c.cols, c.rows);
    const std::string name = std::to_string(c.cols) + "x" + std::to_string(c.rows);
    EXPECT_EQ(l.panel, c.panel) << name;
    EXPECT_EQ(l.panel_cols, c.panel_cols) << name;
    EXPECT_EQ(l.entry_rows, c.entry_rows) << name;
    EXPECT_EQ(l.tall_rows, c.tall_rows) << name;
  }
}

// Addresses step by 4 from 0x80010000, so the second entry's label is $80010004. The choice is put
// back on entry 0 so that scrolling starts from the top.
WatchSession Entries(int n) {
  WatchSession s;
  for (int i = 0; i < n; ++i) s.AddAddress(0x80010000u + 4u * static_cast<uint32_t>(i), WatchType::kU16);
  s.selected = 0;
  return s;
}

TEST(SidePanel, EntriesScrollWithTheChoiceAndMakeRoomForTheCheats) {
  const Layout l = LayoutFor(120, 30);  // 27 entry rows
  WatchSession s = Entries(40);
  EXPECT_EQ(PanelFirstEntry(s, l, 0), 0u);
  EXPECT_EQ(PanelEntryCount(s, l, 0), 27u);
  EXPECT_EQ(PanelEntryCount(s, l, 2), 27u - 4u) << "a blank row, the heading and two names";
  EXPECT_EQ(PanelEntryCount(s, l, 9), 27u - 7u) << "at most five names";
  s.selected = 30;
  // The choice sits on the last visible row: 30 - 27 + 1 = 4.
  EXPECT_EQ(PanelFirstEntry(s, l, 0), 4u);
  EXPECT_EQ(PanelEntryCount(s, l, 0), 27u);
  s.selected = 39;
  EXPECT_EQ(PanelFirstEntry(s, l, 0) + PanelEntryCount(s, l, 0), 40u);
  EXPECT_EQ(PanelEntryCount(Entries(3), l, 0), 3u);
  // Without a panel the count is 0, however long the list.
  EXPECT_EQ(PanelEntryCount(s, LayoutFor(80, 25), 0), 0u);
}

TEST(SidePanel, PaintsEntriesLocksValuesAndTheCheatsOn) {
  Screen screen;
  screen.Resize(120, 30);
  const Layout l = LayoutFor(120, 30);
  WatchSession s = Entries(2);
  s.list[0].name = "timer";
  s.list[0].locked = true;
  for (int i = 0; i < 3; ++i) s.histories.Record(s.list[0], 100'000u * static_cast<uint64_t>(i), true, 10u + i);
  const std::vector<std::string> cheats = {"a", "b", "c", "d", "e", "f", "g"};
  // The 300 shown comes from this argument, not from the history, which holds 10 to 12. The second
  // entry's 7 must not appear, as its known flag is false.
  PaintOutside(screen, l, s, 0, {300, 7}, {true, false}, cheats);
  EXPECT_EQ(screen.Text(81, 1, 2), "\xDA\xC4");
  EXPECT_EQ(screen.Text(83, 2, 31), "Watch list: 2 entries, 1 locked");
  EXPECT_EQ(screen.Text(83, 3, 23), "L timer             300");
  EXPECT_EQ(screen.at(83, 3).fg, kYellow);
  EXPECT_EQ(screen.Text(83, 4, 23), "  $80010004           ?");
  // The sparkline right-aligned up to the inner margin (column 118).
  EXPECT_EQ(screen.at(118, 3), (Cell{8, kLightGreen, kBlue, kEighths}));
  // The oldest of three samples: the lowest value still draws one eighth, which tells it from the
  // empty cell to its left.
  EXPECT_EQ(screen.at(116, 3), (Cell{1, kLightGreen, kBlue, kEighths}));
  EXPECT_EQ(screen.at(115, 3).ch, ' ');
  // Seven cheats take six rows, so the heading is on row 30 - 6 = 24, just above the names.
  EXPECT_EQ(screen.Text(83, 24, 14), "7 cheats on:  ");
  EXPECT_EQ(screen.Text(83, 25, 1), "a");
  // The fifth name row stands for e, f and g: 7 - 5 + 1 = 3.
  EXPECT_EQ(screen.Text(83, 29, 12), "and 3 more  ");
  EXPECT_EQ(screen.Text(81, 30, 1), "\xC0");
  EXPECT_EQ(screen.at(10, 27).bg, kBlue) << "below the screen: blank blue";
}

// Entries that leave rows free: the panel fills its height with a band for
// each, its name and the plot of its history, down to the cheats.
TEST(SidePanel, FreeRowsShowEachEntrysHistory) {
  Screen screen;
  screen.Resize(132, 43);
  const Layout l = LayoutFor(132, 43);
  WatchSession s = Entries(2);
  s.list[0].name = "timer";
  for (int i = 0; i < 40; ++i) s.histories.Record(s.list[0], 100'000u * static_cast<uint64_t>(i), true, 100u + i);
  PaintOutside(screen, l, s, 0, {300, 7}, {true, true}, {});
  EXPECT_EQ(screen.Text(83, 3, 5), "  tim");
  EXPECT_EQ(screen.Text(83, 5, 12), "            ") << "a blank row after the entries";
  // Rows 6 to 42 for two bands of 18 rows: a name, 16 rows of plot, a blank.
  EXPECT_EQ(screen.Text(83, 6, 5), "timer");
  // Eight characters ending at column 130, the inner margin, start at 130 - 8 + 1 = 123.
  EXPECT_EQ(screen.Text(123, 6, 8), "100..139");
  EXPECT_EQ(screen.at(130, 22), (Cell{8, kLightGreen, kBlue, kEighths})) << "the newest, the largest";
  // The plot's top row, 7, is full too, because the largest value fills all 16 rows.
  EXPECT_EQ(screen.at(130, 7), (Cell{8, kLightGreen, kBlue, kEighths}));
  EXPECT_EQ(screen.at(130, 23).ch, ' ');
  EXPECT_EQ(screen.Text(83, 24, 9), "$80010004") << "the second band, no history yet";
  // Inside the second band, which stays blank below its label without samples.
  EXPECT_EQ(screen.at(130, 40).ch, ' ');
  EXPECT_EQ(screen.Text(81, 43, 1), "\xC0");
}

}  // namespace
}  // namespace memkite
