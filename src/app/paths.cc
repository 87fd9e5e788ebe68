// SPDX-License-Identifier: MIT
#include "app/paths.h"

#include <cstdlib>

#include "cheats/cheat_file.h"
#include "platform/folders.h"
#include "platform/line_editor/history_file.h"
#include "session/debug_run.h"
#include "watch/watch_file.h"

namespace memkite {

// Builds the run's names and paths from the link setting and the folder variables:
// PathsFromEnvironment reads the four variables, null where unset, and PathsFor does the work, so
// a test can pass its own values.
RunPaths PathsFor(const char* link, const char* xdg_data_home, const char* home, const char* xdg_state_home) {
  RunPaths p;
  if (link != nullptr && link[0] != '\0') p.link = link;
  const size_t colon = p.link.find(':');
  p.prompt_name = colon == std::string::npos ? p.link : p.link.substr(0, colon);
  p.simulated = !LinkRunsCode(p.link);
  p.data_folder = DataFolder(xdg_data_home, home);
  p.watch_file = DefaultWatchPath(xdg_data_home, home, link);
  p.cheat_file = DefaultCheatPath(xdg_data_home, home, link);
  p.history_file = DefaultHistoryPath(xdg_state_home, home);
  return p;
}

RunPaths PathsFromEnvironment() {
  return PathsFor(std::getenv("MEMKITE_LINK"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                  std::getenv("XDG_STATE_HOME"));
}

}  // namespace memkite
