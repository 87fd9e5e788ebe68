// SPDX-License-Identifier: MIT
// MEMKITE under link faults and terminal events, end to end: the built
// program in a pseudo-terminal, its link the simulated console with fault
// settings (MEMKITE_SIM_FAULTS), its port traffic traced (MEMKITE_TRACE).
//
// Every run sets MEMKITE_LINK: these tests may run as root, and the default
// link would then reach for the real card's I/O ports.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pty_session.h"
#include "harness/terminal_checks.h"

namespace memkite::e2e {
namespace {

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kKeyBar =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";
constexpr const char* kTimeout = "*** Timeout! [ESC] to quit! ***     ";
constexpr const char* kAborted = "*** ABORTED! ***";
constexpr uint32_t kFirstPage = 0x80100000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Mismatch(int expected, int got) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "*** Error! ($%02x) - ($%02x) ***     ", expected, got);
  return buf;
}

// The RAM image the simulated console loads: a pattern that differs from
// byte to byte and from page to page, so a shifted or stale page shows.
uint8_t ImageByte(uint32_t offset) { return static_cast<uint8_t>(offset * 13u + (offset >> 8) + 7u); }

std::string WriteImage(const TempDir& dir) {
  const std::string path = dir.path() + "/ram.bin";
  std::string bytes(0x100400, '\0');
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(ImageByte(i));
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The hex of one view row as the program shows it: 16 bytes "xx ".
std::string HexRow(uint32_t adr) {
  std::string out;
  for (uint32_t i = 0; i < 16; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", ImageByte((adr & 0x1FFFFF) + i));
    out += b;
  }
  return out;
}

// The page at `adr` of the RAM image, labels and bytes, all 20 rows.
bool ImagePageAt(const PtySession& s, uint32_t adr) {
  for (uint32_t r = 0; r < 20; ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "$%08x: ", adr + 16 * r);
    const int y = 4 + static_cast<int>(r);
    if (s.Text(3, y, 11) != label || s.Text(14, y, 48) != HexRow(adr + 16 * r)) return false;
  }
  return true;
}

// The frame's fixed parts: box corners and key bar. (Not the status line: a
// link message during a status command leaves the cursor at column 1 of
// row 2, where the status text then goes.)
bool FrameShown(const PtySession& s) {
  return s.Text(1, 3, 1) == "\u250c" && s.Text(80, 24, 1) == "\u2518" &&
         s.Text(1, 25, 79) == kKeyBar;
}

// Row 1 untouched by link messages: the title bar from its first column.
bool TitleBarRow(const std::string& row) {
  return row.rfind("---", 0) == 0 && row.find("MEMKITE") != std::string::npos;
}
bool TitleBarWhole(const PtySession& s) { return TitleBarRow(s.RowText(1)); }

