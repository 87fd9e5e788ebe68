// SPDX-License-Identifier: MIT
// The help overlay: every key the program binds, drawn over the view area.
#include "view/help_overlay.h"

#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "view/below_box.h"

namespace memkite {
namespace {

constexpr int kLeft = 3, kRight = 78, kTitleRow = 4, kFirstRow = 5;
constexpr int kColumnWidth = 37;
constexpr int kColumnX[2] = {3, 42};
// The wide columns right of the 80x25 screen: the first at column 82, one
// every 39 columns.
constexpr int kWideX = 82, kWideStep = 39;
constexpr int kLabelWidth = kHelpLabelCells + 1;  // the key and a blank
static_assert(kLabelWidth + kHelpTextCells == kColumnWidth);

// One line of the body: a heading (help null) or a key line.
struct Line {
  const char* label;
  const char* help;
};

// Lines on one page of `layout`: the two columns of the view area, then
// the wide ones.
int PageLines(const HelpLayout& layout) { return 2 * layout.rows + layout.wide_columns * layout.wide_rows; }

// Whether line n is the last of its column.
bool LastOfColumn(const HelpLayout& layout, int n) {
  const int at = n % PageLines(layout);
  if (at < 2 * layout.rows) return at % layout.rows == layout.rows - 1;
  return (at - 2 * layout.rows) % layout.wide_rows == layout.wide_rows - 1;
}

// Calls f(line, index) for every body line in order: each section's heading,
// then its keys. A heading that would take the last row of a column, with
// its keys in the next, starts the next column instead.
template <typename F>
void ForEachLine(std::span<const HelpSection> sections, const HelpLayout& layout, F f) {
  int n = 0;
  for (size_t s = 0; s < sections.size(); ++s) {
    if (!sections[s].keys.empty() && LastOfColumn(layout, n)) ++n;
    f(Line{sections[s].title, nullptr}, n++);
    for (const KeyHelp& k : sections[s].keys) f(Line{KeyLabel(k), k.help}, n++);
  }
}

void PutText(Screen& screen, int x, int y, const char* text, int width, int fg) {
  Cell cells[kColumnWidth];
  const int len = static_cast<int>(std::strlen(text));
  for (int i = 0; i < width; ++i) {
    cells[i] = Cell{static_cast<uint8_t>(i < len ? text[i] : ' '), static_cast<uint8_t>(fg), kBlue};
  }
  // Through cells: the rows below the screen are out of the cursor's reach.
  Cell* to = screen.Span(x, y, width);
  for (int i = 0; i < width; ++i) to[i] = cells[i];
}

// The screen row of line r of a column: the view area's, then below it.
int RowOf(int r) { return r < kHelpRows ? kFirstRow + r : kBelowFirstRow + (r - kHelpRows); }

}  // namespace

int HelpRowsFor(int screen_rows) { return kHelpRows + BelowRows(screen_rows); }

HelpLayout HelpLayoutFor(int screen_cols, int screen_rows) {
  HelpLayout layout;
  layout.rows = HelpRowsFor(screen_rows);
  if (screen_cols >= kWideX + kColumnWidth - 1) {
    layout.wide_columns = (screen_cols - (kWideX + kColumnWidth - 1)) / kWideStep + 1;
    layout.wide_rows = screen_rows - kFirstRow + 1;
  }
  return layout;
}

int HelpPages(std::span<const HelpSection> sections, int rows) {
  HelpLayout layout;
  layout.rows = rows;
  return HelpPages(sections, layout);
}

int HelpPages(std::span<const HelpSection> sections, const HelpLayout& layout) {
  int lines = 0;
  ForEachLine(sections, layout, [&](const Line&, int n) { lines = n + 1; });
  return lines == 0 ? 1 : (lines + PageLines(layout) - 1) / PageLines(layout);
}

void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page, int rows) {
  HelpLayout layout;
  layout.rows = rows;
  PaintHelp(screen, sections, page, layout);
}

void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page, const HelpLayout& layout) {
  const int rows = layout.rows;
  const int pages = HelpPages(sections, layout);
  if (rows > kHelpRows) PaintBelowBox(screen);
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  for (int y = kTitleRow; y <= kFirstRow + kHelpRows - 1; ++y) {
    screen.gotoxy(kLeft, y);
    for (int x = kLeft; x <= kRight; ++x) screen.putch(' ');
  }
  // The wide columns' ground, right of the 80x25 screen.
  if (layout.wide_columns > 0) {
    for (int y = kTitleRow; y <= screen.rows(); ++y) {
      Cell* cells = screen.Span(kScreenCols + 1, y, screen.cols() - kScreenCols);
      for (int x = 0; x < screen.cols() - kScreenCols; ++x) cells[x] = Cell{' ', kLightGrey, kBlue};
    }
  }
  // The title row, black on light grey as the title bar is.
  char title[128];
  if (page + 1 < pages) {
    std::snprintf(title, sizeof title,
                  " KEYS %d/%d - PgDn: more, other keys close; ? lists the keys",
                  page + 1, pages);
  } else if (pages > 1) {
    std::snprintf(title, sizeof title, " KEYS %d/%d - any key closes; ? lists the keys",
                  page + 1, pages);
  } else {
    std::snprintf(title, sizeof title,
                  " KEYS - any key closes; ? lists the keys");
  }
  screen.textcolor(kBlack);
  screen.textbackground(kLightGrey);
  screen.gotoxy(kLeft, kTitleRow);
  const int tlen = static_cast<int>(std::strlen(title));  // cut at the view's width below
  for (int i = 0; i < kRight - kLeft + 1; ++i) screen.putch(static_cast<uint8_t>(i < tlen ? title[i] : ' '));
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);

  const int per_page = PageLines(layout);
  ForEachLine(sections, layout, [&](const Line& line, int n) {
    if (n / per_page != page) return;
    const int at = n % per_page;
    int x = 0, y = 0;
    if (at < 2 * rows) {
      x = kColumnX[at / rows];
      y = RowOf(at % rows);
    } else {
      const int wide = at - 2 * rows;
      x = kWideX + kWideStep * (wide / layout.wide_rows);
      y = kFirstRow + wide % layout.wide_rows;
    }
    if (line.help == nullptr) {
      PutText(screen, x, y, line.label, kColumnWidth, kYellow);
      return;
    }
    PutText(screen, x, y, line.label, kLabelWidth, kWhite);
    PutText(screen, x + kLabelWidth, y, line.help, kColumnWidth - kLabelWidth, kLightGrey);
  });
  screen.gotoxy(kLeft, kTitleRow);
}

void ShowHelp(Screen& screen, Keyboard& keyboard, std::span<const HelpSection> sections) {
  const HelpLayout layout = HelpLayoutFor(screen.cols(), screen.rows());
  const int pages = HelpPages(sections, layout);
  int page = 0;
  for (;;) {
    PaintHelp(screen, sections, page, layout);
    KeyCode k = 0;
    while ((k = GetKey(keyboard)) == 0) keyboard.WaitForKey();
    if (k == key::kPgDn && page + 1 < pages) {
      ++page;
      continue;
    }
    return;
  }
}

}  // namespace memkite
