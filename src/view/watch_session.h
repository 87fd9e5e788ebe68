// SPDX-License-Identifier: MIT
// What the watch list screen keeps for the whole run: the list, its locks'
// clock and file, and the screen's selection and scroll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "watch/value_history.h"
#include "watch/watch_io.h"
#include "watch/watch_list.h"
#include "session/session.h"

namespace memkite {

// What the watch list screen works with for the whole run: the session's
// list, its locks' clock, file and whether it is saved, and the screen's own
// choices, selection and scroll.
struct WatchSession {
 private:
  std::unique_ptr<Session> own_;  // when made without a session

 public:
  WatchSession() : WatchSession(std::make_unique<Session>()) {}  // a session of its own
  explicit WatchSession(Session& s)
      : session(s), list(s.watch()), locks(s.locks()), file(s.watch_file()), unsaved(s.watch_unsaved()) {}

  Session& session;            // the run's: its names, patches and gp for g
  WatchList& list;
  LockClock& locks;            // the locks' rate
  std::string& file;           // the watch file: the default one, or the one named last
  bool& unsaved;               // changed since the last save or load
  std::string codes_file = "memkite.codes";
  WatchType new_type = WatchType::kU16;  // the type new entries get
  size_t selected = 0;
  size_t top = 0;              // the entry on the first list row
  WatchHistories histories;    // the entries' recent values, for their pictures
  int visible = 14;            // entries the screen shows at once (WatchVisibleRows)
  bool below_in_use = false;   // the screen is open and uses the rows below 25
  bool beside_in_use = false;  // a screen (the plot) uses the columns beside the 80x25: no panel

  // Adds an entry at `address` with `type` (none: new_type), or selects the
  // one there already; returns a message for the user.
  std::string AddAddress(uint32_t address, std::optional<WatchType> type = std::nullopt);

 private:
  explicit WatchSession(std::unique_ptr<Session> own) : WatchSession(*own) { own_ = std::move(own); }
};

// The list model: moves the selection and keeps it in view.
void MoveWatchSelection(WatchSession& s, long delta);
void KeepSelectionInView(WatchSession& s);

}  // namespace memkite
