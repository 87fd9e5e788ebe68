// SPDX-License-Identifier: MIT
#include "platform/terminal/colour_map.h"

namespace memkite {

int CursesColour(int dos) {
  // curses: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kBase[dos & 7] + (dos & 8);
}

ColourMode ChooseColourMode(bool has_colours, int colours, int pairs) {
  if (!has_colours) return ColourMode::kNone;
  if (colours >= 16 && pairs >= 129) return ColourMode::kSixteen;
  if (colours >= 8 && pairs >= 64) return ColourMode::kEight;
  return ColourMode::kNone;
}

CellStyle ColourStyle(ColourMode mode, int fg, int bg) {
  fg &= 15;
  bg &= 7;
  CellStyle s;
  switch (mode) {
    case ColourMode::kSixteen:
      s.pair = 1 + bg * 16 + fg;
      break;
    case ColourMode::kEight:
      s.pair = bg * 8 + (fg & 7);
      s.bold = fg >= 8;
      break;
    case ColourMode::kNone:
      s.bold = fg >= 8;
      // Dark text on a coloured background reads as a bar: reverse video.
      s.reverse = bg == 7 || (bg != 0 && (fg & 7) == 0);
      break;
  }
  return s;
}

}  // namespace memkite
