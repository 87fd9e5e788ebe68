// SPDX-License-Identifier: MIT
// The harness itself, tried on /bin/sh: what a program prints must come out
// as cells, keys must reach it as xterm sends them, and its end and the
// terminal modes it leaves must be seen as they are.
#include "harness/pty_session.h"

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace memkite::e2e {
namespace {

using std::chrono::milliseconds;

// A file that can't be opened gives "", the same as an empty one, so a missing result shows up as
// a failed comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell script in a fresh session.
bool StartSh(PtySession& s, const std::string& script, PtyOptions opts = {}) {
  // With -c the shell's exit status is that of the script's last command unless it calls exit,
  // which is what the tests check through WaitExit.
  return s.Start("/bin/sh", {"-c", script}, opts);
}

// A typed line's echo, as a line editor writes it: whole, or with its wrap
// (" \b") where the line reaches the terminal's last column.
TEST(PtySessionEcho, ATypedLineIsFoundAcrossTheLineEditorsWraps) {
  struct Case {
    const char* name;
    std::string output;
    size_t from;
    size_t end;  // npos: not found
  } const cases[] = {
      {"whole", "> status\r\nstatus 1\r\n", 0, 10},
      {"the last column filled", "> status \b\r\nok", 0, 12},
      {"wrapped inside", "> sta \btus\r\n", 0, 12},
      {"wrapped twice", "> s \bta \btus\r\n", 0, 14},
      {"no line end yet", "> status", 0, std::string::npos},
      {"before `from`", "> status\r\n", 5, std::string::npos},
      {"another line", "> state\r\n", 0, std::string::npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EchoEnd(c.output, c.from, "status"), c.end) << c.name;
  }
}

TEST(PtySessionScreen, CellsCarryGlyphColoursAndPlace) {
  struct Case {
    const char* name;
    // Pasted between single quotes and used as the format itself, so it may hold neither a quote
    // nor a stray %. The doubled backslash leaves \033 in the script for printf to turn into ESC.
    const char* printf_format;  // given to the shell's printf
    int x, y;
    char32_t ch;
    int fg, bg;  // DOS colours, -1 default
  };
  const Case cases[] = {
      {"default colours", "A", 1, 1, U'A', -1, -1},
      {"ANSI blue on red is DOS 1 on 4", "\\033[34;41mB", 1, 1, U'B', 1, 4},
      {"ANSI red on blue is DOS 4 on 1", "\\033[31;44mC", 1, 1, U'C', 4, 1},
      {"ANSI yellow on cyan is DOS brown 6 on 3", "\\033[33;46mD", 1, 1, U'D', 6, 3},
      {"bright SGR 93 is DOS yellow 14", "\\033[93;45mE", 1, 1, U'E', 14, 5},
      {"256-colour index 12 is DOS light blue 9", "\\033[38;5;12;48;5;7mF", 1, 1, U'F', 9, 7},
      {"UTF-8 full block", "\\342\\226\\210", 1, 1, U'\u2588', -1, -1},
      {"box drawing after text", "ab\\342\\225\\224", 3, 1, U'\u2554', -1, -1},
      {"cursor placement", "\\033[5;10HX", 10, 5, U'X', -1, -1},
      {"last cell of the screen", "\\033[25;80HZ", 80, 25, U'Z', -1, -1},
  };
  // A new session for each case keeps colours and cursor position from leaking into the next one.
  // For "\033[34;41mB" the palette indices are 4 on 1, which Cell must give as DOS 1 on 4.
  for (const Case& c : cases) {
    PtySession s;
    ASSERT_TRUE(StartSh(s, std::string("printf '") + c.printf_format + "'")) << c.name << ": " << s.error();
    // WaitExit takes in the output while it waits, so the screen is final when the cell is read
    // and no separate wait for text is needed.
    ASSERT_TRUE(s.WaitExit().Is(0)) << c.name;
    TermCell cell = s.Cell(c.x, c.y);
    EXPECT_EQ(cell.ch, c.ch) << c.name << "\n" << s.Dump();
    EXPECT_EQ(cell.fg, c.fg) << c.name;
    EXPECT_EQ(cell.bg, c.bg) << c.name;
  }
}

TEST(PtySessionScreen, ColourMappingIsAnInvolution) {
  // DOS and ANSI swap blue/red and cyan/brown; all 16 go back and forth.
  const int dos_of_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The mapping swaps bits 0 and 2 and keeps the bright bit: ANSI 3 becomes 6, and ANSI 12 (8+4)
  // becomes 9 (8+1). Going back from the table's value also catches two indices that map to the
  // same colour.
  for (int ansi = 0; ansi < 16; ++ansi) {
    EXPECT_EQ(AnsiToDos(ansi), dos_of_ansi[ansi]) << "ANSI " << ansi;
    EXPECT_EQ(DosToAnsi(dos_of_ansi[ansi]), ansi) << "ANSI " << ansi;
  }
}

TEST(PtySessionScreen, CursorVisibilityAndAlternateScreen) {
  PtySession s;
  // The closing read holds the program, so its modes are examined while it is still running. The
  // cursor sequence gives the row first: 3;7 is y 3, x 7.
  ASSERT_TRUE(StartSh(s, "printf '\\033[?1049h\\033[?25l\\033[3;7H'; read x")) << s.error();
  // All four conditions are tested together because the sequences may arrive in separate reads,
  // and a check on one of them could pass before the others take effect.
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
    return p.alt_screen() && !p.cursor_visible() && p.cursor_x() == 7 && p.cursor_y() == 3;
  })) << s.Dump();
  // The terminal is still in its line mode here, where a carriage return is turned into a newline
  // and completes the read.
  s.SendText("\r");
  ASSERT_TRUE(s.WaitExit().Is(0));
}

