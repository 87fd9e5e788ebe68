// SPDX-License-Identifier: MIT
// MEMKITE against a hostile start: a trace that fills up or would never end,
// FIFOs where files were expected, standard output closed or full, and a
// terminal that claims an absurd size. The built program in a pseudo-terminal
// (or with no terminal at all, where the failure comes before the screen).
//
// Every run sets MEMKITE_LINK: these tests may run as root, and the default
// link would then reach for the real card's I/O ports.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pty_session.h"
#include "harness/terminal_checks.h"

namespace memkite::e2e {
namespace {

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kKeyBar =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";
constexpr std::chrono::milliseconds kRefusedAtOnce{5000};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FrameShown(const PtySession& s) {
  return s.Text(1, 3, 1) == "\u250c" && s.Text(80, 24, 1) == "\u2518" &&
         s.Text(1, 25, 79) == kKeyBar;
}

PtyOptions LinkOptions(const std::string& link, std::vector<std::string> env = {}) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=" + link};
  opts.env.insert(opts.env.end(), env.begin(), env.end());
  return opts;
}

// True when every line of `text` is a port trace line ("out 0310 69",
// "in 0312 00").
bool OnlyTraceLines(const std::string& text, std::string* bad) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned port = 0, value = 0;
    char dir[4] = {};
    int used = 0;
    const bool ok = std::sscanf(line.c_str(), "%3s %4x %2x%n", dir, &port, &value, &used) == 3 &&
                    used == static_cast<int>(line.size()) &&
                    (std::string(dir) == "out" || std::string(dir) == "in");
    if (!ok) {
      *bad = line;
      return false;
    }
  }
  return true;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// ---- The trace --------------------------------------------------------------

// Continuous diff traces about 150 MB a second; at the limit the trace ends
// with a line that says so, and the program goes on refreshing.
TEST(Trace, StopsAtItsLimitWithALastLineAndTheProgramGoesOn) {
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string trace = dir.path() + "/trace";
  PtyOptions opts = LinkOptions("sim", {"MEMKITE_TRACE=" + trace, "MEMKITE_TRACE_MAX=64K"});
  opts.stderr_file = dir.path() + "/err";
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {"-c"}, opts)) << s.error();
  const std::string last = "# trace stopped: MEMKITE_TRACE_MAX (65536 bytes) reached\n";
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    return FrameShown(p) && ReadFile(trace).find(last) != std::string::npos;
  })) << s.Dump();
  // The demo's counter at 0x80100010 keeps changing on screen: the refresh
  // goes on after the trace stopped.
  const std::string counter = s.Text(14, 5, 11);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) { return p.Text(14, 5, 11) != counter; })) << s.Dump();
  s.SendKey(Key::kEsc);
  const ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << s.Dump();
  const std::string text = ReadFile(trace);
  ASSERT_GE(text.size(), last.size());
  EXPECT_LE(text.size(), 65536 + last.size());
  EXPECT_GT(text.size(), 65536 - 12 + last.size()) << "the limit was not used up";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  std::string bad;
  EXPECT_TRUE(OnlyTraceLines(text.substr(0, text.size() - last.size()), &bad)) << bad;
  const std::string err = ReadFile(opts.stderr_file);
  EXPECT_EQ(Count(err, "reached MEMKITE_TRACE_MAX (65536 bytes)"), 1u) << err;
  ExpectTerminalRestored(s, "trace limit");
}

// A trace on a full disk: the program runs as usual, says once at the end
// that the trace is incomplete, and keeps its exit status.
TEST(Trace, AFailedWriteIsReportedOnceAtTheEndWithTheStatusKept) {
  struct Case {
    const char* name;
    std::string faults;
    int status;
  };
  const Case cases[] = {
      {"ESC in the main loop", "", 0},
      {"ESC in a link wait", "never_ready", 255},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> env = {"MEMKITE_TRACE=/dev/full"};
    if (!c.faults.empty()) env.push_back("MEMKITE_SIM_FAULTS=" + c.faults);
    PtyOptions opts = LinkOptions("sim", env);
    opts.stderr_file = dir.path() + "/err";
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << c.name << ": " << s.error();
    if (c.faults.empty()) {
      ASSERT_TRUE(s.WaitFor(FrameShown)) << c.name << "\n" << s.Dump();
      for (int i = 0; i < 20; ++i) s.SendKey(Key::kDown);  // more trace than a buffer
      ASSERT_TRUE(s.WaitForText(3, 4, "$80100140: ")) << c.name << "\n" << s.Dump();
    } else {
      ASSERT_TRUE(s.WaitForContains("Timeout!")) << c.name << "\n" << s.Dump();
    }
    s.SendKey(Key::kEsc);
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(c.status)) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    const std::string err = ReadFile(opts.stderr_file);
    EXPECT_EQ(Count(err, "memkite: MEMKITE_TRACE: writing /dev/full failed (No space left on device)"), 1u)
        << c.name << ": " << err;
    ExpectTerminalRestored(s, c.name);
  }
}

