// The real terminal: ncurses on /dev/tty. Draws the screen model, reads and
// decodes keys, and puts the terminal back as it found it on every way out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

class Terminal;

// The keyboard of the real terminal. Reads the tty's bytes and decodes them
// into DOS key codes (see key_decoder.h).
//
// KeyWaiting() is called once per step of long walks, so Pump() looks at the
// tty only about once a millisecond (a vDSO clock read decides) and sends the
// model to the terminal at most about 60 times a second while it changes.
// Block() sends the model, runs the idle hook and sleeps in poll() until a key,
// a resize or a signal arrives.
//
// Both throw ExitRequest{128 + signo} once SIGINT, SIGTERM, SIGHUP or SIGQUIT
// has arrived (or the terminal has hung up: 128 + SIGHUP).
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(Terminal& terminal) : terminal_(terminal) {}

 protected:
  void Pump() override;
  void Block() override;

 private:
  Terminal& terminal_;
};

class Terminal {
 public:
  // Opens /dev/tty (standard output may be redirected; the screen stays on
  // the terminal), sets up ncurses, colours, the locale for glyphs, the key
  // decoder and the signal handlers, and paints `model` as it stands.
  // `model` must outlive the Terminal.
  // On success returns the terminal. On failure (no terminal, unknown
  // terminal type, another Terminal already open) returns null and sets
  // *error to a message for standard error; the terminal is left untouched.
  static std::unique_ptr<Terminal> Open(Screen& model, std::string* error);

  // Close(0) unless Close was called already.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Sends the changed cells of the model and the cursor to the terminal now.
  // Does nothing when the model has not changed since the last send. On a
  // terminal smaller than 80x25 shows a notice instead.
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
  // visibility, colours and the normal screen come back), then repaints the
  // last model onto the normal screen, so that what the program showed last
  // (the farewell, the abort message) stays visible, and leaves the cursor
  // where the model has it, below the painted rows. Safe to call twice; the
  // later calls do nothing. `status` is the exit status about to be returned
  // (kept for the record; every status leaves the last screen).
  void Close(int status);

  // The signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that made Pump or Block
  // throw ExitRequest, or 0. After Close, main calls RaisePendingSignal so the
  // parent sees the process end by that signal; when that returns, main
  // returns the ExitRequest's status (128 + signo).
  static int PendingSignal();
  static void RaisePendingSignal();

 private:
  friend class TerminalKeyboard;
  struct Impl;
  Terminal(Screen& model, std::unique_ptr<Impl> impl);

  void PumpInput();       // the throttled look at the tty, from Pump
  void BlockForInput();   // the wait, from Block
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
