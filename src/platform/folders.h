// SPDX-License-Identifier: MIT
// The program's own folders, by the XDG rule: BASE/memkite, where BASE is the
// XDG variable's value when it is an absolute path, else a folder under the
// home folder. Empty when neither is known (no file of the program's own is
// kept then).
#pragma once
#include <string>

namespace memkite {

// The data folder: $XDG_DATA_HOME/memkite, else HOME/.local/share/memkite.
// It holds the lists kept for each link, dumps and hunt sessions by name.
std::string DataFolder(const char* xdg_data_home, const char* home);
// The state folder: $XDG_STATE_HOME/memkite, else HOME/.local/state/memkite.
// It holds the shell's history.
std::string StateFolder(const char* xdg_state_home, const char* home);

}  // namespace memkite
