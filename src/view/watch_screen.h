// SPDX-License-Identifier: MIT
// The watch list screen: the entries with their values now, refreshing while
// it is open, in the view area (rows 4 to 23). A list model (selection,
// scroll) apart from the drawing, and the keys from a table that the help
// line and the help overlay both read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "watch/watch_io.h"
#include "watch/value_history.h"
#include "watch/watch_list.h"
#include "view/background_work.h"
#include "view/watch_session.h"

namespace memkite {

enum class WatchAction {
  kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kShow, kClose,
  kAdd, kName, kType, kValue, kLock, kDelete, kSave, kLoad, kFile,
  kCodesAll, kCodesLocked, kImport, kRate, kPlot, kCode,
};

struct WatchKey {
  ScreenKeyCode code;
  const char* label;  // as the help line shows the key ("a", "Enter")
  const char* help;   // what it does, a word or two
  WatchAction action;
  const char* overlay = nullptr;  // the help overlay's words, when longer than help
};

// Every key of the watch list screen.
std::span<const WatchKey> WatchScreenKeys();

// Screen rows of the layout.
inline constexpr int kWatchTitleRow = 4;
inline constexpr int kWatchHeaderRow = 5;
inline constexpr int kWatchFirstRow = 6;
inline constexpr int kWatchRows = 14;      // entries shown at once, rows 6 to 19
// On a terminal taller than 25 rows the list goes on below the screen, in a
// box from row 26 to the last: its entries from row 27.
inline constexpr int kWatchBelowFirstRow = kScreenRows + 2;
// Entries shown at once on a terminal of `screen_rows` rows.
int WatchVisibleRows(int screen_rows);
inline constexpr int kWatchMessageRow = 20;  // blank: messages go to row 2, a long one in a box at rows 18-20
inline constexpr int kWatchHelpRow = 21;   // to 23
inline constexpr int kWatchHelpRows = 3;
// Each row's sparkline: the last seconds of its value, columns 67 to 78.
inline constexpr int kWatchSparkX = 67;
inline constexpr int kWatchSparkCells = 12;

// Paints the whole view area: title, column heads, the visible entries
// (values[i], known[i] and at[i], where entry top + i was read, belong to
// entry top + i; a chain entry shows where it leads, "lost" when outside
// RAM), the message and the keys.
void PaintWatchScreen(Screen& screen, const WatchSession& s, const std::vector<uint32_t>& values,
                      const std::vector<bool>& known, const std::string& message,
                      const std::vector<uint32_t>& at = {});

// Runs the screen until ESC (returns nothing) or Enter on an entry (returns
// its address, for the page view). Values are read every `refresh_us`
// microseconds of the keyboard clock while it is open; `work` (may be null)
// goes on between keys. `message` is shown first.
std::optional<uint32_t> RunWatchScreen(Link& link, Screen& screen, Keyboard& keyboard, WatchSession& s, BackgroundWork* work,
                                       uint64_t refresh_us = 100'000,
                                       std::string message = {});

}  // namespace memkite