// The bytes the program wrote to the card's data register, from the trace.
std::vector<uint8_t> WrittenBytes(const std::string& trace) {
  std::vector<uint8_t> out;
  std::istringstream in(trace);
  std::string dir, port;
  unsigned value = 0;
  while (in >> dir >> port >> std::hex >> value >> std::dec) {
    if (dir == "out" && port == "0310") out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

PtyOptions LinkOptions(const std::string& link, std::vector<std::string> env = {}) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=" + link};
  opts.env.insert(opts.env.end(), env.begin(), env.end());
  return opts;
}


// ---- Link faults ----------------------------------------------------------

// What one run did: its bytes on the link and its row 1 after the keys.
struct FaultRun {
  std::vector<uint8_t> written;
  std::string row1;
  bool ok = false;
};

// Starts on the RAM image with `faults`, types `keys`, then Down, checks
// that the next page shows right, and leaves with ESC (status 0).
FaultRun RunWithFaults(const TempDir& dir, const std::string& image, const std::string& faults,
                       const std::vector<Key>& keys, const std::string& name) {
  FaultRun run;
  static int runs = 0;
  const std::string trace = dir.path() + "/trace-" + std::to_string(++runs);
  PtySession s;
  std::vector<std::string> env = {"MEMKITE_TRACE=" + trace};
  if (!faults.empty()) env.push_back("MEMKITE_SIM_FAULTS=" + faults);
  if (!s.Start(kMemkite, {}, LinkOptions("sim:" + image, env))) {
    ADD_FAILURE() << name << ": " << s.error();
    return run;
  }
  if (!s.WaitFor([](const PtySession& p) { return FrameShown(p) && ImagePageAt(p, kFirstPage); })) {
    ADD_FAILURE() << name << ": no first page\n" << s.Dump();
    return run;
  }
  for (Key k : keys) s.SendKey(k);
  s.SendKey(Key::kDown);
  // The program goes on working after the fault: the next page, read afresh.
  if (!s.WaitFor([](const PtySession& p) { return FrameShown(p) && ImagePageAt(p, kFirstPage + 16); })) {
    ADD_FAILURE() << name << ": Down did not show the next page\n" << s.Dump();
    return run;
  }
  run.row1 = s.RowText(1);
  s.SendKey(Key::kEsc);
  const ExitStatus st = s.WaitExit();
  if (!st.Is(0)) {
    ADD_FAILURE() << name << ": " << st.ToString() << "\n" << s.Dump();
    return run;
  }
  ExpectTerminalRestored(s, name);
  run.written = WrittenBytes(ReadFile(trace));
  run.ok = true;
  return run;
}

// Indices of the bytes the program writes to the card, counted from 0, for a
// start on the default options: the status command (0-9), the first page
// read (10-358) and its resume command (359-364); the command of the first
// key after that begins at 365.
TEST(LinkFaults, WrongAnswerAtAnExchangeOfEachCommand) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // typed after the first page
    int at;                 // the write whose answer is spoiled (to FF)
    int expected;           // the answer the protocol gives there
  };
  const Case cases[] = {
      {"status: preamble", {}, 2, 0x64},
      {"status: command code", {}, 4, 0x00},
      {"page read: preamble", {}, 13, 0x6F},
      {"page read: sync check", {}, 15, 0x12},
      {"page read: address", {}, 19, 0x01},
      {"page read: length", {}, 26, 0x04},
      {"page read: closing trailer", {}, 357, 0x4B},
      {"resume after the page read", {}, 363, 0x00},
      {"write (F3): command code", {Key::kF3}, 369, 0x00},
      {"write (F3): the exchange before the data", {Key::kF3}, 378, 0x00},
      {"write (F3): data byte 200", {Key::kF3}, 579, 0xC8},
      {"write (F3): data byte 319", {Key::kF3}, 698, 0x3F},
      {"resume after the write", {Key::kF3}, 704, 0x00},
      {"reset (F7): its address", {Key::kF7}, 373, 0x04},
      {"status of F5", {Key::kF5}, 369, 0x00},
  };
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string image = WriteImage(dir);
  // What the program sends for each key sequence on a healthy link.
  std::vector<std::vector<Key>> seen;
  std::vector<std::vector<uint8_t>> healthy;
  std::string title;
  for (const Case& c : cases) {
    size_t i = 0;
    while (i < seen.size() && seen[i] != c.keys) ++i;
    if (i == seen.size()) {
      FaultRun base = RunWithFaults(dir, image, "", c.keys, std::string(c.name) + " (healthy)");
      ASSERT_TRUE(base.ok) << c.name;
      EXPECT_TRUE(TitleBarRow(base.row1)) << c.name << ": " << base.row1;
      title = base.row1;
      ASSERT_GT(base.written.size(), static_cast<size_t>(c.at)) << c.name;
      seen.push_back(c.keys);
      healthy.push_back(base.written);
    }
    const std::string faults = "wrong_at=" + std::to_string(c.at);
    FaultRun run = RunWithFaults(dir, image, faults, c.keys, c.name);
    if (!run.ok) continue;
    // The mismatch message at column 1 of row 1, the title bar after it.
    EXPECT_EQ(run.row1.substr(0, 33), Mismatch(c.expected, 0xFF)) << c.name << ": " << run.row1;
    EXPECT_EQ(run.row1.substr(33), title.substr(33)) << c.name << ": " << run.row1;
    // The command ran on to its closing byte and every later command was
    // sent as on a healthy link: a wrong answer changes nothing the program
    // sends.
    EXPECT_EQ(run.written, healthy[i]) << c.name;
  }
}