// The command mode has no screen; its trace is reported the same way, once,
// on standard error at the end, and the status stays the commands' own.
TEST(Trace, TheCommandModeReportsAFailedOrStoppedTraceToo) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string report;
  };
  const Case cases[] = {
      {"a trace on a full disk", {"MEMKITE_TRACE=/dev/full"},
       "memkite: MEMKITE_TRACE: writing /dev/full failed (No space left on device)"},
      {"a trace at its limit", {"MEMKITE_TRACE=" + dir.path() + "/trace", "MEMKITE_TRACE_MAX=1K"},
       "reached MEMKITE_TRACE_MAX (1024 bytes); the trace stopped there."},
  };
  const std::string commands = dir.path() + "/commands";
  std::ofstream(commands) << "read 80100000 0x100\n";
  for (const Case& c : cases) {
    PtyOptions opts = LinkOptions("sim", c.env);
    opts.stdout_file = dir.path() + "/out";
    opts.stderr_file = dir.path() + "/err";
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {"--batch", commands}, opts)) << c.name << ": " << s.error();
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(0)) << c.name << ": " << st.ToString();
    EXPECT_NE(ReadFile(opts.stdout_file).find("80100000"), std::string::npos) << c.name;
    const std::string err = ReadFile(opts.stderr_file);
    EXPECT_EQ(Count(err, c.report), 1u) << c.name << ": " << err;
  }
}

// ---- Memory that runs out ----------------------------------------------------

// Under an address-space limit anywhere from "cannot even load" to "plenty",
// the program loads and runs, or ends with a message and status 1, or the
// loader refuses it (127); it never dies of an uncaught allocation failure,
// whichever allocation fails, in the command mode and in the screen mode.
TEST(OutOfMemory, ALimitAnywhereEndsWithAMessageNeverACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than these limits give";
#else
  TempDir dir;
  const std::string commands = dir.path() + "/commands";
  std::ofstream(commands) << "read 80100000 0x10\n";
  for (const bool batch : {true, false}) {
    for (int kib = 4000; kib <= 40000; kib += 500) {
      const std::string what = std::string(batch ? "command mode" : "screen mode") + " at " +
                               std::to_string(kib) + " KiB";
      PtyOptions opts = LinkOptions("sim");
      opts.stdout_file = dir.path() + "/out";
      opts.stderr_file = dir.path() + "/err";
      PtySession s;
      const std::string script = "ulimit -v " + std::to_string(kib) +
                                 (batch ? "; exec \"$0\" --batch \"$1\"" : "; exec \"$0\"");
      ASSERT_TRUE(s.Start("/bin/sh", {"-c", script, kMemkite, commands}, opts)) << what;
      // Short of memory the locale may not load: the frame is then drawn in
      // ASCII, the key bar stays the same.
      if (!batch && s.WaitForText(1, 25, kKeyBar)) s.SendKey(Key::kEsc);
      const ExitStatus st = s.WaitExit();
      const std::string err = ReadFile(opts.stderr_file);
      EXPECT_TRUE(st.Is(0) || st.Is(127) || (st.Is(1) && err.rfind("memkite: ", 0) == 0))
          << what << ": " << st.ToString() << "\n" << err;
      if (st.Is(1)) {
        EXPECT_NE(err.find("memkite: out of memory"), std::string::npos) << what << ": " << err;
      }
      ExpectTerminalRestored(s, what);
    }
  }
#endif
}

// ---- Settings and files refused before the screen opens ---------------------

