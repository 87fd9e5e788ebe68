// SPDX-License-Identifier: MIT
#include "view/value_picture.h"

#include <vector>

namespace memkite {

namespace {

// 1 for lo, `top` for hi, evenly between (rounded); 1 when lo == hi.
int Scale(int64_t v, int64_t lo, int64_t hi, int top) {
  if (hi <= lo) return 1;
  // v - lo and hi - lo are below 2^33, top below 2^12: no overflow.
  return 1 + static_cast<int>(((v - lo) * (top - 1) * 2 + (hi - lo)) / ((hi - lo) * 2));
}

}  // namespace

void SparkLevels(const ValueHistory& history, int width, uint8_t* levels_out) {
  const int n = history.size();
  int64_t lo = 0, hi = 0;
  const bool any = history.Range(width, &lo, &hi);
  for (int c = 0; c < width; ++c) {
    const int i = n - width + c;  // the sample this cell shows
    int64_t v;
    levels_out[c] = any && i >= 0 && history.At(i, &v) ? static_cast<uint8_t>(Scale(v, lo, hi, 8)) : 0;
  }
}

void PaintSparkline(Screen& screen, int x, int y, int width, const ValueHistory& history, uint8_t fg,
                    uint8_t bg) {
  if (width <= 0) return;
  std::vector<uint8_t> levels(static_cast<size_t>(width));
  SparkLevels(history, width, levels.data());
  Cell* cells = screen.Span(x, y, width);
  for (int c = 0; c < width; ++c) {
    cells[c] = levels[c] == 0 ? Cell{' ', fg, bg} : Cell{levels[c], fg, bg, kEighths};
  }
}

void PlotHeights(const ValueHistory& history, int cols, int rows, int* heights_out) {
  const int n = history.size();
  int64_t lo = 0, hi = 0;
  const bool any = history.Range(n, &lo, &hi);
  for (int c = 0; c < cols; ++c) {
    // The last sample of column c's share: with n <= cols the samples stand
    // right-aligned, one a column.
    const int i = n <= cols ? n - cols + c : static_cast<int>((static_cast<int64_t>(c) + 1) * n / cols) - 1;
    int64_t v;
    heights_out[c] = any && i >= 0 && history.At(i, &v) ? Scale(v, lo, hi, 8 * rows) : 0;
  }
}

void PaintPlot(Screen& screen, const PlotArea& area, const ValueHistory& history, uint8_t fg, uint8_t bg) {
  std::vector<int> heights(static_cast<size_t>(area.cols));
  PlotHeights(history, area.cols, area.rows, heights.data());
  for (int r = 0; r < area.rows; ++r) {
    const int below = 8 * (area.rows - 1 - r);  // eighths under this row
    Cell* cells = screen.Span(area.x, area.y + r, area.cols);
    for (int c = 0; c < area.cols; ++c) {
      const int fill = heights[c] - below;
      cells[c] = fill <= 0 ? Cell{' ', fg, bg}
                           : Cell{static_cast<uint8_t>(fill >= 8 ? 8 : fill), fg, bg, kEighths};
    }
  }
}

}  // namespace memkite
