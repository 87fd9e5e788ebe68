// SPDX-License-Identifier: MIT
#include "view/link_messages.h"

#include "platform/exit.h"

namespace memkite {

void ScreenLinkObserver::Timeout() {
  screen_.gotoxy(1, 1);
  screen_.StdoutWrite(kTimeoutMessage);
}

void ScreenLinkObserver::Mismatch(uchar expected, uchar received) {
  screen_.gotoxy(1, 1);
  screen_.StdoutPrintf(kMismatchFormat, expected, received);
}

bool ScreenLinkObserver::CancelNow(uint64_t /*polls*/, bool held) {
  // The key test comes first, held or not: on the terminal it is also where
  // the screen goes out and signals are answered during a long wait.
  if (!keyboard_.KeyWaiting() || !keyboard_.EscapeWaiting()) return false;
  return !held;
}

void ScreenLinkObserver::Cancel() {
  keyboard_.TakeEscape();
  screen_.gotoxy(1, 2);
  screen_.StdoutWrite(kAbortMessage);
  ExitProgram(255);
}

void ScreenLinkObserver::CheckForEscape() {
  if (CancelNow(0, false)) Cancel();
}

}  // namespace memkite