TEST(PtySessionScreen, RowTextAndDumpShowTheWholeRow) {
  PtySession s;
  ASSERT_TRUE(StartSh(s, "printf '\\033[2;3Hhi \\342\\224\\200'")) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  std::string row = s.RowText(2);
  // Two blanks, "hi " and the line glyph fill 6 columns, leaving 74 of 80. The count is in cells:
  // the glyph takes three bytes, so the string is 82 bytes long.
  EXPECT_EQ(row, "  hi \u2500" + std::string(74, ' '));
  EXPECT_EQ(s.Text(3, 2, 4), "hi \u2500");
  // The newline right after the glyph shows that Dump drops trailing blanks, unlike RowText.
  EXPECT_NE(s.Dump().find(" 2|  hi \u2500\n"), std::string::npos) << s.Dump();
}

TEST(PtySessionScreen, ColourDumpShowsEveryCell) {
  PtySession s;
  ASSERT_TRUE(StartSh(s, "printf '\\033[34;41mA\\033[0mB\\033[93mC'")) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  const std::string dump = s.ColourDump();
  // A line is a 6-character label, 80 digits and a newline, so the first row takes 2 * 87
  // characters. A is DOS 1 on 4, B is back to the defaults after the reset, and C is bright yellow
  // 14, hence "e", on the default background.
  EXPECT_EQ(dump.substr(0, 2 * (6 + 80 + 1)),
            " 1 fg 1.e" + std::string(77, '.') + "\n   bg 4.." + std::string(77, '.') + "\n")
      << dump;
}

TEST(PtySessionScreen, OutputIsCountedByteForByte) {
  PtySession s;
  // No newline is printed, since the terminal driver would send it as CR LF and change the count.
  // The escape sequence is 4 bytes, which with "hello" makes 9.
  ASSERT_TRUE(StartSh(s, "printf 'hello\\033[1m'")) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  EXPECT_EQ(s.output(), "hello\x1b[1m");
  EXPECT_EQ(s.bytes_received(), 9u);
}

TEST(PtySessionScreen, RepliesToTerminalQueriesReachTheProgram) {
  TempDir dir;
  const std::string got = dir.path() + "/got";
  PtySession s;
  // The shell asks for the cursor position as a full-screen program may.
  ASSERT_TRUE(StartSh(s, "stty raw -echo; printf '\\033[3;5H\\033[6n'; head -c 6 > " + got)) << s.error();
  // The reply ESC [ 3 ; 5 R is exactly the 6 bytes head waits for, and it is delivered while
  // WaitExit pumps. Without it head would block and this wait would time out. Raw mode matters
  // too, as the reply has no newline to complete a line.
  ASSERT_TRUE(s.WaitExit().Is(0)) << s.Dump();
  EXPECT_EQ(ReadFile(got), "\x1b[3;5R");
}

