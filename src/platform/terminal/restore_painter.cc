// SPDX-License-Identifier: MIT
#include "platform/terminal/restore_painter.h"

#include <curses.h>
#include <term.h>

#undef columns
#undef lines

namespace memkite {
namespace {

// A blank on a coloured background still shows, because the background itself is visible; only on
// black do space, 0 and 0xFF vanish.
bool Shows(const Cell& c) { return !(c.bg == kBlack && (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF)); }

// The last row (1-based) with a cell that shows, 0 when none does.
int LastRowShown(const Screen& model) {
  int last = 0;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      if (Shows(model.at(x, y))) last = y;
    }
  }
  return last;
}

// The last column (1-based) of row `y` with a cell that shows, 0 when none does.
int LastColumnShown(const Screen& model, int y) {
  int end = 0;
  for (int x = 1; x <= kScreenCols; ++x) {
    if (Shows(model.at(x, y))) end = x;
  }
  return end;
}

// Starting from style -1 makes the first cell send its colours, which is needed because the row
// before ended with sgr0. An empty row writes nothing.
void PaintRow(const Screen& model, int y, const RestoreTerminal& term, std::string* out) {
  const int end = LastColumnShown(model, y);
  int style_fg = -1;
  int style_bg = -1;
  for (int x = 1; x <= end; ++x) {
    const Cell& c = model.at(x, y);
    if (c.fg != style_fg || c.bg != style_bg) {
      style_fg = c.fg;
      style_bg = c.bg;
      SentStyle unknown;  // every change of colours is sent whole
      AppendStyle(out, term.caps, term.mode, c.fg, c.bg, &unknown);
    }
    AppendGlyph(out, c.ch, term.utf8);
  }
  if (end > 0) AppendCap(out, term.caps.sgr0);
}

}  // namespace

std::string RestorePaint(const Screen& model, const RestoreTerminal& term) {
  std::string out;
  const int cx = model.wherex();
  const int cy = model.wherey();
  if (!term.alternate_screen) {
    if (term.caps.cup != nullptr) AppendCap(&out, tiparm(term.caps.cup, cy - 1, cx - 1));
    return out;
  }
  const int last = LastRowShown(model);
  // Reaches down to the cursor's row even when the rows there are blank: last 3 and cy 10 give 10,
  // then shown_rows caps it.
  int painted = last > cy ? last : cy;
  if (painted > term.shown_rows) painted = term.shown_rows;
  out += '\r';
  for (int y = 1; y <= painted; ++y) {
    PaintRow(model, y, term, &out);
    // No line break follows the last row, so the cursor stays on row `painted`, which the upward
    // move below counts from.
    if (y < painted) out += "\r\n";
  }
  out += '\r';
  // With painted 20 and cy 5 this goes up 15. A zero count is skipped, since terminals commonly
  // take 0 as 1.
  if (painted > cy && term.caps.cuu != nullptr) AppendCap(&out, tiparm(term.caps.cuu, painted - cy));
  if (cx > 1 && term.caps.cuf != nullptr) AppendCap(&out, tiparm(term.caps.cuf, cx - 1));
  return out;
}

}  // namespace memkite
