// SPDX-License-Identifier: MIT
// The link's reports on the screen: a late answer and a wrong one at the
// start of row 1, ESC while the card is busy ends the program with the abort
// message on row 2 and status 255.
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

// The link's messages, written through the standard output path.
inline constexpr const char kTimeoutMessage[] = "*** Timeout! [ESC] to quit! ***     \n";
inline constexpr const char kAbortMessage[] = "*** ABORTED! ***\n";
// printf format: the expected answer, then the answer received.
inline constexpr const char kMismatchFormat[] = "*** Error! ($%02x) - ($%02x) ***     \n";

class ScreenLinkObserver : public LinkObserver {
 public:
  ScreenLinkObserver(Screen& screen, Keyboard& keyboard) : screen_(screen), keyboard_(keyboard) {}

  void Timeout() override;
  void Mismatch(uchar expected, uchar received) override;
  // Only ESC is taken: every other key the user types while the card is busy
  // stays waiting for the program, so continuous diff does not eat keys.
  bool CancelNow(uint64_t polls, bool held) override;
  // The abort message at column 1 of row 2, then status 255 (ExitRequest).
  void Cancel() override;

  // For a wait outside the link (an emulator's answer inside its bridge): ESC
  // waiting ends the program as in a link wait.
  void CheckForEscape();

 private:
  Screen& screen_;
  Keyboard& keyboard_;
};

}  // namespace memkite
