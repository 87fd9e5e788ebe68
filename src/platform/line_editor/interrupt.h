// SPDX-License-Identifier: MIT
// Ctrl-C in the shell: while an InterruptCatcher lives, SIGINT stops the work
// under way instead of the program. The handler only sets a flag, and is
// installed without SA_RESTART, so that a read or a sleep under way returns
// at once (EINTR) and its caller looks at the flag.
#pragma once
#include <csignal>

namespace memkite {

class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // Whether Ctrl-C came since the last Take.
  static bool Pending();
  // Pending(), and clears it.
  static bool Take();
  // The same for a change of the terminal's size (SIGWINCH).
  static bool TakeResize();
  // As the handler does: for tests, which send no signals.
  static void Raise();

 private:
  struct sigaction old_int_ {};
  struct sigaction old_winch_ {};
};

}  // namespace memkite
