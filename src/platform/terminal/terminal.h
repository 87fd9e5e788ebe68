// SPDX-License-Identifier: MIT
// The real terminal: ncurses on /dev/tty. Draws the screen model, reads and
// decodes keys, and puts the terminal back as it found it on every way out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

class Terminal;

// The keyboard of the real terminal. Reads the tty's bytes and decodes them
// into DOS key codes (see key_decoder.h).
//
// KeyWaiting() is called once per step of long walks, so Pump() makes no
// system call of its own: it reads the coarse monotonic clock (vDSO), looks at
// the tty at most once a millisecond (in practice at each tick of that clock,
// 1-4 ms), and sends the model at most about 60 times a second while it
// changes.
// Block() sends the model, runs the idle hook and sleeps in poll() until a key,
// a resize or a signal arrives; BlockUntil() does the same but wakes at its
// deadline at the latest (the machine's monotonic clock, clock()).
//
// Both also act on what arrived meanwhile: a resize (SIGWINCH: the new size is
// taken and the screen repainted, or the size notice shown), a stop (SIGTSTP:
// the terminal is given back, the process stops, and on SIGCONT the screen is
// taken again and repainted). Both throw ExitRequest{128 + signo} once a
// signal that ends the process has arrived (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM, ...: signals.h), and ExitRequest{128 + SIGHUP} when the
// terminal has hung up.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(Terminal& terminal) : terminal_(terminal) {}
  Clock& clock() override { return clock_; }

 protected:
  void Pump() override;
  void Block() override;
  void BlockUntil(uint64_t deadline_us) override;

 private:
  Terminal& terminal_;
  SteadyClock clock_;
};

// The one owner of the terminal. How main uses it:
//
//   Screen model;
//   std::string error;
//   std::unique_ptr<Terminal> terminal = Terminal::Open(model, &error);
//   if (!terminal) { fprintf(stderr, "memkite: %s\n", error.c_str()); return 1; }
//   FdStdoutSink sink;                        // fd_stdout_sink.h
//   if (!terminal->StdoutIsTerminal()) model.SetStdoutSink(&sink);
//   terminal->SetIdleHook([&] { trace.Flush(); });
//   int status = 0;
//   try { ... run with terminal->keyboard() ... } catch (const ExitRequest& e) { status = e.status; }
//   terminal->Close(status);
//   terminal.reset();
//   Terminal::RaisePendingSignal();          // ends the process if a signal ended the run
//   return status;
//
// Open sets LC_CTYPE (the user's locale, or C.UTF-8 where that is C/POSIX/
// unset), so that curses can write UTF-8; nothing else of the locale changes.
// While the terminal is open it holds every signal that would end the process
// (signals.h: SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGXCPU, ... end the run with
// the terminal restored; a crash restores it on the way down) and SIGWINCH,
// SIGTSTP, SIGCONT, and ignores SIGPIPE; Close gives them all back. exit()
// without Close is covered by an atexit restore.
class Terminal {
 public:
  // Opens /dev/tty (standard output may be redirected; the screen stays on
  // the terminal), sets up ncurses, colours, the locale for glyphs, the key
  // decoder and the signal handlers, and paints `model` as it stands.
  // `model` must outlive the Terminal.
  // On success returns the terminal. On failure (no terminal, TERM unset or
  // unknown, a terminal that cannot place the cursor, another Terminal already
  // open) returns null and sets *error to a message for standard error
  // (main puts "memkite: " before it); the terminal is left untouched.
  static std::unique_ptr<Terminal> Open(Screen& model, std::string* error);

  // Close(0) unless Close was called already.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Sends the changed cells of the model and the cursor to the terminal now.
  // Does nothing when the model has not changed since the last send. On a
  // terminal smaller than 80x24 shows a notice instead (80x24 shows all but
  // the key bar on row 25).
  void Flush();

  // The keyboard that reads this terminal.
  Keyboard& keyboard() { return keyboard_; }

  // Called each time the program is about to sleep waiting for a key, after
  // the model was sent (main flushes its trace file here).
  void SetIdleHook(std::function<void()> hook) { idle_hook_ = std::move(hook); }

  // True when standard output is this terminal. When false, main sends the
  // model's standard-output text to fd 1 (FdStdoutSink).
  bool StdoutIsTerminal() const { return stdout_is_terminal_; }

  // True when glyphs go out as UTF-8; false: ASCII stand-ins.
  bool utf8() const { return utf8_; }

  // Restores the terminal: sends the last model, ends curses (modes, cursor
  // visibility, colours and the normal screen come back, the modes exactly as
  // found at Open), then repaints the last model onto the normal screen, from
  // the line where the program was started, down to its last non-blank row or
  // the cursor's row, whichever is lower, and leaves the cursor where the model
  // has it: the farewell (status 0) and the abort screen (status 255: the
  // message on row 2, the cursor on row 3) stay visible. Safe to call twice;
  // the later calls do nothing. Every status is treated alike. After Close the
  // keyboard reads no more keys (a wait throws ExitRequest{1}).
  void Close(int status);

  // The signal that made Pump or Block throw ExitRequest, or 0. After Close, main calls RaisePendingSignal so the
  // parent sees the process end by that signal; when that returns, main
  // returns the ExitRequest's status (128 + signo).
  static int PendingSignal();
  static void RaisePendingSignal();

 private:
  friend class TerminalKeyboard;
  struct Impl;
  Terminal(Screen& model, std::unique_ptr<Impl> impl);
  // The terminal made the open one (the one Close and the atexit restore
  // act on), with the model painted.
  static std::unique_ptr<Terminal> Publish(Screen& model, std::unique_ptr<Impl> impl, bool utf8);

  void FlushChanges();    // a frame of the changed cells, written without curses
  // The terminal's size, taken by the model too (at least 80x25), and the
  // next frame a full one.
  void TakeSize(int rows, int cols);
  void PumpInput();       // the throttled look at the tty, from Pump
  // The wait, from Block (deadline 0: none) and BlockUntil (a SteadyClock
  // time in microseconds).
  void BlockForInput(uint64_t deadline_us = 0);
  void HandleSignals();   // acts on the flags the signal handlers set

  Screen& model_;
  std::unique_ptr<Impl> impl_;
  TerminalKeyboard keyboard_;
  std::function<void()> idle_hook_;
  bool stdout_is_terminal_ = true;
  bool utf8_ = true;
  bool closed_ = false;
};

}  // namespace memkite
