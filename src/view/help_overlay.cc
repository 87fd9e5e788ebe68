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
constexpr int kLabelWidth = kHelpLabelCells + 1;  // the key and a blank
static_assert(kLabelWidth + kHelpTextCells == kColumnWidth);

// One line of the body: a heading (help null) or a key line.
struct Line {
  const char* label;
  const char* help;
};

// Calls f(line, index) for every body line in order: each section's heading,
// then its keys. A heading that would take the last row of a column, with
// its keys in the next, starts the next column instead.
template <typename F>
void ForEachLine(std::span<const HelpSection> sections, int rows, F f) {
  int n = 0;
  for (size_t s = 0; s < sections.size(); ++s) {
    if (!sections[s].keys.empty() && n % rows == rows - 1) ++n;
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

int HelpPages(std::span<const HelpSection> sections, int rows) {
  int lines = 0;
  ForEachLine(sections, rows, [&](const Line&, int n) { lines = n + 1; });
  return lines == 0 ? 1 : (lines + 2 * rows - 1) / (2 * rows);
}

void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page, int rows) {
  const int pages = HelpPages(sections, rows);
  if (rows > kHelpRows) PaintBelowBox(screen);
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  for (int y = kTitleRow; y <= kFirstRow + kHelpRows - 1; ++y) {
    screen.gotoxy(kLeft, y);
    for (int x = kLeft; x <= kRight; ++x) screen.putch(' ');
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

  ForEachLine(sections, rows, [&](const Line& line, int n) {
    if (n / (2 * rows) != page) return;
    const int at = n % (2 * rows);
    const int x = kColumnX[at / rows];
    const int y = RowOf(at % rows);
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
  const int rows = HelpRowsFor(screen.rows());
  const int pages = HelpPages(sections, rows);
  int page = 0;
  for (;;) {
    PaintHelp(screen, sections, page, rows);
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
