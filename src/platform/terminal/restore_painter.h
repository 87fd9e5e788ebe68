// SPDX-License-Identifier: MIT
// The last screen, painted onto the terminal's normal screen once curses has
// ended, so that the farewell or the abort message stays in view.
#pragma once
#include <string>

#include "platform/screen.h"
#include "platform/terminal/colour_map.h"
#include "platform/terminal/frame_writer.h"

namespace memkite {

// How the terminal that is given back is made.
struct RestoreTerminal {
  FrameCaps caps;
  ColourMode mode = ColourMode::kNone;
  bool utf8 = true;
  bool alternate_screen = true;  // the program's screen vanished with curses
  int shown_rows = kScreenRows;  // rows of the model the terminal had room for
};

// Returns the bytes that leave `model` in view and the cursor where the model
// has it, on a terminal whose cursor stands where it stood before the program.
// With an alternate screen: rows 1 to the last row that shows anything or the
// cursor's row, whichever is lower (at most shown_rows), each up to its last
// cell that shows (a blank or empty cell on black shows nothing), from column
// 1 of the cursor's row; then the cursor goes up and right to its cell.
// Without one the screen is still there: only the cursor is placed (nothing
// when the terminal lacks cup).
std::string RestorePaint(const Screen& model, const RestoreTerminal& term);

}  // namespace memkite
