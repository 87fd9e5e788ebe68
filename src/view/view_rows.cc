// SPDX-License-Identifier: MIT
#include "view/view_rows.h"

namespace memkite {

// Puts one character in each cell, so the blanks after a short text also wipe what the row showed
// before.
void PutViewRow(Screen& screen, int row, const std::string& text, int fg, int bg) {
  screen.textcolor(fg);
  screen.textbackground(bg);
  screen.gotoxy(kViewLeft, row);
  for (int i = 0; i < kViewWidth; ++i) {
    screen.putch(i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ');
  }
}

}  // namespace memkite
