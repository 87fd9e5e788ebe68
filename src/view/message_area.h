// SPDX-License-Identifier: MIT
// The message area: the end of the status line, where the program says what
// the last command did.
#pragma once
#include <string_view>

#include "platform/screen.h"

namespace memkite {

// Row 2, columns 46 to 79: after the freeze and continuous-diff marks, and
// clear of the link's messages at the start of the row.
inline constexpr int kMessageRow = 2;
inline constexpr int kMessageCol = 46;
inline constexpr int kMessageCells = 34;

// Writes `text` into the message area, padded with blanks or cut to 34
// cells, in the status line's colours (white on blue, to stand out from the
// status fields). The cursor and the current colours are left as they were.
void ShowMessage(Screen& screen, std::string_view text);
// Blanks the message area (light grey on blue), leaving the cursor and the
// colours as they were.
void ClearMessage(Screen& screen);

}  // namespace memkite
