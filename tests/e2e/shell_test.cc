// SPDX-License-Identifier: MIT
// The command mode as a shell, end to end: the built program at a prompt in
// a pseudo-terminal, typed at as a person would.
#include <termios.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kPrompt = "memkite sim> ";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shell on the simulated console with its history in `state`.
struct Shell {
  explicit Shell(const TempDir& state, const std::string& faults = "") {
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=sim", "XDG_STATE_HOME=" + state.path(),
                "XDG_DATA_HOME=" + state.path() + "/data"};
    if (!faults.empty()) opts.env.push_back("MEMKITE_SIM_FAULTS=" + faults);
    started = s.Start(kMemkite, {"--shell"}, opts);
  }
  // Waits for `text` in what the program wrote after everything waited for
  // so far; the wait after it starts past it.
  bool Next(const std::string& text) {
    const bool found = s.WaitFor([&](const PtySession& p) {
      return p.output().find(text, seen) != std::string::npos;
    });
    if (found) seen = s.output().find(text, seen) + text.size();
    return found;
  }
  // Types a line and waits for the prompt after its output.
  bool Line(const std::string& line) {
    s.SendText(line + "\r");
    return Echoed(line) && Next(kPrompt);
  }
  // Waits for the echo of a typed line, across the line editor's wraps.
  bool Echoed(const std::string& line) { return WaitForEcho(s, line, &seen); }
  // What the program wrote between the two last waits.
  std::string Since(size_t from) const { return s.output().substr(from, seen - from); }

  PtySession s;
  bool started = false;
  size_t seen = 0;
};

