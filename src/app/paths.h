// SPDX-License-Identifier: MIT
// The run's names and files, in one place: the link's name as a hunt session
// keeps it and as the shell's prompt shows it, the data folder and the
// program's own files in it (the link's watch list and cheat list), and the
// shell's history. A file name the user types is taken as typed, relative to
// the current folder; these are the program's own.
#pragma once
#include <string>

namespace memkite {

struct RunPaths {
  std::string link = "card";   // MEMKITE_LINK as given; "card" when unset or empty
  std::string prompt_name;     // the link's kind, without its file or address ("sim", "pcsxr")
  bool simulated = false;      // the built-in simulated console (sim, sim:FILE): it runs no code
  std::string data_folder;     // $XDG_DATA_HOME/memkite, ~/.local/share/memkite, or "" (unknown)
  std::string watch_file;      // the link's watch list in the data folder ("" when unknown)
  std::string cheat_file;      // the link's cheat list beside it
  std::string history_file;    // the shell's history ($XDG_STATE_HOME)
};

// From the environment's values (each may be null).
RunPaths PathsFor(const char* link, const char* xdg_data_home, const char* home, const char* xdg_state_home);
// From this process's environment.
RunPaths PathsFromEnvironment();

}  // namespace memkite
