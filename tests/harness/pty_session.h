// SPDX-License-Identifier: MIT
// Runs a program in a pseudo-terminal and reads its screen through libvterm,
// so end-to-end tests see exactly what a person at an xterm would see.
//
//   PtySession s;
//   ASSERT_TRUE(s.Start(kMemkitePath, {}, {.env = {"MEMKITE_LINK=sim"}}))
//       << s.error();
//   ASSERT_TRUE(s.WaitForText(1, 2, "PSX Status: ")) << s.Dump();
//   s.SendKey(Key::kEsc);
//   ExitStatus st = s.WaitExit();
//   EXPECT_TRUE(st.Is(0)) << st.ToString();
//   EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "");
//
// Nothing here sleeps for a fixed time: every wait pumps the program's output
// until a predicate on the screen holds, with a timeout only as a bound for
// failures. The terminal program redraws only changed cells, so a predicate
// should describe the whole state a test expects, not a first sign of it.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace memkite::e2e {

// Bound for a wait that should succeed at once on a healthy run; only a
// failing run ever gets near it. Generous, since a sanitizer build on a
// loaded two-core machine can take seconds where a plain one takes
// milliseconds, and a passing run never waits it out.
constexpr std::chrono::milliseconds kDefaultTimeout{30000};

// One cell of the emulated terminal.
struct TermCell {
  char32_t ch = U' ';  // Unicode code point; a never-written cell reads ' '
  int fg = -1;         // DOS colour 0-15; -1 the terminal's default colour
  int bg = -1;         // DOS colour 0-15; -1 the terminal's default colour
  int ansi_fg = -1;    // palette index as the program chose it (0-255);
  int ansi_bg = -1;    //   -1 default, -2 a direct RGB colour
  bool bold = false;
  bool reverse = false;
};

// Maps an ANSI palette index 0-15 to the DOS colour index and back
// (DOS 1 blue is ANSI 4, DOS 4 red is ANSI 1, bright colours add 8 on both
// sides). Other values are returned as they are.
int AnsiToDos(int ansi);
int DosToAnsi(int dos);

// How a child process ended.
struct ExitStatus {
  bool exited = false;    // ended through exit(); `code` is its status
  int code = -1;
  int signal = 0;         // killed by this signal (0: not killed)
  bool timed_out = false; // did not end within the wait; it was then killed
  bool Is(int status) const { return exited && code == status; }
  std::string ToString() const;
};

// The keys of a PC keyboard that the program decodes.
enum class Key {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kEnter, kBackspace, kEsc,
};

// The bytes xterm sends for `key`. With `application_cursor` (DECCKM, set by
// a program that asks for keypad mode) the arrows, Home and End come as
// ESC O x instead of ESC [ x.
std::string KeySequence(Key key, bool application_cursor);
// A readable name ("F1", "PgUp", ...), for test messages.
const char* KeyName(Key key);

// Returns "" when the two sets of terminal modes are the same (flags, control
// characters and speeds), else a line per difference, e.g.
// "lflag: before ICANON ECHO, after -ICANON -ECHO".
std::string ModesDiff(const termios& before, const termios& after);

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  // Environment entries on top of the default one (PATH, HOME, TMPDIR and
  // sanitizer options from this process, TERM=xterm-256color, LANG and
  // LC_ALL=C.UTF-8 or, without utf8, C). "NAME=value" sets or replaces,
  // "NAME" alone removes. Nothing else is inherited (no LINES, COLUMNS,
  // ESCDELAY, TERMINFO or MEMKITE_* from the test's own environment).
  std::vector<std::string> env;
  // The locale is UTF-8 and libvterm decodes UTF-8. Without it the child
  // runs in the C locale and libvterm takes bytes as they are.
  bool utf8 = true;
  // When set, the program's standard output / error go to these files
  // (created or truncated) instead of the terminal; /dev/tty stays the pty.
  std::string stdout_file;
  std::string stderr_file;
  // The program starts with standard output closed (stdout_file unused).
  bool close_stdout = false;
  // The size the pty claims at the start, when not 0: a terminal that says
  // it is bigger than the cols x rows that libvterm shows.
  int claim_cols = 0;
  int claim_rows = 0;
  // Working directory of the program ("" keeps the test's).
  std::string cwd;
};

// A program running in a pseudo-terminal, with libvterm as its terminal.
// Coordinates are 1-based, x the column and y the row, as on the program's
// own screen. Not thread-safe; one session per test is the normal use, and
// sessions in parallel processes do not touch each other.
class PtySession {
 public:
  PtySession();
  ~PtySession();  // kills the program's process group if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts `path` with arguments `args` (argv[0] is `path`) on a new pty of
  // opts.cols x opts.rows, as session leader with the pty as its controlling
  // terminal. Records the pty's modes first (ModesAtStart).
  // On success returns true. On failure (no pty, fork failed, the program
  // could not be executed) returns false and sets error(); a program that
  // cannot be executed also ends with status 127.
  // REQUIRES: not started before.
  bool Start(const std::string& path, const std::vector<std::string>& args,
             const PtyOptions& opts = {});
  const std::string& error() const { return error_; }

  // Input. Every send first takes in the output that has arrived, so that
  // SendKey sees the cursor-key mode the program has set.
  void SendBytes(std::string_view bytes);
  void SendText(std::string_view utf8) { SendBytes(utf8); }
  void SendKey(Key key);
  // Sends a signal to the program (not through the terminal).
  void Signal(int sig);