// A card that is late with every answer: the timeout message comes at the
// 30001st busy poll of an exchange, the answer is taken when it comes, and
// the program works on. (Every exchange waits that long, so one run only.)
TEST(LinkFaults, LateAnswersShowTheTimeoutAndTheProgramWorksOn) {
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string image = WriteImage(dir);
  FaultRun run = RunWithFaults(dir, image, "busy=30001", {}, "busy=30001");
  if (run.ok) {
    EXPECT_EQ(run.row1.substr(0, 36), kTimeout) << run.row1;
  }
}

// A card that never becomes ready: the wait goes on through other keys, the
// function and cursor keys among them (whose sequences start with an ESC
// byte), and ends only on ESC itself.
TEST(LinkFaults, NeverReadyWaitsThroughOtherKeysUntilEsc) {
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, LinkOptions("sim", {"MEMKITE_SIM_FAULTS=never_ready"}))) << s.error();
  ASSERT_TRUE(s.WaitForText(1, 1, kTimeout)) << s.Dump();
  s.SendText("x");
  s.SendKey(Key::kF1);
  s.SendKey(Key::kUp);
  s.SendKey(Key::kPgDn);
  // Nothing on the screen tells that the keys were taken; the program must
  // simply still be there a while later (WaitFor returns early if it ends).
  s.WaitFor([](const PtySession&) { return false; }, std::chrono::milliseconds(500));
  ASSERT_TRUE(s.running()) << "a key other than ESC ended the wait\n" << s.Dump();
  EXPECT_EQ(s.Text(1, 1, 36), kTimeout) << s.Dump();
  s.SendKey(Key::kEsc);
  const ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString() << "\n" << s.Dump();
  EXPECT_EQ(s.Text(1, 2, 16), kAborted) << s.Dump();
  EXPECT_EQ(s.Text(1, 25, 79), kKeyBar) << "the screen was cleared\n" << s.Dump();
  ExpectTerminalRestored(s, "never ready");
}

// ---- Standard output redirected -------------------------------------------

// The link messages go to standard output, which is a file here; the screen
// stays on the terminal and shows none of them.
TEST(RedirectedOutput, LinkMessagesGoToTheFileAndTheScreenStaysOnTheTerminal) {
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string image = WriteImage(dir);
  {
    PtyOptions opts = LinkOptions("sim:" + image, {"MEMKITE_SIM_FAULTS=wrong_at=2"});
    opts.stdout_file = dir.path() + "/out-mismatch";
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return FrameShown(p) && ImagePageAt(p, kFirstPage) && TitleBarWhole(p);
    })) << s.Dump();
    s.SendKey(Key::kDown);
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return ImagePageAt(p, kFirstPage + 16); })) << s.Dump();
    EXPECT_TRUE(TitleBarWhole(s)) << "a link message reached the screen\n" << s.Dump();
    s.SendKey(Key::kEsc);
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << s.Dump();
    const std::string out = ReadFile(opts.stdout_file);
    EXPECT_EQ(out, Mismatch(0x64, 0xFF) + "\n" + "\n\nThanx for using MEMKITE !\n\n");
    ExpectTerminalRestored(s, "mismatch, redirected");
  }
  {
    PtyOptions opts = LinkOptions("sim", {"MEMKITE_SIM_FAULTS=never_ready"});
    opts.stdout_file = dir.path() + "/out-abort";
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, opts)) << s.error();
    // The timeout message is in the file once the program has polled long
    // enough; the screen shows the frame only.
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      return p.Text(1, 25, 79) == kKeyBar && ReadFile(opts.stdout_file).find("Timeout") != std::string::npos;
    })) << s.Dump();
    EXPECT_TRUE(TitleBarWhole(s)) << s.Dump();
    s.SendKey(Key::kEsc);
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(255)) << st.ToString() << "\n" << s.Dump();
    const std::string out = ReadFile(opts.stdout_file);
    const std::string timeout_line = std::string(kTimeout) + "\n";
    ASSERT_GE(out.size(), timeout_line.size()) << out;
    EXPECT_EQ(out.substr(0, timeout_line.size()), timeout_line);
    const std::string abort_line = std::string(kAborted) + "\n";
    ASSERT_GE(out.size(), abort_line.size()) << out;
    EXPECT_EQ(out.substr(out.size() - abort_line.size()), abort_line) << out;
    // Only whole timeout lines before the abort message.
    const std::string before = out.substr(0, out.size() - abort_line.size());
    EXPECT_EQ(before.size() % timeout_line.size(), 0u) << before;
    EXPECT_EQ(s.Text(1, 2, 16).find("ABORTED"), std::string::npos) << s.Dump();
    ExpectTerminalRestored(s, "abort, redirected");
  }
}

