// SPDX-License-Identifier: MIT
// The message area: the end of the status line.
#include "view/message_area.h"

namespace memkite {
namespace {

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

}  // namespace memkite