// A scan on a busy card shows one line drawn over in place (what is done,
// the rate, the time left, how to stop it); Ctrl-C stops the scan, and the
// line is gone before the message and the prompt.
TEST(Shell, ASlowScanShowsItsProgressOnOneLine) {
  TempDir state;
  Shell sh(state, "busy=1000");
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("first u16\r");
  ASSERT_TRUE(sh.Next("first u16\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next("\rfirst: ")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(" of 2.0 MiB, ")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next("/s, ")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(" s left (Ctrl-C stops)\x1b[K")) << sh.s.Dump();
  sh.s.SendBytes("\x03");
  ASSERT_TRUE(sh.Next("\r\x1b[Kmemkite: interrupted: the hunt is as it was\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("quit\r");
  EXPECT_TRUE(sh.s.WaitExit().Is(0));
}

TEST(Shell, ATypoSaysWhyAndTheHuntGoesOn) {
  TempDir state;
  Shell sh(state);
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("range 80100010 80100013")) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("freeze")) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("first u32")) << sh.s.Dump();
  EXPECT_NE(sh.s.output().find("1 candidates"), std::string::npos) << sh.s.Dump();
  size_t from = sh.seen;
  ASSERT_TRUE(sh.Line("nxet unchanged")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("memkite: unknown command 'nxet' (`help` lists the commands)"),
            std::string::npos)
      << sh.Since(from);
  from = sh.seen;
  ASSERT_TRUE(sh.Line("next unchanged 5")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("memkite: unchanged takes 0 values"), std::string::npos)
      << sh.Since(from);
  from = sh.seen;
  ASSERT_TRUE(sh.Line("next unchanged")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("1 candidates"), std::string::npos) << sh.Since(from);
  from = sh.seen;
  ASSERT_TRUE(sh.Line("list")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("80100010 u32 "), std::string::npos) << sh.Since(from);
  sh.s.SendBytes("\x04");  // Ctrl-D
  const ExitStatus st = sh.s.WaitExit();
  EXPECT_TRUE(st.Is(0)) << st.ToString();
}

// Ctrl-D typed while a command still runs ends the shell at the next prompt,
// as it does typed at the prompt: the terminal is never back in line mode,
// which would keep the Ctrl-D as an end of file that reads as a NUL byte.
// Between the lines the terminal neither echoes nor waits for a whole line,
// and at the end it has its own modes back.
TEST(Shell, CtrlDTypedAheadEndsTheShellAtThePrompt) {
  TempDir state;
  Shell sh(state);
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("sleep 1500\r");
  ASSERT_TRUE(sh.Next("sleep 1500\r\n")) << sh.s.Dump();
  EXPECT_EQ(sh.s.ModesNow().c_lflag & (ICANON | ECHO), 0u);
  sh.s.SendBytes("\x04");  // Ctrl-D
  const ExitStatus st = sh.s.WaitExit();
  EXPECT_TRUE(st.Is(0)) << st.ToString() << sh.s.Dump();
  EXPECT_EQ(ModesDiff(sh.s.ModesAtStart(), sh.s.ModesNow()), "");
}

// The lines typed in one run come back with the Up key in the next, newest
// first, and stay in the history file one a line.
TEST(Shell, HistoryIsKeptAcrossRuns) {
  TempDir state;
  {
    Shell sh(state);
    ASSERT_TRUE(sh.started) << sh.s.error();
    ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
    ASSERT_TRUE(sh.Line("status")) << sh.s.Dump();
    ASSERT_TRUE(sh.Line("read 80040000 5")) << sh.s.Dump();
    sh.s.SendText("quit\r");
    EXPECT_TRUE(sh.s.WaitExit().Is(0));
  }
  EXPECT_EQ(ReadFile(state.path() + "/memkite/history"), "status\nread 80040000 5\nquit\n");
  Shell sh(state);
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendKey(Key::kUp);
  sh.s.SendKey(Key::kUp);
  ASSERT_TRUE(sh.s.WaitFor([](const PtySession& p) {
    return p.Text(1, p.cursor_y(), 28) == "memkite sim> read 80040000 5";
  })) << sh.s.Dump();
  sh.s.SendKey(Key::kEnter);
  ASSERT_TRUE(sh.Next("|HELLO|")) << sh.s.Dump();
}

TEST(Shell, TabCompletesACommandAndAType) {
  TempDir state;
  Shell sh(state);
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("fir\t");
  ASSERT_TRUE(sh.s.WaitFor([](const PtySession& p) {
    return p.Text(1, p.cursor_y(), 19) == "memkite sim> first " && p.cursor_x() == 20;
  })) << sh.s.Dump();
  sh.s.SendText("s1\t");
  ASSERT_TRUE(sh.s.WaitFor([](const PtySession& p) {
    return p.Text(1, p.cursor_y(), 23) == "memkite sim> first s16 " && p.cursor_x() == 24;
  })) << sh.s.Dump();
  sh.s.SendText("= 300\r");
  ASSERT_TRUE(sh.Next("1 candidates\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  // A candidate, from the hunt under way: @1 is the only one.
  sh.s.SendText("delete @\t");
  ASSERT_TRUE(sh.s.WaitFor([](const PtySession& p) {
    return p.Text(1, p.cursor_y(), 23) == "memkite sim> delete @1 " && p.cursor_x() == 24;
  })) << sh.s.Dump();
}

// A first scan over a slow card, stopped by Ctrl-C: the prompt comes back
// with the hunt before it as it was, and Ctrl-C at the prompt drops the
// line typed and ends nothing.
TEST(Shell, CtrlCStopsALongScanAndKeepsTheHunt) {
  TempDir state;
  Shell sh(state, "busy=20");
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("range 80100028 80100029")) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("first u16")) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("range 80000000 801fffff")) << sh.s.Dump();
  sh.s.SendText("first u8\r");
  ASSERT_TRUE(sh.Next("first u8\r\n")) << sh.s.Dump();
  sh.s.SendBytes("\x03");
  ASSERT_TRUE(sh.Next("memkite: interrupted: the hunt is as it was\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  size_t from = sh.seen;
  ASSERT_TRUE(sh.Line("list")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("80100028 u16 "), std::string::npos) << sh.Since(from);
  EXPECT_EQ(sh.Since(from).find(" u8 "), std::string::npos) << sh.Since(from);

  sh.s.SendText("first u8");
  sh.s.SendBytes("\x03");
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  from = sh.seen;
  ASSERT_TRUE(sh.Line("list")) << sh.s.Dump();
  EXPECT_NE(sh.Since(from).find("80100028 u16 "), std::string::npos) << sh.Since(from);
  sh.s.SendText("quit\r");
  EXPECT_TRUE(sh.s.WaitExit().Is(0));
}

// A long load over a slow card, stopped by Ctrl-C: the shell says where it
// stopped (the bytes before it are in RAM) and the prompt comes back.
TEST(Shell, CtrlCStopsALongLoad) {
  TempDir state;
  const std::string file = state.path() + "/big.bin";
  {
    std::ofstream f(file, std::ios::binary);
    f << std::string(1 << 20, 'x');
  }
  Shell sh(state, "busy=1000");
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("load " + file + " 80010000\r");
  ASSERT_TRUE(sh.Echoed("load " + file + " 80010000")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(" s left (Ctrl-C stops)\x1b[K")) << sh.s.Dump();
  sh.s.SendBytes("\x03");
  ASSERT_TRUE(sh.Next("\r\x1b[Kmemkite: interrupted: load cancelled at $800")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(" (the bytes before it are in RAM)\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("quit\r");
  EXPECT_TRUE(sh.s.WaitExit().Is(0));
}

// Following a value with no end: lines as the frame counter changes, until
// Ctrl-C brings the prompt back.
TEST(Shell, CtrlCEndsAWatchWithNoEnd) {
  TempDir state;
  Shell sh(state);
  ASSERT_TRUE(sh.started) << sh.s.error();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  sh.s.SendText("watch 80100010 u32 --every 20\r");
  ASSERT_TRUE(sh.Next("0\t80100010\t")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next("\t80100010\t")) << sh.s.Dump();
  sh.s.SendBytes("\x03");
  ASSERT_TRUE(sh.Next("memkite: interrupted\r\n")) << sh.s.Dump();
  ASSERT_TRUE(sh.Next(kPrompt)) << sh.s.Dump();
  ASSERT_TRUE(sh.Line("status")) << sh.s.Dump();
  sh.s.SendText("quit\r");
  EXPECT_TRUE(sh.s.WaitExit().Is(0));
}

}  // namespace
}  // namespace memkite::e2e