// ---- Signals ----------------------------------------------------------------

// Each exit signal, in each kind of place the program can be when it comes:
// polling a card that never gets ready, refreshing continuously, waiting in a
// field, in the hex editor, in a search walk. The program dies of the signal
// with the terminal as it was before the start, whichever signal it is.
TEST(Signals, EndTheProgramAnywhereWithTheTerminalRestored) {
  struct Case {
    const char* name;
    int sig;
    std::vector<std::string> args;
    std::string faults;
    std::vector<Key> keys;
    std::string text;       // typed after the keys
    std::string wait_text;  // on screen once the place is reached
  };
  const Case cases[] = {
      {"link wait, SIGTERM", SIGTERM, {}, "never_ready", {}, "", "Timeout!"},
      {"link wait, SIGINT", SIGINT, {}, "never_ready", {}, "", "Timeout!"},
      {"link wait, SIGHUP", SIGHUP, {}, "never_ready", {}, "", "Timeout!"},
      {"continuous diff, SIGINT", SIGINT, {"-c"}, "", {}, "", "(cont. diff)"},
      {"continuous diff, SIGHUP", SIGHUP, {"-c"}, "", {}, "", "(cont. diff)"},
      {"address field, SIGHUP", SIGHUP, {}, "", {Key::kF4}, "", "Enter new adress:"},
      {"hex editor, SIGTERM", SIGTERM, {}, "", {Key::kF8}, "", "$80100000"},
      {"search walk, SIGINT", SIGINT, {}, "", {Key::kF9, Key::kEnter, Key::kEnter}, "tzzzzq\r",
       "Current search adress"},
      {"search walk, SIGTERM", SIGTERM, {}, "", {Key::kF9, Key::kEnter, Key::kEnter}, "tzzzzq\r",
       "Current search adress"},
      // Signals the program has no use for but that end a process all the same.
      {"link wait, SIGUSR1", SIGUSR1, {}, "never_ready", {}, "", "Timeout!"},
      {"continuous diff, SIGXCPU", SIGXCPU, {"-c"}, "", {}, "", "(cont. diff)"},
      {"address field, SIGALRM", SIGALRM, {}, "", {Key::kF4}, "", "Enter new adress:"},
      {"hex editor, SIGXFSZ", SIGXFSZ, {}, "", {Key::kF8}, "", "$80100000"},
      {"search walk, SIGVTALRM", SIGVTALRM, {}, "", {Key::kF9, Key::kEnter, Key::kEnter}, "tzzzzq\r",
       "Current search adress"},
      {"main loop, SIGUSR2", SIGUSR2, {}, "", {}, "", "PSX Status"},
      {"main loop, SIGPROF", SIGPROF, {}, "", {}, "", "PSX Status"},
      {"main loop, a real-time signal", SIGRTMIN + 3, {}, "", {}, "", "PSX Status"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env;
    if (!c.faults.empty()) env.push_back("MEMKITE_SIM_FAULTS=" + c.faults);
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, c.args, LinkOptions("sim", env))) << c.name << ": " << s.error();
    if (c.faults.empty()) {
      ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p); })) << c.name << "\n" << s.Dump();
    }
    for (Key k : c.keys) s.SendKey(k);
    if (!c.text.empty()) s.SendText(c.text);
    ASSERT_TRUE(s.WaitForContains(c.wait_text)) << c.name << "\n" << s.Dump();
    s.Signal(c.sig);
    const ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, c.sig) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    ExpectTerminalRestored(s, c.name);
  }
}

