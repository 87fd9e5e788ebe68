// SPDX-License-Identifier: MIT
// The help overlay: every key the program binds, drawn over the view area.
#pragma once
#include <span>

#include "input/key_help.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

// One block of the overlay: a heading and the key table of one screen.
struct HelpSection {
  const char* title;
  std::span<const KeyHelp> keys;
};

// The lines of the overlay's body: 19 rows in each of two columns.
inline constexpr int kHelpRows = 19;
inline constexpr int kHelpLinesPerPage = 2 * kHelpRows;

// The widest key label and help text a line has room for.
inline constexpr int kHelpLabelCells = 10;
inline constexpr int kHelpTextCells = 26;

// How many pages the sections take (at least 1) with `rows` lines a column
// (kHelpRows, more on a tall terminal: HelpRowsFor).
int HelpPages(std::span<const HelpSection> sections, int rows = kHelpRows);
// Lines a column on a terminal of `screen_rows` rows: 19, and the rows of a
// box below the screen on a taller one.
int HelpRowsFor(int screen_rows);

// Where the help goes on a terminal: `rows` lines in each of the view area's
// two columns (on below the screen when it is taller), and from 118 columns
// `wide_columns` more columns of `wide_rows` lines to the right of the
// 80x25 screen, from its view area's first row to the terminal's last.
struct HelpLayout {
  int rows = kHelpRows;
  int wide_columns = 0;
  int wide_rows = 0;
};
HelpLayout HelpLayoutFor(int screen_cols, int screen_rows);
int HelpPages(std::span<const HelpSection> sections, const HelpLayout& layout);
void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page, const HelpLayout& layout);

// Paints page `page` (0-based) of the sections into the view area (rows 4
// to 23, columns 3 to 78, which a repaint of the view covers again): a title
// row, then the headings and key lines flowing down the left column and on
// into the right one. Leaves the colours light grey on blue.
// With rows > kHelpRows the columns go on in a box below the screen.
void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page, int rows = kHelpRows);

// The overlay, with as many lines a column as the terminal's height gives
// (HelpRowsFor): paints the first page and waits for a key. PgDn shows the
// next page while there is one; any other key (and PgDn on the last page)
// closes it and is not acted on. The caller repaints the view.
void ShowHelp(Screen& screen, Keyboard& keyboard, std::span<const HelpSection> sections);

}  // namespace memkite
