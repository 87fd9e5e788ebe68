// SPDX-License-Identifier: MIT
#include "platform/folders.h"

#include <gtest/gtest.h>

namespace memkite {
namespace {

TEST(Folders, TheXdgValueWhenAbsoluteElseUnderHome) {
  struct Case {
    // Passed as the XDG value to both functions, so an absolute one gives equal `data` and `state`
    // paths; only the fallback under `home` tells the two folders apart.
    const char* xdg;
    // An empty home counts as unknown, like null: the result is "" and not "/.local/share/memkite"
    // at the root.
    const char* home;
    const char* data;
    const char* state;
  } const cases[] = {
      {"/x/data", "/home/me", "/x/data/memkite", "/x/data/memkite"},
      {nullptr, "/home/me", "/home/me/.local/share/memkite", "/home/me/.local/state/memkite"},
      {"relative", "/home/me", "/home/me/.local/share/memkite", "/home/me/.local/state/memkite"},
      {"", "/home/me", "/home/me/.local/share/memkite", "/home/me/.local/state/memkite"},
      {"relative", "", "", ""},
      {nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataFolder(c.xdg, c.home), c.data) << (c.xdg ? c.xdg : "(null)");
    EXPECT_EQ(StateFolder(c.xdg, c.home), c.state) << (c.xdg ? c.xdg : "(null)");
  }
}

}  // namespace
}  // namespace memkite