// ---- Repainting -----------------------------------------------------------

// A terminal made too small and then big enough again, or a stop and a
// continue, brings back exactly the screen that was there, a dialog on it
// included, and the program goes on from where it was.
TEST(Repaint, ResizeAndStopBringBackTheScreenWithTheDialog) {
  struct Case {
    const char* name;
    int cols, rows;  // 0: a stop and a continue instead of a resize
  };
  const Case cases[] = {
      {"one column short", 79, 25},
      {"one row short", 80, 24},
      {"much smaller", 40, 10},
      {"bigger, then back", 100, 30},
      {"SIGTSTP and SIGCONT", 0, 0},
  };
  TempDir dir;
  ASSERT_NE(dir.path(), "");
  const std::string image = WriteImage(dir);
  for (const Case& c : cases) {
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, LinkOptions("sim:" + image))) << c.name << ": " << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p) && ImagePageAt(p, kFirstPage); }))
        << c.name << "\n" << s.Dump();
    s.SendKey(Key::kF4);
    auto dialog = [](const PtySession& p) {
      return p.Text(25, 10, 1) == "\u250c" && p.Text(54, 13, 1) == "\u2518" &&
             p.Text(32, 11, 17) == "Enter new adress:" && p.Text(36, 12, 9) == "$80100000";
    };
    ASSERT_TRUE(s.WaitFor(dialog)) << c.name << "\n" << s.Dump();
    // Two digits typed before the event stay in the field.
    s.SendText("80");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return p.Text(37, 12, 8) == "80100000" && p.cursor_x() == 39; }))
        << c.name << "\n" << s.Dump();
    if (c.cols == 0) {
      s.Signal(SIGTSTP);
      s.Signal(SIGCONT);
    } else {
      s.Resize(c.cols, c.rows);
      if (c.cols < 80 || c.rows < 25) {
        ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return !FrameShown(p); }))
            << c.name << ": the frame stayed on a small terminal\n" << s.Dump();
      }
      s.Resize(80, 25);
    }
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      return FrameShown(p) && TitleBarWhole(p) && dialog(p) && p.cursor_x() == 39 && p.cursor_y() == 12;
    })) << c.name << ": the screen did not come back\n" << s.Dump();
    // The field goes on where it was: 80 typed, now 000040.
    s.SendText("000040\r");
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p) && ImagePageAt(p, 0x80000040); }))
        << c.name << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    const ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(0)) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    ExpectTerminalRestored(s, c.name);
  }
}

// A resize while the link waits for a card that never gets ready: the wait
// looks after the terminal too, and ESC still ends it.
TEST(Repaint, ResizeDuringALinkWait) {
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, LinkOptions("sim", {"MEMKITE_SIM_FAULTS=never_ready"}))) << s.error();
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p) && p.Text(1, 1, 36) == kTimeout; }))
      << s.Dump();
  s.Resize(60, 20);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return !FrameShown(p); })) << s.Dump();
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p) && p.Text(1, 1, 36) == kTimeout; }))
      << s.Dump();
  s.SendKey(Key::kEsc);
  const ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString() << "\n" << s.Dump();
  EXPECT_EQ(s.Text(1, 2, 16), kAborted) << s.Dump();
  ExpectTerminalRestored(s, "resize during a link wait");
}

// ---- No terminal ------------------------------------------------------------

TEST(NoTerminal, FailsWithStatus1AndSaysWhy) {
  CapturedRun run = RunWithoutTerminal(kMemkite, {}, {"MEMKITE_LINK=sim"});
  EXPECT_TRUE(run.status.Is(1)) << run.status.ToString() << "\n" << run.err;
  EXPECT_EQ(run.err.rfind("memkite: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("terminal"), std::string::npos) << "does not say what is missing: " << run.err;
  EXPECT_EQ(run.err.back(), '\n') << run.err;
  EXPECT_EQ(run.out, "") << "wrote to standard output without a terminal";
}

}  // namespace
}  // namespace memkite::e2e
