// SPDX-License-Identifier: MIT
#include "platform/folders.h"

namespace memkite {

namespace {

// `under_home` must begin with a slash, since it is joined straight on: "/home/me" and
// "/.local/share" give "/home/me/.local/share/memkite".
std::string ProgramFolder(const char* xdg_value, const char* home, const char* under_home) {
  // An empty value has NUL as its first character, so it falls through to `home` just as a
  // relative one does.
  if (xdg_value != nullptr && xdg_value[0] == '/') return std::string(xdg_value) + "/memkite";
  if (home != nullptr && home[0] != '\0') return std::string(home) + under_home + "/memkite";
  return "";
}

}  // namespace

std::string DataFolder(const char* xdg_data_home, const char* home) {
  return ProgramFolder(xdg_data_home, home, "/.local/share");
}

std::string StateFolder(const char* xdg_state_home, const char* home) {
  return ProgramFolder(xdg_state_home, home, "/.local/state");
}

}  // namespace memkite
