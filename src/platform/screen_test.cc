// SPDX-License-Identifier: MIT
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace memkite {
namespace {

// PutCells must leave the screen exactly as writing the same cells one by
// one with putch in their colours would: the fast path copies a run that
// ends short of the last column, everything else takes the cell-by-cell way.
TEST(ScreenPutCells, SameAsPutchPerCell) {
  struct Case {
    const char* name;
    int x, y, n;
  };
  const Case cases[] = {
      {"mid row", 3, 4, 76},
      {"ends in column 79", 70, 4, 10},
      {"ends in column 80: the cursor wraps", 71, 4, 10},
      {"wraps onto the next row", 75, 4, 12},
      {"from column 1, a whole row", 1, 10, 80},
      {"last row, ends in column 80: scrolls", 71, 25, 10},
      {"last row, wraps: scrolls", 75, 25, 12},
      {"one cell", 40, 12, 1},
      {"nothing", 40, 12, 0},
      {"longer than a screen row twice", 5, 23, 170},
  };
  for (const Case& c : cases) {
    std::vector<Cell> cells;
    for (int i = 0; i < c.n; ++i) {
      cells.push_back(Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 16),
                           static_cast<uint8_t>((i / 3) % 8)});
    }
    Screen fast, slow;
    for (Screen* s : {&fast, &slow}) {
      s->textcolor(kYellow);
      s->textbackground(kBlue);
      s->clrscr();
      s->gotoxy(1, 1);
      s->cputs("first row");  // so that a scroll shows
      s->gotoxy(c.x, c.y);
    }
    const uint64_t version = fast.version();
    fast.PutCells(cells.data(), c.n);
    for (const Cell& cell : cells) {
      slow.textcolor(cell.fg);
      slow.textbackground(cell.bg);
      slow.putch(cell.ch);
    }
    slow.textcolor(kYellow);
    slow.textbackground(kBlue);

    EXPECT_EQ(fast.wherex(), slow.wherex()) << c.name;
    EXPECT_EQ(fast.wherey(), slow.wherey()) << c.name;
    EXPECT_EQ(fast.textcolor(), kYellow) << c.name << ": the current colours changed";
    EXPECT_EQ(fast.textbackground(), kBlue) << c.name << ": the current colours changed";
    EXPECT_GT(fast.version(), version) << c.name;
    for (int y = 1; y <= kScreenRows; ++y) {
      for (int x = 1; x <= kScreenCols; ++x) {
        ASSERT_EQ(fast.at(x, y), slow.at(x, y)) << c.name << ": cell " << x << "," << y;
      }
    }
  }
}


// A larger terminal adds cells beside and below the console; the console's
// cells behave as at 80x25 whatever is painted there.
TEST(ScreenLarger, TheConsoleKeepsItsCellsAndRulesBesideAPanel) {
  Screen big, plain;
  big.Resize(132, 43);
  EXPECT_EQ(big.cols(), 132);
  EXPECT_EQ(big.rows(), 43);
  for (Screen* s : {&big, &plain}) {
    s->textbackground(kBlue);
    s->clrscr();
    s->gotoxy(200, 90);  // clamped onto the console, not the terminal
    EXPECT_EQ(s->wherex(), 80);
    EXPECT_EQ(s->wherey(), 25);
    s->gotoxy(75, 3);
    s->cputs("wraps at eighty");  // past column 80 onto row 4
    s->gotoxy(1, 25);
    s->cputs("\nscrolled");  // past row 25: the console scrolls
    s->Poke(70, 2, "a message longer than the row", kWhite, kBlue);
  }
  big.Poke(81, 1, "panel", kYellow, kBlack);
  big.Poke(90, 43, "bottom right", kYellow, kBlack);
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      ASSERT_EQ(big.at(x, y), plain.at(x, y)) << "cell " << x << "," << y;
    }
  }
  EXPECT_EQ(big.Text(81, 1, 5), "panel") << "the scroll moved the panel";
  EXPECT_EQ(big.Text(81, 2, 5), "     ") << "a text from the console ran into the panel";
  EXPECT_EQ(big.Text(90, 43, 50), "bottom right" + std::string(31, ' ')) << "cut at the last column";
  EXPECT_EQ(big.at(81, 30).bg, kBlue) << "clrscr blanks the whole terminal";
}

TEST(ScreenLarger, ResizeKeepsTheCellsBothSizesHaveAndIsClamped) {
  Screen s;
  s.Resize(120, 40);
  s.Poke(100, 30, "x", kWhite, kRed);
  s.Poke(1, 1, "y", kWhite, kRed);
  const uint64_t version = s.version();
  s.Resize(200, 60);
  EXPECT_GT(s.version(), version);
  EXPECT_EQ(s.at(100, 30), (Cell{'x', kWhite, kRed}));
  EXPECT_EQ(s.at(1, 1), (Cell{'y', kWhite, kRed}));
  EXPECT_EQ(s.at(200, 60), Cell{});
  s.Resize(40, 10);  // smaller than the console: the console stays
  EXPECT_EQ(s.cols(), kScreenCols);
  EXPECT_EQ(s.rows(), kScreenRows);
  EXPECT_EQ(s.at(1, 1), (Cell{'y', kWhite, kRed}));
  s.Resize(100000, 100000);
  EXPECT_EQ(s.cols(), kMaxScreenCols);
  EXPECT_EQ(s.rows(), kMaxScreenRows);
}

}  // namespace
}  // namespace memkite
