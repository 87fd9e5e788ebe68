// SPDX-License-Identifier: MIT
// Pictures of a value's history: a sparkline of one row for the lists and the
// panel, and a plot of many rows. Drawn in eighth blocks (Cell::glyphs
// kEighths), which the terminal shows as block characters, or as ASCII where
// it has no such glyphs.
#pragma once
#include <cstdint>

#include "platform/screen.h"
#include "watch/value_history.h"

namespace memkite {

// The fill of each of `width` cells showing the last `width` samples of
// `history`, the newest in the last cell: 0 for a gap or no sample yet, else
// 1 to 8 eighths, scaled so that the smallest of those samples is 1 and the
// largest 8 (all 1 when they are equal). REQUIRES: width >= 0.
void SparkLevels(const ValueHistory& history, int width, uint8_t* levels_out);

// Paints the sparkline in `width` cells from column x of row y, fg on bg.
void PaintSparkline(Screen& screen, int x, int y, int width, const ValueHistory& history, uint8_t fg,
                    uint8_t bg);

// The place of a plot on the screen.
struct PlotArea {
  int x = 1, y = 1;        // top-left cell
  int cols = 1, rows = 1;  // at least 1 each
};

// The height in eighths (0: nothing, else 1 to 8 * rows) of each of `cols`
// columns of a plot `rows` high over the whole history: with fewer samples
// than columns, one sample a column and the newest in the last; with more,
// each column shows the last sample of its even share of them. The scale
// goes from the history's smallest value (1) to its largest (8 * rows).
void PlotHeights(const ValueHistory& history, int cols, int rows, int* heights_out);

// Paints the plot into `area`, fg on bg: each column filled from the bottom
// row up to its height.
void PaintPlot(Screen& screen, const PlotArea& area, const ValueHistory& history, uint8_t fg, uint8_t bg);

}  // namespace memkite
