// SPDX-License-Identifier: MIT
// The help overlay: every key the program binds, drawn over the view area.
#include "view/help_overlay.h"

#include <cstdio>
#include <cstring>

#include "input/keys.h"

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
void ForEachLine(std::span<const HelpSection> sections, F f) {
  int n = 0;
  for (size_t s = 0; s < sections.size(); ++s) {
    if (!sections[s].keys.empty() && n % kHelpRows == kHelpRows - 1) ++n;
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
  screen.gotoxy(x, y);
  screen.PutCells(cells, width);
}

}  // namespace

int HelpPages(std::span<const HelpSection> sections) {
  int lines = 0;
  ForEachLine(sections, [&](const Line&, int n) { lines = n + 1; });
  return lines == 0 ? 1 : (lines + kHelpLinesPerPage - 1) / kHelpLinesPerPage;
}

void PaintHelp(Screen& screen, std::span<const HelpSection> sections, int page) {
  const int pages = HelpPages(sections);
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

  ForEachLine(sections, [&](const Line& line, int n) {
    if (n / kHelpLinesPerPage != page) return;
    const int at = n % kHelpLinesPerPage;
    const int x = kColumnX[at / kHelpRows];
    const int y = kFirstRow + at % kHelpRows;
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
  const int pages = HelpPages(sections);
  int page = 0;
  for (;;) {
    PaintHelp(screen, sections, page);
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
