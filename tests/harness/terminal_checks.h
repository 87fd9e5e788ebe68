// SPDX-License-Identifier: MIT
// The checks that a program handed its terminal back as it found it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/pty_session.h"

namespace memkite::e2e {

// The pty's modes as before the start, the cursor shown, the normal screen
// and normal cursor keys back. `context` names the case in failure messages.
inline void ExpectTerminalRestored(const PtySession& s, const std::string& context = "") {
  EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "") << context;
  EXPECT_TRUE(s.cursor_visible()) << context << ": cursor left hidden";
  EXPECT_FALSE(s.alt_screen()) << context << ": alternate screen left on";
  EXPECT_FALSE(s.ApplicationCursorKeys()) << context << ": keypad transmit mode left on";
}

// The notice a terminal smaller than 80x24 gets: some row names the size
// needed.
inline bool SizeNoticeShown(const PtySession& p) {
  for (int y = 1; y <= p.rows(); ++y) {
    if (p.RowText(y).find("80") != std::string::npos) return true;
  }
  return false;
}

}  // namespace memkite::e2e
