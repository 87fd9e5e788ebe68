// SPDX-License-Identifier: MIT
// The plot of one watch entry (p on the watch list): its value over the last
// minute, with the smallest and the largest, refreshing while it is open, in
// the view area (rows 4 to 23, and beside and below it on a bigger terminal).
#pragma once
#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "view/background_work.h"
#include "view/watch_session.h"

namespace memkite {

// The plot's place: value labels in columns 3-13, the axis in 14, the
// columns of the plot in 15-78, rows 6-21, the time axis in row 22 and the
// keys in 23. A terminal wider than 80 columns gives it the columns beside
// the screen too, up to two before the last: more of the minute's samples,
// one a column. A terminal taller than 25 rows gives it the rows below the
// view area too, up to the one before the last: the axis and the keys go to
// the foot.
inline constexpr int kPlotX = 15, kPlotY = 6, kPlotCols = 64, kPlotRows = 16;
// The plot's last column on a terminal of `screen_cols` columns.
inline int PlotRight(int screen_cols) { return screen_cols > kScreenCols ? screen_cols - 2 : 78; }
// The plot's last row of data on a terminal of `screen_rows` rows (21 at 25
// rows); the time axis is the row after it, the keys the one after that.
inline int PlotBottom(int screen_rows) { return screen_rows > kScreenRows ? screen_rows - 3 : kPlotY + kPlotRows - 1; }

// Paints the whole view area: the title with the entry, the value now (`known`
// false: not read) with the smallest and largest of the history, the plot
// with the largest at the top row and the smallest at the bottom, the time
// axis with the time of the oldest sample shown (under its column when the
// samples do not fill the plot), and the keys.
void PaintPlotScreen(Screen& screen, const WatchEntry& entry, const ValueHistory* history, bool known,
                     uint32_t now_bits);

// Runs the plot of s.list[i] until ESC; the value is read every `refresh_us`
// of the keyboard clock and added to its history. REQUIRES: i < s.list.size().
void RunPlotScreen(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, size_t i,
                   BackgroundWork* work, uint64_t refresh_us = kHistoryPeriodUs);

}  // namespace memkite