// Every key as xterm sends it, in both cursor-key modes: the program in
// keypad mode (DECCKM set, as ncurses asks for) gets ESC O for the arrows,
// Home and End.
TEST(PtySessionKeys, KeysArriveAsXtermSendsThem) {
  struct Case {
    Key key;
    const char* normal;
    const char* application;
  };
  const Case cases[] = {
      {Key::kF1, "\x1bOP", "\x1bOP"},       {Key::kF2, "\x1bOQ", "\x1bOQ"},
      {Key::kF3, "\x1bOR", "\x1bOR"},       {Key::kF4, "\x1bOS", "\x1bOS"},
      {Key::kF5, "\x1b[15~", "\x1b[15~"},   {Key::kF6, "\x1b[17~", "\x1b[17~"},
      {Key::kF7, "\x1b[18~", "\x1b[18~"},   {Key::kF8, "\x1b[19~", "\x1b[19~"},
      {Key::kF9, "\x1b[20~", "\x1b[20~"},   {Key::kF10, "\x1b[21~", "\x1b[21~"},
      {Key::kF11, "\x1b[23~", "\x1b[23~"},  {Key::kF12, "\x1b[24~", "\x1b[24~"},
      {Key::kUp, "\x1b[A", "\x1bOA"},       {Key::kDown, "\x1b[B", "\x1bOB"},
      {Key::kRight, "\x1b[C", "\x1bOC"},    {Key::kLeft, "\x1b[D", "\x1bOD"},
      {Key::kHome, "\x1b[H", "\x1bOH"},     {Key::kEnd, "\x1b[F", "\x1bOF"},
      {Key::kPgUp, "\x1b[5~", "\x1b[5~"},   {Key::kPgDn, "\x1b[6~", "\x1b[6~"},
      {Key::kIns, "\x1b[2~", "\x1b[2~"},    {Key::kDel, "\x1b[3~", "\x1b[3~"},
      {Key::kEnter, "\r", "\r"},            {Key::kBackspace, "\x7f", "\x7f"},
      {Key::kEsc, "\x1b", "\x1b"},
  };
  for (bool application : {false, true}) {
    std::string expected;
    // The joined string sets how many bytes head reads, 89 in either mode. If a key sent too few
    // bytes, head would go on waiting and WaitExit would report the timeout.
    for (const Case& c : cases) expected += application ? c.application : c.normal;
    TempDir dir;
    const std::string got = dir.path() + "/got";
    PtySession s;
    // "ready" only after raw mode is on, so no byte is translated or echoed.
    std::string script = std::string("stty raw -echo; ") + (application ? "printf '\\033[?1h'; " : "") +
                         "echo ready; head -c " + std::to_string(expected.size()) + " > " + got;
    ASSERT_TRUE(StartSh(s, script)) << s.error();
    // The script switches the cursor-key mode before it prints "ready", so once the word is on the
    // screen libvterm has seen the switch and SendKey picks the right form.
    ASSERT_TRUE(s.WaitForText(1, 1, "ready")) << s.Dump();
    EXPECT_EQ(s.ApplicationCursorKeys(), application);
    for (const Case& c : cases) s.SendKey(c.key);
    ASSERT_TRUE(s.WaitExit().Is(0)) << (application ? "application" : "normal") << " mode\n" << s.Dump();
    const std::string received = ReadFile(got);
    // The offset advances by the expected lengths, so a sequence of the wrong length also shifts
    // the keys after it. The first failure reported is the one to look at.
    size_t at = 0;
    for (const Case& c : cases) {
      const std::string want = application ? c.application : c.normal;
      EXPECT_EQ(received.substr(at, want.size()), want)
          << KeyName(c.key) << (application ? " in application mode" : " in normal mode");
      at += want.size();
    }
    EXPECT_EQ(received.size(), expected.size());
  }
}

TEST(PtySessionKeys, TextGoesThroughAsItIs) {
  TempDir dir;
  const std::string got = dir.path() + "/got";
  PtySession s;
  ASSERT_TRUE(StartSh(s, "stty raw -echo; echo ready; head -c 8 > " + got)) << s.error();
  ASSERT_TRUE(s.WaitForText(1, 1, "ready")) << s.Dump();
  // Five ASCII characters, two bytes for the accented letter and one control byte make the 8 that
  // head reads. Raw mode lets the control byte through as data.
  s.SendText("aZ 0~\u00e9\x01");
  ASSERT_TRUE(s.WaitExit().Is(0));
  EXPECT_EQ(ReadFile(got), "aZ 0~\u00e9\x01");
}

TEST(PtySessionExit, StatusOfEachWayOut) {
  struct Case {
    const char* name;
    const char* script;
    bool exited;
    int code;
    int signal;
  };
  // Code and signal exclude each other: a killed program keeps code -1, and one that exits keeps
  // signal 0. $$ is the shell's own process id, so the shell itself dies of the signal.
  const Case cases[] = {
      {"status 0", "exit 0", true, 0, 0},
      {"status 3", "exit 3", true, 3, 0},
      {"status 255", "exit 255", true, 255, 0},
      {"SIGTERM", "kill -TERM $$", false, -1, SIGTERM},
      {"SIGHUP", "kill -HUP $$", false, -1, SIGHUP},
  };
  for (const Case& c : cases) {
    PtySession s;
    ASSERT_TRUE(StartSh(s, c.script)) << c.name << ": " << s.error();
    ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.exited, c.exited) << c.name << ": " << st.ToString();
    EXPECT_EQ(st.code, c.code) << c.name << ": " << st.ToString();
    EXPECT_EQ(st.signal, c.signal) << c.name << ": " << st.ToString();
    EXPECT_FALSE(st.timed_out) << c.name;
    EXPECT_FALSE(s.running()) << c.name;
  }
}

