// SPDX-License-Identifier: MIT
#include "platform/terminal/colour_map.h"

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace memkite {

// Checks how DOS colours become curses colours, how the mode follows from what the terminal
// offers, and which pair and attributes a cell gets in each mode. Tables cover the telling cases,
// and a final sweep proves that pairs do not collide. PrintTo makes a failed CellStyle comparison
// readable; it stands outside the unnamed namespace because gtest finds it by argument-dependent
// lookup in the namespace of CellStyle.
void PrintTo(const CellStyle& s, std::ostream* os) {
  *os << "{pair " << s.pair << (s.bold ? ", bold" : "") << (s.reverse ? ", reverse" : "") << "}";
}

namespace {

TEST(ColourMapTest, DosColoursToCursesColours) {
  // curses: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
  const struct {
    int dos;
    int curses;
  } cases[] = {
      {kBlack, 0},      {kBlue, 4},          {kGreen, 2},       {kCyan, 6},
      {kRed, 1},        {kMagenta, 5},       {kBrown, 3},       {kLightGrey, 7},
      {kDarkGrey, 8},   {kLightBlue, 12},    {kLightGreen, 10}, {kLightCyan, 14},
      {kLightRed, 9},   {kLightMagenta, 13}, {kYellow, 11},     {kWhite, 15},
  };
  for (const auto& c : cases) EXPECT_EQ(CursesColour(c.dos), c.curses) << "DOS " << c.dos;
}

TEST(ColourMapTest, ModeFollowsTheTerminal) {
  // Sixteen colours need 8 * 16 = 128 pairs besides the unused pair 0, hence at least 129.
  EXPECT_EQ(ChooseColourMode(true, 256, 65536), ColourMode::kSixteen);
  EXPECT_EQ(ChooseColourMode(true, 16, 256), ColourMode::kSixteen);
  EXPECT_EQ(ChooseColourMode(true, 8, 64), ColourMode::kEight);  // xterm, linux
  // 16 colours but too few pairs for 8 x 16: fall back to bold brights.
  EXPECT_EQ(ChooseColourMode(true, 16, 100), ColourMode::kEight);
  // One pair short of the 8 * 8 that eight colours need, so colour is given up altogether.
  EXPECT_EQ(ChooseColourMode(true, 8, 63), ColourMode::kNone);
  EXPECT_EQ(ChooseColourMode(false, 0, 0), ColourMode::kNone);
}

// In the 8-colour mode a bright colour shares the pair of its dark form: yellow is 14, 14 & 7 is 6
// (brown), and bold alone tells them apart.
TEST(ColourMapTest, CellStyles) {
  const struct {
    const char* name;
    ColourMode mode;
    int fg, bg;
    CellStyle want;
  } cases[] = {
      {"16: grey on black", ColourMode::kSixteen, kLightGrey, kBlack, {8, false, false}},
      {"16: grey on blue", ColourMode::kSixteen, kLightGrey, kBlue, {1 + 16 + 7, false, false}},
      {"16: white on grey", ColourMode::kSixteen, kWhite, kLightGrey, {1 + 7 * 16 + 15, false, false}},
      {"16: black on black is pair 1, not 0", ColourMode::kSixteen, kBlack, kBlack, {1, false, false}},
      {"8: yellow on blue", ColourMode::kEight, kYellow, kBlue, {8 + kBrown, true, false}},
      {"8: red on blue", ColourMode::kEight, kRed, kBlue, {8 + kRed, false, false}},
      {"8: dark grey on black", ColourMode::kEight, kDarkGrey, kBlack, {0, true, false}},
      {"8: grey on grey is the last pair", ColourMode::kEight, kLightGrey, kLightGrey, {63, false, false}},
      {"none: bar", ColourMode::kNone, kBlack, kLightGrey, {0, false, true}},
      {"none: frame", ColourMode::kNone, kLightGrey, kBlue, {0, false, false}},
      {"none: bright", ColourMode::kNone, kWhite, kBlack, {0, true, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourStyle(c.mode, c.fg, c.bg), c.want) << c.name;
}

// Every colour combination gets a pair of its own within what the terminal
// has (COLOR_PAIRS 256 on xterm-256color, 64 on xterm).
TEST(ColourMapTest, PairsAreDistinctAndInRange) {
  // The 8-colour mode is swept over 8 foregrounds only, since the bright ones repeat those pairs.
  const struct {
    ColourMode mode;
    int first, last, fgs;
  } modes[] = {{ColourMode::kSixteen, 1, 128, 16}, {ColourMode::kEight, 0, 63, 8}};
  for (const auto& m : modes) {
    bool used[129] = {};
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < m.fgs; ++fg) {
        const int pair = ColourStyle(m.mode, fg, bg).pair;
        // ASSERT, not EXPECT: pair indexes used below, so a value out of range must end the test
        // first.
        ASSERT_GE(pair, m.first);
        ASSERT_LE(pair, m.last);
        EXPECT_FALSE(used[pair]) << "fg " << fg << " bg " << bg;
        used[pair] = true;
      }
    }
  }
}

}  // namespace
}  // namespace memkite
