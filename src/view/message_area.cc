// SPDX-License-Identifier: MIT
// The message area: the end of the status line.
#include "view/message_area.h"

#include <string>

namespace memkite {
namespace {

// Writes messages for the user without disturbing the caller's cursor or current colours. Showing
// and clearing share one routine that fills all 34 cells, so a short text leaves no tail of a
// longer earlier one. A text over 34 characters goes into a box over the view instead, once the
// message area is blanked.
void Paint(Screen& screen, std::string_view text, int fg) {
  Cell cells[kMessageCells];
  for (int i = 0; i < kMessageCells; ++i) {
    const size_t k = static_cast<size_t>(i);
    cells[i].ch = k < text.size() ? static_cast<uint8_t>(text[k]) : ' ';
    cells[i].fg = static_cast<uint8_t>(fg);
    cells[i].bg = kBlue;
  }
  // PutCells keeps the current colours; only the cursor needs putting back.
  const int x = screen.wherex();
  const int y = screen.wherey();
  screen.gotoxy(kMessageCol, kMessageRow);
  screen.PutCells(cells, kMessageCells);
  screen.gotoxy(x, y);
}

}  // namespace

void ShowMessage(Screen& screen, std::string_view text) { Paint(screen, text, kWhite); }

void ClearMessage(Screen& screen) { Paint(screen, {}, kLightGrey); }

void ClearMessageBoxSides(Screen& screen, int y) {
  for (int r = y; r < y + 3; ++r) {
    screen.Poke(2, r, " ", kLightGrey, kBlue);
    screen.Poke(79, r, " ", kLightGrey, kBlue);
  }
}

bool ShowWholeMessage(Screen& screen, std::string_view text, int y) {
  if (text.size() <= static_cast<size_t>(kMessageCells)) {
    ShowMessage(screen, text);
    return false;
  }
  ClearMessage(screen);
  // Taken before the colour changes and the box; gotoxy and cputs below move the cursor too, so
  // all four are put back at the end.
  const int x = screen.wherex(), cy = screen.wherey(), fg = screen.textcolor(), bg = screen.textbackground();
  screen.textcolor(kWhite);
  screen.textbackground(kBlue);
  createwindow(screen, 2, y, 78, 3);
  // The cut at 76 characters ends the text in column 78, short of the box's side in 79.
  const std::string shown(text.substr(0, kLongMessageCells));
  screen.gotoxy(3, y + 1);
  screen.cputs(shown.c_str());
  screen.gotoxy(x, cy);
  screen.textcolor(fg);
  screen.textbackground(bg);
  return true;
}

}  // namespace memkite
