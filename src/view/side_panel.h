// SPDX-License-Identifier: MIT
// The side panel of a wide terminal: beside the 80x25 screen, the watch
// list's values with their lock marks and a sparkline of each, and the cheats
// that are on. At 80x25 there is none, and the screen is the same as ever.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "view/watch_screen.h"

namespace memkite {

// The names of the cheats that are on, for the panel and the quit question;
// an empty function stands for none.
using CheatsOnQuery = std::function<std::vector<std::string>()>;

// Where the extra cells of a terminal larger than 80x25 go.
struct Layout {
  int cols = kScreenCols, rows = kScreenRows;  // the whole terminal
  bool panel = false;      // a side panel from column kScreenCols + 1
  int panel_cols = 0;      // its width, box included
  int entry_rows = 0;      // rows of watch entries it shows
  int tall_rows = 0;       // rows below the 80x25 screen (0 at 25 rows)
  bool operator==(const Layout&) const = default;
};

// The panel needs this many columns beside the screen to be any use.
inline constexpr int kPanelMinCols = 36;

// The layout of a terminal of cols x rows (at least 80x25).
Layout LayoutFor(int cols, int rows);

// Rows the cheats that are on take at the panel's foot: a heading and up to
// five names (the fifth "and N more" when there are more), none when none.
int PanelCheatRows(size_t cheats_on);
// How many entries the panel shows with `cheats_on` cheats on, and the first
// of them: from the list's start, scrolled so that the watch list's choice is
// in it.
size_t PanelEntryCount(const WatchSession& s, const Layout& layout, size_t cheats_on);
size_t PanelFirstEntry(const WatchSession& s, const Layout& layout, size_t cheats_on);

// Paints the cells beyond the 80x25 screen: blank, and the panel when the
// layout has one: its box, "Watch list" with the counts, one row an entry
// (lock mark, name or address, value now, sparkline of its history) for the
// entries [first, first + values.size()), and the cheats that are on.
// values[i] and known[i] belong to entry first + i.
void PaintOutside(Screen& screen, const Layout& layout, const WatchSession& s, size_t first,
                  const std::vector<uint32_t>& values, const std::vector<bool>& known,
                  const std::vector<std::string>& cheats_on);

}  // namespace memkite
