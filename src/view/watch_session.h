// SPDX-License-Identifier: MIT
// What the watch list screen keeps for the whole run: the list, its locks'
// clock and file, and the screen's selection and scroll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "watch/value_history.h"
#include "watch/watch_io.h"
#include "watch/watch_list.h"

namespace memkite {

// What the watch list keeps between openings of its screen, for the whole run.
struct WatchSession {
  WatchList list;
  LockClock locks;             // the locks' rate
  std::string file;            // the watch file: the default one, or the one named last
  std::string codes_file = "memkite.codes";
  bool unsaved = false;        // changed since the last save or load
  WatchType new_type = WatchType::kU16;  // the type new entries get
  size_t selected = 0;
  size_t top = 0;              // the entry on the first list row
  WatchHistories histories;    // the entries' recent values, for their pictures
  int visible = 14;            // entries the screen shows at once (WatchVisibleRows)
  bool below_in_use = false;   // the screen is open and uses the rows below 25

  // Adds an entry at `address` with `type` (none: new_type), or selects the
  // one there already; returns a message for the user.
  std::string AddAddress(uint32_t address, std::optional<WatchType> type = std::nullopt);
};

// The list model: moves the selection and keeps it in view.
void MoveWatchSelection(WatchSession& s, long delta);
void KeepSelectionInView(WatchSession& s);

}  // namespace memkite
