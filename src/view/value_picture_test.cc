// SPDX-License-Identifier: MIT
#include "view/value_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

// -1 stands for a gap.
ValueHistory Made(std::initializer_list<int64_t> values) {
  ValueHistory h;
  for (int64_t v : values) {
    // A history made here can therefore not hold -1 as a sample.
    if (v == -1) {
      h.AddGap();
    } else {
      h.Add(v);
    }
  }
  return h;
}

// Levels run from 0 to 8, so each cell becomes one digit and the string's length is the width.
std::string Levels(const ValueHistory& h, int width) {
  std::vector<uint8_t> levels(static_cast<size_t>(width));
  SparkLevels(h, width, levels.data());
  std::string s;
  for (uint8_t l : levels) s += static_cast<char>('0' + l);
  return s;
}

// Rounding, for 0 to 100 over eight levels: 50 gives 1 + (50 * 14 + 100) / 200 = 5, and 7 gives 1
// + 198 / 200 = 1 in whole numbers. The wrapped timer is scaled by its values alone, so the
// samples after the wrap drop to the bottom.
TEST(Sparkline, LevelsOfACraftedHistory) {
  struct Case {
    const char* name;
    ValueHistory history;
    int width;
    const char* levels;
  } const cases[] = {
      {"nothing yet", Made({}), 4, "0000"},
      {"fewer samples than cells: right-aligned", Made({0, 70}), 5, "00018"},
      {"eight even steps", Made({0, 10, 20, 30, 40, 50, 60, 70}), 8, "12345678"},
      {"rounded to the nearest eighth", Made({0, 100, 50, 7, 93}), 5, "18518"},
      {"a flat value lies low", Made({42, 42, 42}), 3, "111"},
      {"a gap stays blank", Made({0, -1, 70}), 3, "108"},
      {"only the last cells' samples set the scale", Made({1000, 0, 70}), 2, "18"},
      {"the extremes of s32 and u32 together", Made({-2147483648LL, 4294967295LL}), 2, "18"},
      {"a timer that wraps", Made({250, 253, 0, 3}), 4, "8811"},
  };
  for (const Case& c : cases) EXPECT_EQ(Levels(c.history, c.width), c.levels) << c.name;
}

TEST(Sparkline, PaintsEighthBlocksAndBlanksInItsCellsOnly) {
  Screen s;
  s.Resize(120, 40);
  s.Poke(90, 7, "##########", kWhite, kRed);
  // Three samples in four cells: column 91 is blank because it has no sample yet, column 93
  // because its sample is a gap. Columns 90 and 95 are the neighbours that must keep their marks.
  PaintSparkline(s, 91, 7, 4, Made({0, -1, 70}), kYellow, kBlue);
  EXPECT_EQ(s.at(90, 7), (Cell{'#', kWhite, kRed}));
  EXPECT_EQ(s.at(91, 7), (Cell{' ', kYellow, kBlue}));
  EXPECT_EQ(s.at(92, 7), (Cell{1, kYellow, kBlue, kEighths}));
  EXPECT_EQ(s.at(93, 7), (Cell{' ', kYellow, kBlue}));
  EXPECT_EQ(s.at(94, 7), (Cell{8, kYellow, kBlue, kEighths}));
  EXPECT_EQ(s.at(95, 7), (Cell{'#', kWhite, kRed}));
}

// With nine samples in three columns, the columns show samples 2, 5 and 8, counted from 0, whose
// values are 1, 4 and 7. The leading 9 is in no column but still sets the top of the scale, so 7
// reaches only 1 + (7 * 14 + 9) / 18 = 6.
TEST(Plot, HeightsOverTheWholeHistory) {
  struct Case {
    const char* name;
    ValueHistory history;
    int cols, rows;
    std::vector<int> heights;
  } const cases[] = {
      {"one sample a column, right-aligned", Made({0, 5, 10}), 4, 2, {0, 1, 9, 16}},
      {"more samples than columns: each column's last", Made({9, 0, 1, 2, 3, 4, 5, 6, 7}), 3, 1, {2, 4, 6}},
      {"a gap where its sample is", Made({0, -1, 8}), 3, 1, {1, 0, 8}},
      {"a flat value on the bottom row", Made({3, 3}), 2, 3, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> heights(static_cast<size_t>(c.cols));
    PlotHeights(c.history, c.cols, c.rows, heights.data());
    EXPECT_EQ(heights, c.heights) << c.name;
  }
}

TEST(Plot, ColumnsFilledFromTheBottomRowUp) {
  Screen s;
  // Heights 0, 1, 9, 16 over two rows.
  PaintPlot(s, PlotArea{10, 5, 4, 2}, Made({0, 5, 10}), kLightGreen, kBlack);
  const Cell blank{' ', kLightGreen, kBlack};
  auto eighths = [](uint8_t n) { return Cell{n, kLightGreen, kBlack, kEighths}; };
  // Height 9 fills the bottom cell with 8 eighths and leaves 1 for the cell above.
  const Cell top[] = {blank, blank, eighths(1), eighths(8)};
  const Cell bottom[] = {blank, eighths(1), eighths(8), eighths(8)};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.at(10 + c, 5), top[c]) << "top row, column " << c;
    EXPECT_EQ(s.at(10 + c, 6), bottom[c]) << "bottom row, column " << c;
  }
  EXPECT_EQ(s.at(14, 6), Cell{}) << "past the area";
}

}  // namespace
}  // namespace memkite
