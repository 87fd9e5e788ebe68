// SPDX-License-Identifier: MIT
// The signals that reach the program while it owns the terminal, and the
// restore that puts the terminal back when a signal ends it.
//
// A signal handler only sets a flag and wakes the terminal's poll; the
// terminal looks at the flags (TakeSignalEvents) each time it reads keys and
// acts there: repaints, stops, or ends the run through its own restore. Only
// when the program is past helping (a crash, or a second ending signal before
// the first was seen) does a handler restore the terminal itself, with bytes
// prepared beforehand, and let the signal end the process.
#pragma once
#include <string>

#include <termios.h>

namespace memkite {

// How the program treats each signal while the terminal is open.
enum class SignalRole {
  kUntouched,  // left as found (SIGKILL, SIGSTOP, SIGCHLD, SIGTTIN, ...)
  kEnds,       // a flag; the run ends with the terminal restored, then dies of it
  kFlag,       // SIGWINCH, SIGTSTP, SIGCONT: a flag the terminal acts on
  kFatal,      // a crash: the handler restores the terminal and passes it on
  kIgnored,    // SIGPIPE: a write to a closed pipe just fails
};

// The role of `signo`. Every signal whose default action ends the process is
// kEnds or kFatal (kIgnored for SIGPIPE); the others are kFlag or kUntouched.
SignalRole RoleOf(int signo);

// Installs the handlers and takes `tty_fd` and `modes` for the emergency
// restore, which until SetEmergencyBytes writes nothing but the modes. Writes
// one byte to `wake_fd` (non-blocking) whenever a flag is set. A kEnds signal
// other than SIGINT, SIGTERM, SIGHUP and SIGQUIT that was ignored when the
// program started stays ignored: it would not have ended the process.
// REQUIRES: not installed.
void InstallSignalHandlers(int wake_fd, int tty_fd, const struct termios& modes);

// The bytes the emergency restore writes to the terminal before the modes
// (attributes off, cursor on, the normal screen). Kept up to 512 bytes.
void SetEmergencyBytes(const std::string& bytes);

// Gives every signal back the action it had before InstallSignalHandlers and
// turns the emergency restore off. Safe to call when not installed.
void RemoveSignalHandlers();

// What arrived since the last look.
struct SignalEvents {
  int end_signal = 0;  // a kEnds signal; it stays set: every later look has it
  bool resized = false;
  bool stopped = false;    // SIGTSTP: the terminal should be given back and the process stop
  bool continued = false;  // SIGCONT
};

// True when a flag is set; costs one load.
bool SignalsArrived();

// The flags, cleared (except end_signal). Records end_signal as the pending
// signal.
SignalEvents TakeSignalEvents();

// Records `signo` as if it had arrived (the terminal hung up: SIGHUP).
void RequestEndBySignal(int signo);

// Stops the process as SIGTSTP would, with the handler back once SIGCONT has
// let it go on. The caller gives the terminal back before and takes it again
// after.
void StopProcess();

// The signal that ended the run, or 0.
int PendingSignal();

// Ends the process by the pending signal with its default action, if there is
// one; returns when there is none (or it does not end the process).
void RaisePendingSignal();

}  // namespace memkite
