// SPDX-License-Identifier: MIT
#include "view/help_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/hex_editor.h"

namespace memkite {
namespace {

// Every help line as the screen shows it: "label help" with the blanks
// between them squeezed to one.
std::vector<std::string> ShownLines(const Screen& screen) {
  std::vector<std::string> out;
  for (int y = 5; y <= 23; ++y) {
    for (int x : {3, 42}) {
      std::string t = screen.Text(x, y, 37);
      std::string squeezed;
      for (char c : t) {
        if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += c;
      }
      while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
      if (!squeezed.empty()) out.push_back(squeezed);
    }
  }
  return out;
}

bool Shows(const std::vector<std::string>& lines, const std::string& want) {
  for (const std::string& l : lines) {
    if (l == want) return true;
  }
  return false;
}

std::string Squeezed(const char* label, const char* help) {
  return std::string(label) + " " + help;
}

constexpr KeyHelp kSmall[] = {
    {key::kF1, nullptr, "grab"},
    {'s', nullptr, "hunt"},
    {0, "0-9 a-f", "digits"},
};

TEST(HelpOverlayTest, ShowsEveryLineOfEverySectionInTheViewArea) {
  Screen screen;
  screen.textbackground(kBlue);
  screen.clrscr();
  screen.gotoxy(1, 2);
  screen.cputs("status line");
  const HelpSection sections[] = {{"Main screen", kSmall}, {"Hex editor (F8)", EditorKeys()}};
  ASSERT_EQ(HelpPages(sections), 1);
  PaintHelp(screen, sections, 0);
  const std::vector<std::string> lines = ShownLines(screen);
  EXPECT_TRUE(Shows(lines, "Main screen"));
  EXPECT_TRUE(Shows(lines, "F1 grab"));
  EXPECT_TRUE(Shows(lines, "s hunt"));
  EXPECT_TRUE(Shows(lines, "0-9 a-f digits"));
  EXPECT_TRUE(Shows(lines, "Hex editor (F8)"));
  for (const KeyHelp& k : EditorKeys()) {
    std::string want = Squeezed(KeyLabel(k), k.help);
    EXPECT_TRUE(Shows(lines, want)) << want;
  }
  // Only the view area is painted: the status line and the frame stay.
  EXPECT_EQ(screen.Text(1, 2, 11), "status line");
  for (int y = 3; y <= 25; ++y) {
    EXPECT_EQ(screen.at(1, y).ch, ' ') << y;
    EXPECT_EQ(screen.at(2, y).ch, ' ') << y;
    EXPECT_EQ(screen.at(79, y).ch, ' ') << y;
  }
  EXPECT_NE(screen.RowText(4).find("? lists the keys"), std::string::npos);
  EXPECT_EQ(screen.at(3, 4).bg, kLightGrey);
}

// A heading never ends a column with its keys in the next one: it starts the
// next column (or page) with them.
TEST(HelpOverlayTest, AHeadingStaysWithItsKeys) {
  std::vector<KeyHelp> filler(kHelpRows - 2, KeyHelp{'x', nullptr, "filler"});
  for (int columns_before : {0, 1}) {
    std::vector<KeyHelp> first = filler;
    first.resize(first.size() + static_cast<size_t>(columns_before * kHelpRows), filler[0]);
    // The first section fills its column but for the last row.
    const HelpSection sections[] = {{"First", first}, {"Second", kSmall}};
    Screen screen;
    PaintHelp(screen, sections, 0);
    const int x = 42;  // the right-hand column
    EXPECT_NE(screen.Text(columns_before == 0 ? 3 : x, 5 + kHelpRows - 1, 6), "Second") << columns_before;
    if (columns_before == 0) {
      EXPECT_EQ(screen.Text(x, 5, 6), "Second");
      EXPECT_EQ(HelpPages(sections), 1);
    } else {
      // The right column was the page's last: the heading opens page 2.
      EXPECT_EQ(HelpPages(sections), 2);
      PaintHelp(screen, sections, 1);
      EXPECT_EQ(screen.Text(3, 5, 6), "Second");
    }
  }
}

TEST(HelpOverlayTest, LongTablesGoOnOnTheNextPageWithPgDn) {
  std::vector<KeyHelp> many;
  static char labels[60][12];  // room for any int, so that no compiler sees a cut
  for (int i = 0; i < 60; ++i) {
    std::snprintf(labels[i], sizeof labels[i], "k%d", i);
    many.push_back(KeyHelp{0, labels[i], "a key"});
  }
  const HelpSection sections[] = {{"Many", many}};
  EXPECT_EQ(HelpPages(sections), 2);  // 61 lines, 38 a page
  Screen screen;
  ScriptedKeyboard kb(std::string("\0\x51", 2) + "x" + "y");
  ShowHelp(screen, kb, sections);
  // PgDn went on, x closed; y is left for the caller.
  const std::vector<std::string> lines = ShownLines(screen);
  EXPECT_TRUE(Shows(lines, "k59 a key"));
  EXPECT_FALSE(Shows(lines, "k0 a key"));
  EXPECT_NE(screen.RowText(4).find("2/2"), std::string::npos);
  EXPECT_EQ(kb.waiting(), 1u);
}

TEST(HelpOverlayTest, AnyKeyClosesAndIsNotPassedOn) {
  const HelpSection sections[] = {{"Main screen", kSmall}};
  for (const std::string& keys : {std::string("\x1b"), std::string("\0\x3b", 2), std::string("q"),
                                 std::string("\0\x51", 2)}) {
    Screen screen;
    ScriptedKeyboard kb(keys);
    ShowHelp(screen, kb, sections);
    EXPECT_EQ(kb.waiting(), 0u);
  }
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// A terminal taller than 25 rows: each column goes on below the screen, so
// the same keys take fewer pages.
TEST(HelpOverlayTall, ColumnsGoOnBelowTheScreen) {
  std::vector<KeyHelp> keys;
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 60; ++i) names.push_back("k" + std::to_string(i));
  for (const std::string& n : names) keys.push_back(KeyHelp{0, n.c_str(), "does it"});
  const HelpSection sections[] = {{"Many", keys}};
  EXPECT_EQ(HelpRowsFor(25), kHelpRows);
  EXPECT_EQ(HelpRowsFor(40), kHelpRows + 13);
  EXPECT_EQ(HelpPages(sections), 2);
  EXPECT_EQ(HelpPages(sections, HelpRowsFor(40)), 1);
  Screen screen;
  screen.Resize(80, 40);
  PaintHelp(screen, sections, 0, HelpRowsFor(40));
  EXPECT_EQ(screen.Text(3, 5, 4), "Many");
  EXPECT_EQ(screen.Text(3, 23, 3), "k17") << "the view area's last row";
  EXPECT_EQ(screen.Text(1, 26, 2), "\xDA\xC4");
  EXPECT_EQ(screen.Text(3, 27, 3), "k18") << "on below the screen";
  EXPECT_EQ(screen.Text(3, 39, 3), "k30");
  EXPECT_EQ(screen.Text(42, 5, 3), "k31") << "then the right column";
  EXPECT_EQ(screen.Text(42, 36, 3), "k59");
}

// A wide terminal: from 118 columns more columns right of the 80x25
// screen, from the view area's first row to the last, so that at 200x60
// every key is on one page; at 80x25 nothing changes.
TEST(HelpOverlayWide, ColumnsGoOnRightOfTheScreen) {
  std::vector<KeyHelp> keys;
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 250; ++i) names.push_back("k" + std::to_string(i));
  for (const std::string& n : names) keys.push_back(KeyHelp{0, n.c_str(), "does it"});
  const HelpSection sections[] = {{"Many", keys}};
  const HelpLayout small = HelpLayoutFor(80, 25);
  EXPECT_EQ(small.rows, kHelpRows);
  EXPECT_EQ(small.wide_columns, 0);
  EXPECT_EQ(HelpLayoutFor(117, 25).wide_columns, 0);
  EXPECT_EQ(HelpLayoutFor(118, 25).wide_columns, 1);
  const HelpLayout big = HelpLayoutFor(200, 60);
  EXPECT_EQ(big.wide_columns, 3);
  EXPECT_EQ(big.wide_rows, 56);
  EXPECT_EQ(HelpPages(sections, big), 1);
  EXPECT_GT(HelpPages(sections, small), 1);
  Screen screen;
  screen.Resize(200, 60);
  PaintHelp(screen, sections, 0, big);
  // The view area's columns run on below the screen (52 lines each), then
  // the wide ones, each from row 5 to row 60.
  EXPECT_EQ(screen.Text(3, 5, 4), "Many");
  EXPECT_EQ(screen.Text(42, 5, 4), "k51 ");
  EXPECT_EQ(screen.Text(82, 5, 4), "k103");
  EXPECT_EQ(screen.Text(82, 60, 4), "k158");
  EXPECT_EQ(screen.Text(121, 5, 4), "k159");
  EXPECT_EQ(screen.Text(160, 5, 4), "k215");
  EXPECT_EQ(screen.Text(160, 39, 4), "k249");
  EXPECT_EQ(screen.Text(160, 40, 4), "    ");
  EXPECT_EQ(screen.at(200, 60).bg, kBlue);
}

}  // namespace
}  // namespace memkite