  // Takes in the output that arrives within `timeout` (zero: only what is
  // there now). Returns true when any byte arrived.
  bool Pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // Pumps output until `pred` holds. Returns true as soon as it does; false
  // when `timeout` passes first, or when the program has ended and its last
  // output did not make it hold (returns at once then, no waiting out the
  // timeout).
  bool WaitFor(const std::function<bool(const PtySession&)>& pred,
               std::chrono::milliseconds timeout = kDefaultTimeout);
  // WaitFor the characters from column x of row y to read `utf8`.
  bool WaitForText(int x, int y, std::string_view utf8,
                   std::chrono::milliseconds timeout = kDefaultTimeout);
  // WaitFor `utf8` to appear anywhere on the screen (within one row).
  bool WaitForContains(std::string_view utf8,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

  // Waits for the program to end, pumping its output meanwhile, and returns
  // how it ended. After `timeout` it kills the process group and returns
  // with timed_out set. Repeated calls return the same status.
  ExitStatus WaitExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  bool running() const { return pid_ > 0 && !reaped_; }

  // The screen as the terminal shows it now (after the last Pump).
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // REQUIRES: 1 <= x <= cols(), 1 <= y <= rows().
  TermCell Cell(int x, int y) const;
  // `len` cells from column x of row y as UTF-8 (cut at the right edge).
  std::string Text(int x, int y, int len) const;
  // The whole row as UTF-8, all columns, trailing blanks included.
  std::string RowText(int y) const;
  // Cursor position (1-based) and whether the program shows it.
  int cursor_x() const;
  int cursor_y() const;
  bool cursor_visible() const { return cursor_visible_; }
  // True while the program has the alternate screen switched on.
  bool alt_screen() const { return alt_screen_; }
  // True when the program has switched the cursor keys to application mode.
  bool ApplicationCursorKeys() const;
  // Every row with its number, the cursor and the run state, for failure
  // messages: ASSERT_TRUE(s.WaitFor(...)) << s.Dump();
  std::string Dump() const;
  // The colours of every row as DOS indices in hex, one digit a cell
  // ('.' the default colour, '?' anything else), a line of foregrounds and
  // one of backgrounds: " 1 fg 0000...\n   bg 7777...\n".
  std::string ColourDump() const;

  // Everything the program wrote to the terminal so far, and its length.
  const std::string& output() const { return output_; }
  uint64_t bytes_received() const { return output_.size(); }

  // Resizes the terminal: libvterm first, then the pty (the kernel sends
  // SIGWINCH to the program's foreground process group).
  void Resize(int cols, int rows);
  // Sets only the size the pty claims (the kernel sends SIGWINCH); libvterm
  // stays as it is.
  void ClaimSize(int cols, int rows);

  // The pty's terminal modes just before the program started, and now (the
  // pty stays open after the program ended, so this reads what it left).
  const termios& ModesAtStart() const { return modes_at_start_; }
  termios ModesNow() const;

  pid_t pid() const { return pid_; }

 private:
  void Feed(const char* bytes, size_t len);
  void Reap(bool block);
  bool ReadAvailable();
  void WriteAll(std::string_view bytes);
  void FlushReplies();
  friend struct VtermHooks;  // libvterm's callbacks

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int cols_ = 80;
  int rows_ = 25;
  int master_ = -1;
  int slave_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  termios modes_at_start_{};
  std::string output_;
  std::string error_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  // libvterm's replies to the program's queries (cursor position, device
  // attributes), on their way to the program as a real terminal sends them.
  std::string replies_;
  // While set, libvterm's output is collected here instead: used to ask it
  // which cursor-key mode the program has set.
  mutable std::string* capture_ = nullptr;
};

// The result of a program run without a terminal.
struct CapturedRun {
  ExitStatus status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `path` with `args` with no controlling terminal at all (a new session,
// standard input from /dev/null, so opening /dev/tty fails), standard output
// and error collected. `env` as PtyOptions::env (with TERM and a UTF-8
// locale). Kills it after `timeout` (status.timed_out).
CapturedRun RunWithoutTerminal(const std::string& path,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {},
                               std::chrono::milliseconds timeout = kDefaultTimeout);

// A fresh directory under TMPDIR (or /tmp), removed with everything in it
// when this object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // "" when creation failed

 private:
  std::string path_;
};

// Compiles into `dir` a copy of the xterm-256color entry without REP
// (libvterm 0.1.4 mishandles a REP that ends in the last column, and ncurses
// uses REP outside UTF-8 locales). Run the program with TERMINFO=dir.
// On success returns true; on failure false with *error set (tic's message).
bool MakeTerminfoWithoutRep(const std::string& dir, std::string* error);

// Where the echo of a typed `line` and its line end ("\r\n") finish in
// `output`, looking from `from`; std::string::npos while they are not there.
// A line editor writes " \b" where the line reaches the terminal's last
// column (its wrap), so those pairs are no part of the match.
size_t EchoEnd(const std::string& output, size_t from, const std::string& line);
// Waits (WaitFor) for that echo in `s`'s output from *seen; when it comes,
// *seen moves past it, for the next wait.
bool WaitForEcho(PtySession& s, const std::string& line, size_t* seen);

}  // namespace memkite::e2e
