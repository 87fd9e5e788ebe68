// SPDX-License-Identifier: MIT
#include "view/side_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/shown_text.h"
#include "platform/number_text.h"
#include "view/value_picture.h"

namespace memkite {

namespace {

constexpr int kCheatNames = 5;

// Blanks columns x to `last` of row y, fg on blue.
void Blank(Screen& screen, int x, int last, int y, uint8_t fg = kLightGrey) {
  if (last < x) return;
  Cell* cells = screen.Span(x, y, last - x + 1);
  for (int i = 0; i <= last - x; ++i) cells[i] = Cell{' ', fg, kBlue};
}

// Writes `text` from column x of row y, cut at column `last`.
void Put(Screen& screen, int x, int last, int y, const std::string& text, uint8_t fg) {
  const int n = std::min<int>(static_cast<int>(text.size()), last - x + 1);
  if (n <= 0) return;
  Cell* cells = screen.Span(x, y, n);
  for (int i = 0; i < n; ++i) cells[i] = Cell{static_cast<uint8_t>(text[i]), fg, kBlue};
}

// The panel's single-line box from column x0 over all rows.
void Box(Screen& screen, int x0, int x1, int rows) {
  for (int y = 1; y <= rows; ++y) {
    Cell* cells = screen.Span(x0, y, x1 - x0 + 1);
    const bool edge = y == 1 || y == rows;
    for (int x = x0; x <= x1; ++x) {
      uint8_t ch = edge ? 0xC4 : ' ';
      if (x == x0 || x == x1) ch = y == 1 ? (x == x0 ? 0xDA : 0xBF) : y == rows ? (x == x0 ? 0xC0 : 0xD9) : 0xB3;
      cells[x - x0] = Cell{ch, kLightGrey, kBlue};
    }
  }
}

// From row `top` to `bottom`: for each of the `count` entries from `first`
// a band of at least two rows, its name (or address) and a plot of its
// history, when every entry gets one; nothing when there is no room.
void PaintHistoryBands(Screen& screen, const WatchSession& s, size_t first, size_t count, int left, int right,
                       int top, int bottom) {
  if (count == 0 || bottom < top) return;
  const int per = (bottom - top + 1) / static_cast<int>(count);
  if (per < 2) return;
  for (size_t i = 0; i < count && first + i < s.list.size(); ++i) {
    const WatchEntry& e = s.list[first + i];
    const int y = top + per * static_cast<int>(i);
    const std::string label = e.name.empty() ? DollarHex8(e.address) : ShownText(e.name);
    Put(screen, left, right, y, label, e.locked ? kYellow : kLightCyan);
    const ValueHistory* h = s.histories.Find(e);
    if (h == nullptr || h->size() == 0) continue;
    int64_t lo = 0, hi = 0;
    if (h->Range(h->size(), &lo, &hi)) {
      const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
      const int x = right - static_cast<int>(range.size()) + 1;
      if (x > left + static_cast<int>(label.size())) Put(screen, x, right, y, range, kLightGrey);
    }
    // One row between bands, when they have rows to spare.
    const int plot_rows = per - 1 - (per > 3 ? 1 : 0);
    PaintPlot(screen, PlotArea{left, y + 1, right - left + 1, plot_rows}, *h, kLightGreen, kBlue);
  }
}

}  // namespace

Layout LayoutFor(int cols, int rows) {
  Layout l;
  l.cols = std::max(cols, kScreenCols);
  l.rows = std::max(rows, kScreenRows);
  l.tall_rows = l.rows - kScreenRows;
  l.panel = l.cols - kScreenCols >= kPanelMinCols;
  if (l.panel) {
    l.panel_cols = l.cols - kScreenCols;
    l.entry_rows = l.rows - 3;  // the box's two borders and the heading
  }
  return l;
}

int PanelCheatRows(size_t cheats_on) {
  return cheats_on == 0 ? 0 : 1 + static_cast<int>(std::min<size_t>(cheats_on, kCheatNames));
}

size_t PanelEntryCount(const WatchSession& s, const Layout& layout, size_t cheats_on) {
  if (!layout.panel) return 0;
  // A blank row between the entries and the cheats.
  const int cheat_rows = PanelCheatRows(cheats_on);
  const int rows = std::max(layout.entry_rows - (cheat_rows == 0 ? 0 : cheat_rows + 1), 1);
  const size_t first = PanelFirstEntry(s, layout, cheats_on);
  return std::min<size_t>(static_cast<size_t>(rows), s.list.size() - first);
}

size_t PanelFirstEntry(const WatchSession& s, const Layout& layout, size_t cheats_on) {
  if (!layout.panel || s.list.empty()) return 0;
  const int cheat_rows = PanelCheatRows(cheats_on);
  const size_t rows = static_cast<size_t>(std::max(layout.entry_rows - (cheat_rows == 0 ? 0 : cheat_rows + 1), 1));
  return s.selected < rows ? 0 : s.selected - rows + 1;
}

void PaintOutside(Screen& screen, const Layout& layout, const WatchSession& s, size_t first,
                  const std::vector<uint32_t>& values, const std::vector<bool>& known,
                  const std::vector<std::string>& cheats_on) {
  const int cols = std::min(layout.cols, screen.cols());
  const int rows = std::min(layout.rows, screen.rows());
  // Below the screen: blank, unless the watch list goes on there.
  if (!s.below_in_use) {
    for (int y = kScreenRows + 1; y <= rows; ++y) Blank(screen, 1, kScreenCols, y);
  }
  if (s.beside_in_use) return;  // the plot is there while it is open
  if (!layout.panel) {
    for (int y = 1; y <= rows; ++y) Blank(screen, kScreenCols + 1, cols, y);
    return;
  }
  const int x0 = kScreenCols + 1, x1 = cols;
  Box(screen, x0, x1, rows);
  const int left = x0 + 2, right = x1 - 2;  // the text's columns
  char text[200];
  std::snprintf(text, sizeof text, "Watch list: %zu %s, %d locked", s.list.size(),
                s.list.size() == 1 ? "entry" : "entries", s.list.LockedCount());
  Put(screen, left, right, 2, text, kWhite);
  if (s.list.empty()) Put(screen, left, right, 3, "(w opens it, a adds)", kLightGrey);
  for (size_t i = 0; i < values.size() && first + i < s.list.size(); ++i) {
    const WatchEntry& e = s.list[first + i];
    const int y = 3 + static_cast<int>(i);
    const std::string label = e.name.empty() ? DollarHex8(e.address) : ShownText(e.name).substr(0, 9);
    const std::string value = i < known.size() && known[i] ? FormatDecimal(values[i], e.type) : "?";
    std::snprintf(text, sizeof text, "%c %-9.9s %11s", e.locked ? 'L' : ' ', label.c_str(), value.c_str());
    const uint8_t fg = e.locked ? kYellow : kLightGrey;
    Put(screen, left, right, y, text, fg);
    const int spark = left + static_cast<int>(std::strlen(text)) + 1;
    if (spark <= right) {
      const ValueHistory* h = s.histories.Find(e);
      if (h != nullptr) {
        PaintSparkline(screen, spark, y, right - spark + 1, *h, kLightGreen, kBlue);
      } else {
        Blank(screen, spark, right, y);
      }
    }
  }
  const int cheat_rows = PanelCheatRows(cheats_on.size());
  // The rows the entries leave, down to the cheats (a blank row before
  // them): a band for each entry shown, its name and its history's plot.
  const int last_free = cheats_on.empty() ? rows - 1 : rows - cheat_rows - 2;
  PaintHistoryBands(screen, s, first, values.size(), left, right, 3 + static_cast<int>(values.size()) + 1,
                    last_free);
  if (cheats_on.empty()) return;
  int y = rows - cheat_rows;  // the heading, above the names
  std::snprintf(text, sizeof text, "%zu %s on:", cheats_on.size(), cheats_on.size() == 1 ? "cheat" : "cheats");
  Put(screen, left, right, y, text, kWhite);
  for (int n = 0; n < cheat_rows - 1; ++n) {
    const bool more = n == kCheatNames - 1 && cheats_on.size() > static_cast<size_t>(kCheatNames);
    const std::string line =
        more ? "and " + std::to_string(cheats_on.size() - kCheatNames + 1) + " more" : cheats_on[static_cast<size_t>(n)];
    Put(screen, left, right, y + 1 + n, line, kLightCyan);
  }
}

}  // namespace memkite
