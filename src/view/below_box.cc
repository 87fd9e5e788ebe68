// SPDX-License-Identifier: MIT
#include "view/below_box.h"

namespace memkite {

// Draws the frame and rows of a list that goes on below the main screen. The frame comes first,
// since it blanks the rows that text is then put in.
void PaintBelowBox(Screen& screen) {
  const int last = screen.rows();
  for (int y = kScreenRows + 1; y <= last; ++y) {
    Cell* cells = screen.Span(1, y, kScreenCols);
    const bool edge = y == kScreenRows + 1 || y == last;
    for (int x = 0; x < kScreenCols; ++x) {
      uint8_t ch = edge ? 0xC4 : ' ';
      if (x == 0 || x == kScreenCols - 1) {
        ch = y == kScreenRows + 1 ? (x == 0 ? 0xDA : 0xBF) : y == last ? (x == 0 ? 0xC0 : 0xD9) : 0xB3;
      }
      cells[x] = Cell{ch, kLightGrey, kBlue};
    }
  }
}

void PutBelowRow(Screen& screen, int row, std::string_view text, uint8_t fg, uint8_t bg) {
  constexpr int kWidth = 76;
  Cell* cells = screen.Span(3, row, kWidth);
  for (int i = 0; i < kWidth; ++i) {
    // Text past 76 cells is cut; blanks after a shorter one wipe the old row.
    cells[i] = Cell{i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : uint8_t{' '}, fg, bg};
  }
}

}  // namespace memkite