TEST(PtySessionExit, MissingProgramIsReported) {
  PtySession s;
  EXPECT_FALSE(s.Start("/nonexistent/program", {}));
  EXPECT_NE(s.error().find("No such file"), std::string::npos) << s.error();
  // Start has failed, but a child was created and ended, so its status can still be collected.
  EXPECT_TRUE(s.WaitExit().Is(127));
}

TEST(PtySessionExit, SignalReachesTheProgram) {
  PtySession s;
  // The shell runs a trap only after the current foreground command ends, so the short sleeps
  // bound the delay. The trap is set before "ready" is printed; a signal sent earlier would kill
  // the shell instead.
  ASSERT_TRUE(StartSh(s, "trap 'echo got-term; exit 7' TERM; echo ready; while :; do sleep 0.1; done"))
      << s.error();
  ASSERT_TRUE(s.WaitForText(1, 1, "ready")) << s.Dump();
  s.Signal(SIGTERM);
  EXPECT_TRUE(s.WaitExit().Is(7)) << s.Dump();
  EXPECT_EQ(s.Text(1, 2, 8), "got-term");
}

TEST(PtySessionExit, HungProgramIsKilledAtTheTimeout) {
  PtySession s;
  ASSERT_TRUE(s.Start("/bin/sleep", {"60"})) << s.error();
  ExitStatus st = s.WaitExit(milliseconds(200));
  EXPECT_TRUE(st.timed_out);
  EXPECT_EQ(st.signal, SIGKILL) << st.ToString();
}

TEST(PtySessionWait, WaitForSeesTheLastOutputOfAnEndedProgram) {
  PtySession s;
  ASSERT_TRUE(StartSh(s, "printf abc")) << s.error();
  // The program may already have ended when this wait begins; the output it left must still be
  // read and matched.
  EXPECT_TRUE(s.WaitForText(1, 1, "abc")) << s.Dump();
  // Ended, and the screen cannot change any more: false without waiting.
  EXPECT_FALSE(s.WaitForText(1, 1, "xyz", std::chrono::hours(1)));
  EXPECT_FALSE(s.running());
}

TEST(PtySessionWait, WaitForMatchesTheWholeStateNotAFirstSign) {
  PtySession s;
  // The row fills in three steps; only the last one satisfies the predicate.
  ASSERT_TRUE(StartSh(s, "printf 'one'; read a; printf ' two'; read b; printf ' three'; read c")) << s.error();
  ASSERT_TRUE(s.WaitForText(1, 1, "one")) << s.Dump();
  // Each read holds the script until it gets an Enter. The Enter is also echoed and moves the
  // cursor to the next row, so the following words are looked for anywhere on the screen.
  s.SendText("\r");
  ASSERT_TRUE(s.WaitForContains("two")) << s.Dump();
  s.SendText("\r");
  ASSERT_TRUE(s.WaitForContains("three")) << s.Dump();
  s.SendText("\r");
  EXPECT_TRUE(s.WaitExit().Is(0));
}

TEST(PtySessionModes, ChangedAndRestoredModesAreTold) {
  struct Case {
    const char* name;
    const char* script;
    bool restored;
  };
  // stty changes the pty through standard input, and the modes are compared after the shell has
  // gone. The VMIN case leaves the flags alone, so only a comparison of the control characters can
  // find it.
  const Case cases[] = {
      {"left raw", "stty raw -echo", false},
      {"raw, then put back", "s=$(stty -g); stty raw -echo; stty \"$s\"", true},
      {"only VMIN changed", "stty min 5", false},
  };
  for (const Case& c : cases) {
    PtySession s;
    ASSERT_TRUE(StartSh(s, c.script)) << c.name << ": " << s.error();
    ASSERT_TRUE(s.WaitExit().Is(0)) << c.name;
    std::string diff = ModesDiff(s.ModesAtStart(), s.ModesNow());
    EXPECT_EQ(diff.empty(), c.restored) << c.name << ":\n" << diff;
  }
  // What a difference reads like.
  PtySession s;
  ASSERT_TRUE(StartSh(s, "stty -icanon -echo")) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "lflag: before ICANON ECHO, after -ICANON -ECHO\n");
}

