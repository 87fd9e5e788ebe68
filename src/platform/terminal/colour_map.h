// SPDX-License-Identifier: MIT
// DOS text colours on a curses terminal.
#pragma once
#include <cstdint>

namespace memkite {

// The curses colour number (0-15) that shows DOS colour `dos` (0-15): DOS
// counts blue as 1 and red as 4, ANSI the other way round; 8 + n is the
// bright form of n.
int CursesColour(int dos);

// How a cell of DOS colours `fg` (0-15) on `bg` (0-7) is drawn on a terminal
// with `colours` colours and `pairs` colour pairs (curses' COLORS and
// COLOR_PAIRS).
struct CellStyle {
  int pair = 0;         // colour pair, 0 for none
  bool bold = false;    // bright foreground where the terminal has 8 colours
  bool reverse = false;  // a bar on a terminal without colours
  bool operator==(const CellStyle&) const = default;
};

// The colour pairs ColourStyle uses, and so Terminal sets up, for a terminal
// with `colours` and `pairs`:
//  - kSixteen (16 colours, 129 pairs): pair = 1 + bg*16 + fg. Pair 0, the
//    terminal's default colours, is never used: it need not be DOS light grey
//    on black.
//  - kEight (8 colours, 64 pairs, as xterm and the Linux console): pair =
//    bg*8 + fg%8, bright by bold. All 64 pairs are needed, so pair 0 is made
//    black on black (assume_default_colors).
//  - kNone: no colours; bold for bright, reverse video for light grey
//    backgrounds and for black text on any colour.
enum class ColourMode : uint8_t { kNone, kEight, kSixteen };
ColourMode ChooseColourMode(bool has_colours, int colours, int pairs);
CellStyle ColourStyle(ColourMode mode, int fg, int bg);

}  // namespace memkite