// What would block (a FIFO nobody reads or writes) or makes no sense is
// refused at once with a message, status 2, the screen never opened.
TEST(StartUp, FifosAndBadSettingsAreRefusedAtOnce) {
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* mention;
  };
  const Case cases[] = {
      {"trace on a FIFO nobody reads", {"MEMKITE_LINK=sim", "MEMKITE_TRACE=" + fifo}, "a FIFO that nothing reads"},
      {"trace on a directory", {"MEMKITE_LINK=sim", "MEMKITE_TRACE=" + dir.path()}, "Is a directory"},
      {"RAM image a FIFO nobody writes", {"MEMKITE_LINK=sim:" + fifo}, "is not a regular file"},
      {"RAM image a directory", {"MEMKITE_LINK=sim:" + dir.path()}, "is not a regular file"},
      {"sim: with no file", {"MEMKITE_LINK=sim:"}, "names no RAM image"},
      {"trace limit not a size", {"MEMKITE_LINK=sim", "MEMKITE_TRACE_MAX=lots"}, "MEMKITE_TRACE_MAX=lots is not a size"},
      {"trace limit with a bad suffix", {"MEMKITE_LINK=sim", "MEMKITE_TRACE_MAX=10T"}, "is not a size"},
  };
  for (const Case& c : cases) {
    const CapturedRun run = RunWithoutTerminal(kMemkite, {}, c.env, kRefusedAtOnce);
    EXPECT_FALSE(run.status.timed_out) << c.name << ": it waited";
    EXPECT_TRUE(run.status.Is(2)) << c.name << ": " << run.status.ToString() << "\n" << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

// A FIFO that something reads is a fine trace (a shell's >(gzip >t.gz)).
TEST(StartUp, ATraceOnAFifoWithAReaderWorks) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  auto drain = [&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  };
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, LinkOptions("sim", {"MEMKITE_TRACE=" + fifo}))) << s.error();
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    drain();
    return FrameShown(p) && got.find("in 0310 ") != std::string::npos;
  })) << s.Dump();
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
    drain();
    return !p.running();
  })) << s.Dump();
  EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
  drain();
  close(reader);
  std::string bad;
  EXPECT_TRUE(OnlyTraceLines(got, &bad)) << bad;
}

// ---- Standard output --------------------------------------------------------

// Started with standard output closed, the program must not let the trace
// file take its place: the trace holds port lines only, no farewell.
TEST(StandardOutput, ClosedAtTheStartItNeverBecomesTheTrace) {
  TempDir dir;
  const std::string trace = dir.path() + "/trace";
  PtyOptions opts = LinkOptions("sim", {"MEMKITE_TRACE=" + trace});
  opts.close_stdout = true;
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
  ASSERT_TRUE(s.WaitFor(FrameShown)) << s.Dump();
  s.SendKey(Key::kF1);
  s.SendKey(Key::kEsc);
  const ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << s.Dump();
  const std::string text = ReadFile(trace);
  EXPECT_EQ(text.find("Thanx"), std::string::npos) << "the farewell went into the trace";
  std::string bad;
  EXPECT_TRUE(OnlyTraceLines(text, &bad)) << bad;
  ExpectTerminalRestored(s, "standard output closed");
}

// Standard output on a full disk: the usage page or the farewell that could
// not be written is reported on standard error, and the status says failure
// (an abort keeps its 255).
TEST(StandardOutput, AWriteThatFailsIsReportedWithStatus1) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string faults;
    int status;
    const char* mention;
  };
  const Case cases[] = {
      {"usage page", {"-h"}, "", 1, "cannot write the usage page to standard output: No space left on device"},
      {"farewell", {}, "", 1, "cannot write the link messages and the farewell to standard output: No space"},
      {"abort message", {}, "never_ready", 255, "cannot write the link messages to standard output: No space"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> env;
    if (!c.faults.empty()) env.push_back("MEMKITE_SIM_FAULTS=" + c.faults);
    PtyOptions opts = LinkOptions("sim", env);
    opts.stdout_file = "/dev/full";
    opts.stderr_file = dir.path() + "/err";
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, c.args, opts)) << c.name << ": " << s.error();
    if (c.args.empty()) {
      // With a card that never gets ready the frame shows during the first
      // wait, and ESC there writes the abort message to the full disk.
      ASSERT_TRUE(s.WaitFor(FrameShown)) << c.name << "\n" << s.Dump();
      s.SendKey(Key::kEsc);
    }
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(c.status)) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    const std::string err = ReadFile(opts.stderr_file);
    EXPECT_NE(err.find(c.mention), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(Count(err, "memkite: cannot write"), 1u) << c.name << ": " << err;
  }
}

// ---- Lists from elsewhere ------------------------------------------------------

