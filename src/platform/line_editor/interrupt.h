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
  static bool ResizePending();
  static bool TakeResize();
  // Waits until `fd` can be read, at most `ms` milliseconds (-1: no end),
  // with no gap in which a Ctrl-C or a resize can come unseen: the signals
  // are held while the flags are looked at and let in only by the wait
  // itself. Returns 1 when `fd` is ready, 0 at the end of the time, -1 with
  // errno EINTR when a Ctrl-C or a resize came (before or during the wait),
  // -1 with another errno when the wait failed.
  static int WaitReadable(int fd, int ms);
  // As the handler does: for tests, which send no signals.
  static void Raise();

 private:
  struct sigaction old_int_ {};
  struct sigaction old_winch_ {};
};

}  // namespace memkite