TEST(PtySessionResize, ProgramSeesTheNewSizeAndSigwinch) {
  PtySession s;
  ASSERT_TRUE(StartSh(s, "trap 'stty size' WINCH; stty size; while :; do sleep 0.05; done")) << s.error();
  // stty size prints rows before columns, while Resize takes columns first. Seeing this line also
  // means the trap is in place, so the SIGWINCH from the resize can't be missed.
  ASSERT_TRUE(s.WaitForText(1, 1, "25 80")) << s.Dump();
  s.Resize(100, 30);
  EXPECT_EQ(s.cols(), 100);
  EXPECT_EQ(s.rows(), 30);
  ASSERT_TRUE(s.WaitForText(1, 2, "30 100")) << s.Dump();
  // The row holds only ASCII, so bytes equal columns: "30 100" and 94 blanks.
  EXPECT_EQ(s.RowText(2).size(), 100u);
}

TEST(PtySessionEnvironment, FixedBaseWithTheTestsEntries) {
  setenv("LINES", "99", 1);  // a test's own shell must not leak into the program
  PtySession s;
  PtyOptions opts;
  // One entry sets a variable and the bare name removes one. ${LANG-none} gives "none" only for an
  // unset variable, so an empty LANG would not pass.
  opts.env = {"FOO=bar", "LANG"};
  ASSERT_TRUE(StartSh(s, "echo \"$TERM|$LC_ALL|${LANG-none}|${LINES-none}|$FOO\"", opts)) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  unsetenv("LINES");
  EXPECT_EQ(s.Text(1, 1, 36), "xterm-256color|C.UTF-8|none|none|bar");
}

TEST(PtySessionRedirect, StandardOutputToAFileWhileDevTtyStaysThePty) {
  TempDir dir;
  PtyOptions opts;
  opts.stdout_file = dir.path() + "/out";
  PtySession s;
  ASSERT_TRUE(StartSh(s, "echo to-file; echo to-tty > /dev/tty", opts)) << s.error();
  ASSERT_TRUE(s.WaitExit().Is(0));
  EXPECT_EQ(ReadFile(opts.stdout_file), "to-file\n");
  // Reading 8 cells takes in two blanks after "to-tty". Had the first echo reached the terminal,
  // this row would read "to-file".
  EXPECT_EQ(s.Text(1, 1, 8), "to-tty  ");
}

TEST(RunWithoutTerminal, NoTerminalAtAll) {
  // The attempt to open /dev/tty sits in a subshell because a failed redirection on exec can end
  // the shell that runs it. The shell's own message is discarded, leaving just the marker on
  // standard error.
  CapturedRun run = RunWithoutTerminal(
      "/bin/sh", {"-c", "test -t 0 || echo no-tty; (exec 3</dev/tty) 2>/dev/null || echo no-dev-tty >&2; exit 4"});
  EXPECT_TRUE(run.status.Is(4)) << run.status.ToString();
  EXPECT_EQ(run.out, "no-tty\n");
  EXPECT_EQ(run.err, "no-dev-tty\n");
}

TEST(RunWithoutTerminal, HungProgramIsKilled) {
  CapturedRun run = RunWithoutTerminal("/bin/sleep", {"60"}, {}, milliseconds(200));
  EXPECT_TRUE(run.status.timed_out);
  EXPECT_EQ(run.status.signal, SIGKILL);
}

TEST(Terminfo, CopyWithoutRep) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeTerminfoWithoutRep(dir.path(), &error)) << error;
  CapturedRun ours = RunWithoutTerminal("infocmp", {"-1", "xterm-256color"}, {"TERMINFO=" + dir.path()});
  // The system's entry is the control: it must have rep, or its absence from the copy would prove
  // nothing. With -1 infocmp prints one capability a line after a tab, so the searches match whole
  // names.
  CapturedRun system = RunWithoutTerminal("infocmp", {"-1", "xterm-256color"});
  ASSERT_TRUE(ours.status.Is(0)) << ours.err;
  ASSERT_TRUE(system.status.Is(0)) << system.err;
  EXPECT_NE(system.out.find("\trep="), std::string::npos);
  EXPECT_EQ(ours.out.find("\trep="), std::string::npos);
  // Capabilities that should survive are checked as well, so an empty or cut-down entry doesn't
  // pass.
  EXPECT_NE(ours.out.find("\tcup="), std::string::npos);
  EXPECT_NE(ours.out.find("\tsetaf="), std::string::npos);
}

}  // namespace
}  // namespace memkite::e2e