// A cheat list from the net names a cheat with terminal escapes (a title
// change, a clear screen): the command mode and the cheat screen show them
// written out, and no byte of them reaches the terminal.
TEST(HostileLists, AnEscapeLadenNameNeverDrivesTheTerminal) {
  TempDir dir;
  ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/memkite'").c_str()), 0);
  const std::string list = dir.path() + "/memkite/sim.cheats";
  std::ofstream(list, std::ios::binary) << "[\x1b]0;pwned\x07\x1b[2J evil]\n80100028 012C\n";
  const std::string commands = dir.path() + "/commands";
  std::ofstream(commands) << "cheats " << list << "\ncheat-list\ncheat \"\x1b]0;pwned\x07\x1b[2J evil\" on\n";
  {
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {"--batch", commands}, LinkOptions("sim"))) << s.error();
    EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find('\x07'), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("\"\\e]0;pwned\\x07\\e[2J evil\" off"), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("cheat \"\\e]0;pwned\\x07\\e[2J evil\" on"), std::string::npos) << s.output();
  }
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, LinkOptions("sim", {"XDG_DATA_HOME=" + dir.path()}))) << s.error();
  ASSERT_TRUE(s.WaitForText(2, 2, "PSX Status: ")) << s.Dump();
  s.SendText("c");
  ASSERT_TRUE(s.WaitForContains("Cheats: 1, 0 on")) << s.Dump();  // back from the last run
  s.SendText("o");
  s.SendKey(Key::kEnter);
  ASSERT_TRUE(s.WaitForContains("loaded 1 (sectioned)")) << s.Dump();
  EXPECT_TRUE(s.WaitForContains("\\e]0;pwned\\x07\\e[2J evil")) << s.Dump();
  s.SendText(" ");
  EXPECT_TRUE(s.WaitForContains("\\e]0;pwned\\x07\\e[2J evil on")) << s.Dump();
  // The program's own sequences all start with ESC [ or ESC ( and so on;
  // the list's would follow an ESC at once.
  for (const char* planted : {"\x1b]0;pwned", "\x07", "\x1b[2J evil"}) {
    EXPECT_EQ(s.output().find(planted), std::string::npos) << planted;
  }
  s.SendKey(Key::kEsc);
  s.SendKey(Key::kEsc);
  ASSERT_TRUE(s.WaitForContains("Quit MEMKITE? That would lose:")) << s.Dump();
  s.SendText("q");
  EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
}

// 8 MiB of lines that are no cheat: a report of the first 20 and a count,
// in a memory bound of a few times the file (the report once took 313 MB
// of output and 408 MB of memory).
TEST(HostileLists, AHugeBrokenListGivesABoundedReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than this bound gives";
#else
  TempDir dir;
  const std::string list = dir.path() + "/x.cheats";
  {
    std::ofstream out(list, std::ios::binary);
    const std::string block(1 << 20, 'x');
    std::string lines;
    for (size_t i = 0; i < block.size(); i += 2) lines += "x\n";
    for (int i = 0; i < 8; ++i) out << lines;
  }
  const std::string commands = dir.path() + "/commands";
  std::ofstream(commands) << "cheats " << list << "\nimport " << list << "\n";
  PtyOptions opts = LinkOptions("sim");
  opts.stdout_file = dir.path() + "/out";
  opts.stderr_file = dir.path() + "/err";
  PtySession s;
  // 48 MiB of address space: the program, its libraries and six times the file.
  ASSERT_TRUE(s.Start("/bin/sh", {"-c", "ulimit -v 49152; exec \"$0\" --batch \"$1\"", kMemkite, commands},
                      opts)) << s.error();
  const ExitStatus st = s.WaitExit();
  const std::string out = ReadFile(opts.stdout_file);
  EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << ReadFile(opts.stderr_file);
  EXPECT_LT(out.size(), 4096u) << out.substr(0, 4096);
  // 20 lines and a count from each command.
  EXPECT_EQ(Count(out, "has no code lines"), 40u) << out;
  EXPECT_EQ(Count(out, "skip " + list + " line 1: "), 2u) << out;
  EXPECT_EQ(Count(out, "skip " + list + " and 4194284 more\n"), 2u) << out;
  EXPECT_NE(out.find("cheats 0 plain\n"), std::string::npos) << out;
  EXPECT_NE(out.find("import 0\n"), std::string::npos) << out;
#endif
}

// ---- Signals during a write ------------------------------------------------------

// The temporary files of writes under way in `dir` (".memkite-XXXXXXXX"),
// with the bytes written so far.
std::vector<std::pair<std::string, off_t>> Temporaries(const std::string& dir) {
  std::vector<std::pair<std::string, off_t>> found;
  const std::string listing = dir + "/";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      struct stat st {};
      if (n.rfind(".memkite-", 0) == 0 && stat((listing + n).c_str(), &st) == 0) {
        found.emplace_back(n, st.st_size);
      }
    }
    closedir(d);
  }
  return found;
}

