// SPDX-License-Identifier: MIT
// What a signal that ends the program must not leave behind, in the modes
// that have no main loop to unwind to (the command mode, the shell): the
// temporary file of a write under way (a dump, a save, an export, a session),
// and the terminal's modes, which the shell keeps changed between its lines.
//
// While Catch() is in force, the signals that end the program (SIGTERM,
// SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, and SIGINT when it ends the mode) run a
// handler that removes every temporary file registered, puts the terminal's
// modes back, and then ends the process by the same signal, so that its
// parent sees which one (a shell: status 128+N). The handler only makes
// calls that are safe in a signal handler (unlink, tcsetattr, sigaction,
// sigprocmask, raise). The real name of a file being written is never
// touched.
#pragma once
#include <termios.h>

namespace memkite {

class SignalCleanup {
 public:
  // Installs the handler for the signals above (SIGINT too with
  // `interrupt_ends`) until the guard goes.
  explicit SignalCleanup(bool interrupt_ends);
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  // Registers a temporary file to remove should the process be ended by
  // one of those signals (whether or not a guard is in force now). Returns
  // its slot, or -1 when every slot is taken or the path is too long (the
  // file is then only not removed on a signal).
  static int AddFile(const char* path);
  // The file at `slot` (from AddFile; -1 is ignored) is no longer to remove:
  // renamed to its real name or removed already.
  static void RemoveFile(int slot);
  // The modes to put back on terminal `fd`, until ForgetTerminal.
  static void KeepTerminal(int fd, const termios& modes);
  static void ForgetTerminal();
  // What the handler does before the process ends: for tests, which end by
  // no signal.
  static void CleanUpNow();
};

}  // namespace memkite
