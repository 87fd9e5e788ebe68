// SPDX-License-Identifier: MIT
// The rows below the 80x25 screen on a taller terminal, where a list screen
// goes on while it is open: a box from row 26 to the last, its rows painted
// through cells (the console's cursor cannot go there).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace memkite {

// The first row inside the box.
inline constexpr int kBelowFirstRow = kScreenRows + 2;
// How many list rows the box holds on a terminal of `screen_rows` rows (0
// below 28 rows).
inline int BelowRows(int screen_rows) { return screen_rows > kBelowFirstRow ? screen_rows - kBelowFirstRow : 0; }

// The box: a single line from row 26 to the screen's last row, columns 1 to
// 80, blank inside (light grey on blue).
void PaintBelowBox(Screen& screen);
// Writes `text` in columns 3 to 78 of `row`, padded with blanks, fg on bg.
void PutBelowRow(Screen& screen, int row, std::string_view text, uint8_t fg, uint8_t bg);

}  // namespace memkite