// A signal that ends the command mode or the shell in the middle of a dump
// takes the dump's temporary file with it, leaves the target as it was, and
// ends the program by that signal (a shell then says 128+N); the shell puts
// the terminal's modes back. A slow card keeps the dump under way.
TEST(SignalsDuringAWrite, TheTemporaryFileGoesAndTheTargetStays) {
  struct Case {
    bool shell;
    int signal;
  };
  const Case cases[] = {
      {false, SIGTERM}, {false, SIGHUP}, {false, SIGPIPE}, {false, SIGUSR1}, {false, SIGALRM},
      {false, SIGINT},  {true, SIGTERM},  {true, SIGHUP},  {true, SIGUSR1},  {true, SIGALRM},
      {true, SIGPIPE},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.shell ? "shell, " : "command mode, ") + strsignal(c.signal);
    TempDir dir;
    const std::string target = dir.path() + "/ram.bin";
    std::ofstream(target) << "the old dump\n";
    const std::string dump = "dump 80000000 0x200000 " + target + " --force";
    const std::string commands = dir.path() + "/commands";
    std::ofstream(commands) << dump << "\n";
    PtyOptions opts = LinkOptions("sim", {"MEMKITE_SIM_FAULTS=busy=200", "XDG_STATE_HOME=" + dir.path()});
    if (!c.shell) opts.stdout_file = dir.path() + "/out";
    PtySession s;
    ASSERT_TRUE(c.shell ? s.Start(kMemkite, {"--shell"}, opts)
                        : s.Start(kMemkite, {"--batch", commands}, opts))
        << what << ": " << s.error();
    if (c.shell) {
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.output().find("memkite sim> ") != std::string::npos; }))
          << what << "\n" << s.Dump();
      s.SendText(dump + "\r");
    }
    // Under way: the temporary file has taken some of the dump.
    // (Polled: the command mode's output goes to a file, so none comes.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto under_way = [&] {
      const auto t = Temporaries(dir.path());
      return t.size() == 1 && t[0].second > 0;
    };
    while (!under_way() && s.running() && std::chrono::steady_clock::now() < deadline) {
      s.Pump(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(under_way()) << what << "\n" << s.Dump();
    s.Signal(c.signal);
    const ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, c.signal) << what << ": " << st.ToString();
    EXPECT_TRUE(Temporaries(dir.path()).empty()) << what << ": " << Temporaries(dir.path())[0].first;
    EXPECT_EQ(ReadFile(target), "the old dump\n") << what;
    if (c.shell) ExpectTerminalRestored(s, what);
  }
}

// ---- A terminal that claims an absurd size ----------------------------------

// The peak resident memory of process `pid` in KiB (VmHWM), or -1.
long PeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A terminal that says it is 9999x9999, at the start or after a resize, must
// not cost the program more than a normal run does (curses would keep
// gigabytes of cells for it). The program takes at most 500x200 of it, so
// libvterm is that big, for the frame to show as drawn.
TEST(HugeTerminal, MemoryStaysBoundedWhateverSizeTheTerminalClaims) {
  constexpr long kBoundKiB = 256 * 1024;
  struct Case {
    const char* name;
    bool at_start;
  };
  for (const Case& c : {Case{"claimed at the start", true}, Case{"claimed by a resize", false}}) {
    PtyOptions opts = LinkOptions("sim");
    opts.cols = 500;
    opts.rows = 200;
    opts.claim_cols = c.at_start ? 9999 : 80;
    opts.claim_rows = c.at_start ? 9999 : 25;
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << c.name << ": " << s.error();
    ASSERT_TRUE(s.WaitFor(FrameShown)) << c.name << "\n" << s.Dump();
    if (!c.at_start) {
      s.ClaimSize(9999, 9999);
      s.SendKey(Key::kDown);  // answered only after the resize was taken
      ASSERT_TRUE(s.WaitForText(3, 4, "$80100010: ")) << c.name << "\n" << s.Dump();
    }
    const long peak = PeakKiB(s.pid());
    ASSERT_GT(peak, 0) << c.name;
    EXPECT_LT(peak, kBoundKiB) << c.name << ": peak " << peak / 1024 << " MiB";
    s.SendKey(Key::kEsc);
    EXPECT_TRUE(s.WaitExit().Is(0)) << c.name << "\n" << s.Dump();
  }
}

}  // namespace
}  // namespace memkite::e2e
