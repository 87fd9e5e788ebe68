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

// A message in full: in the message area when it fits there; a longer one
// goes in a one-line box at rows y to y + 2 of the view (columns 2 to 79,
// its text in columns 3 to 78, cut only past 76 characters), the message area
// blanked. Returns true when it drew the box, which the next repaint of the
// view removes. The cursor and the current colours are left as they were.
inline constexpr int kLongMessageY = 21;  // the main screen's: rows 21-23
inline constexpr int kLongMessageCells = 76;
bool ShowWholeMessage(Screen& screen, std::string_view text, int y = kLongMessageY);
// Blanks the box's side columns (2 and 79 of rows y to y + 2), which a
// repaint of the view (columns 3 to 78) does not reach.
void ClearMessageBoxSides(Screen& screen, int y = kLongMessageY);

}  // namespace memkite
