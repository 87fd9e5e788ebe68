// SPDX-License-Identifier: MIT
// MEMKITE itself, end to end: the built program in a pseudo-terminal on the
// simulated console, driven by the keys' real escape sequences, its screen
// read through libvterm.
//
// Every run sets MEMKITE_LINK=sim: these tests may run as root, and the
// default link would then reach for the real card's I/O ports.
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
constexpr const char* kFarewell = "Thanx for using MEMKITE !";
constexpr const char* kUsage =
    "Usage: MEMKITE [-p<port>] [-$<adress>] [-c] [-f] [-h]\n\n"
    "-p<port>     - Portadress of Comms-link card (default: 0310)\n"
    "-$<adress>   - RAMadress of PSX at startup (default: $80100000)\n"
    "-c           - startup with continous diff-read\n"
    "-f           - freeze PSX at startup\n"
    "-h           - This page\n\n";
constexpr int kBlack = 0, kBlue = 1, kLightGrey = 7;

std::string Repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Label(uint32_t adr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08x: ", adr);
  return buf;
}

bool Colours(const PtySession& s, int y, int x0, int x1, int fg, int bg) {
  for (int x = x0; x <= x1; ++x) {
    TermCell c = s.Cell(x, y);
    if (c.fg != fg || c.bg != bg) return false;
  }
  return true;
}

bool IsLowerHex(const std::string& t) {
  return !t.empty() && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The fixed frame: title bar, status line prefix, box, function-key bar.
bool FrameShown(const PtySession& s) {
  const std::string title = s.RowText(1);
  if (title.find("MEMKITE") == std::string::npos || title.find("V1.00") == std::string::npos) return false;
  if (!Colours(s, 1, 1, 80, kBlack, kLightGrey)) return false;
  if (s.Text(2, 2, 12) != "PSX Status: " || !IsLowerHex(s.Text(14, 2, 8))) return false;
  if (!Colours(s, 2, 2, 21, kLightGrey, kBlue)) return false;
  if (s.RowText(3) != "\u250c" + Repeat("\u2500", 78) + "\u2510") return false;
  if (s.RowText(24) != "\u2514" + Repeat("\u2500", 78) + "\u2518") return false;
  if (!Colours(s, 3, 1, 80, kLightGrey, kBlue) || !Colours(s, 24, 1, 80, kLightGrey, kBlue)) return false;
  for (int y = 4; y <= 23; ++y) {
    // The box's sides and the blank columns inside them; the view between
    // has colours of its own.
    if (s.Text(1, y, 1) != "\u2502" || s.Text(80, y, 1) != "\u2502") return false;
    if (!Colours(s, y, 1, 2, kLightGrey, kBlue) || !Colours(s, y, 79, 80, kLightGrey, kBlue)) return false;
  }
  if (s.rows() < 25) return true;  // 80x24: the key bar is left out
  if (s.Text(1, 25, 79) != kKeyBar || !Colours(s, 25, 1, 79, kBlack, kLightGrey)) return false;
  TermCell last = s.Cell(80, 25);
  return last.ch == U' ' && last.bg == kBlue;
}

// The 20 row labels of the page at `adr` (the rest of the page changes while
// the simulated console runs).
bool PageAt(const PtySession& s, uint32_t adr) {
  for (int r = 0; r < 20; ++r) {
    if (s.Text(3, 4 + r, 11) != Label(adr + 16u * static_cast<uint32_t>(r))) return false;
  }
  return true;
}

// Row 2's marks, columns 22-31 and 33-44.
bool MarksAre(const PtySession& s, bool freezed, bool cont) {
  return s.Text(22, 2, 10) == (freezed ? " (freezed)" : std::string(10, ' ')) &&
         s.Text(33, 2, 12) == (cont ? "(cont. diff)" : std::string(12, ' '));
}

PtyOptions SimOptions(std::vector<std::string> env = {}) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=sim"};
  opts.env.insert(opts.env.end(), env.begin(), env.end());
  return opts;
}

class Memkite : public ::testing::Test {
 protected:
  // Starts the program and waits for the whole first screen.
  void StartAndWaitForFrame(const std::vector<std::string>& args = {}, uint32_t adr = 0x80100000,
                            const PtyOptions& opts = SimOptions()) {
    ASSERT_TRUE(s_.Start(kMemkite, args, opts)) << s_.error();
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return FrameShown(p) && PageAt(p, adr); }))
        << s_.Dump() << s_.ColourDump();
  }
  void ExpectTerminalRestored() { e2e::ExpectTerminalRestored(s_); }

  PtySession s_;
};

TEST_F(Memkite, FrameStatusLineAndFirstPage) {
  StartAndWaitForFrame();
  EXPECT_TRUE(MarksAre(s_, false, false)) << s_.Dump();
  // The fixed bytes of the simulated console's first page: "MEMKITE DEMO" at
  // 0x80100000, the bytes 00 to FF from 0x80100040 (screen rows 8 to 23).
  EXPECT_EQ(s_.Text(14, 4, 36), "4d 45 4d 4b 49 54 45 20 44 45 4d 4f ");
  EXPECT_EQ(s_.Text(63, 4, 12), "MEMKITE DEMO");
  EXPECT_TRUE(Colours(s_, 4, 3, 78, kLightGrey, kBlue)) << "a first page has no difference colours";
  for (int r = 4; r < 20; ++r) {
    std::string hex;
    for (int c = 0; c < 16; ++c) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x ", (r - 4) * 16 + c);
      hex += buf;
    }
    EXPECT_EQ(s_.Text(14, 4 + r, 48), hex) << "page row " << r;
  }
  EXPECT_EQ(s_.Text(63, 8, 16), "................");          // 00-0F
  EXPECT_EQ(s_.Text(63, 10, 16), " !\"#$%&'()*+,-./");       // 20-2F
  EXPECT_EQ(s_.Text(63, 15, 16), "pqrstuvwxyz{|}~\u2302");     // 70-7F
  EXPECT_EQ(s_.Text(63, 23, 16), "\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248"
                                 "\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0.");  // F0-FF
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0)) << s_.Dump();
}

TEST_F(Memkite, OptionsShowTheirMarksAndFirstPage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool freezed;
    bool cont;
    uint32_t adr;
  };
  const Case cases[] = {
      {"no options", {}, false, false, 0x80100000},
      {"-f", {"-f"}, true, false, 0x80100000},
      {"-c", {"-c"}, false, true, 0x80100000},
      {"-f -c", {"-f", "-c"}, true, true, 0x80100000},
      {"/c acts as -c", {"/c"}, false, true, 0x80100000},
      {"-C and -x change nothing", {"-C", "-x"}, false, false, 0x80100000},
      {"-$80000000", {"-$80000000"}, false, false, 0x80000000},
      {"-$fffffff0 wraps the labels", {"-$fffffff0"}, false, false, 0xfffffff0},
  };
  for (const Case& c : cases) {
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, c.args, SimOptions())) << c.name << ": " << s.error();
    EXPECT_TRUE(s.WaitFor([&](const PtySession& p) {
      return FrameShown(p) && PageAt(p, c.adr) && MarksAre(p, c.freezed, c.cont);
    })) << c.name << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    EXPECT_TRUE(s.WaitExit().Is(0)) << c.name << "\n" << s.Dump();
  }
}

TEST(MemkiteUsage, HelpNeedsNoTerminal) {
  const std::vector<std::string> argss[] = {{"-h"}, {"-c", "-h", "-p300"}, {"/h"}};
  for (const auto& args : argss) {
    CapturedRun run = RunWithoutTerminal(kMemkite, args, {"MEMKITE_LINK=sim"});
    const std::string name = args.size() == 1 ? args[0] : "-c -h -p300";
    EXPECT_TRUE(run.status.Is(0)) << name << ": " << run.status.ToString() << "\n" << run.err;
    EXPECT_EQ(run.err, "") << name;
    // An empty line, name and version, an empty line, then the options.
    ASSERT_EQ(run.out.rfind("\n", 0), 0u) << name << ":\n" << run.out;
    const size_t line2_end = run.out.find('\n', 1);
    ASSERT_NE(line2_end, std::string::npos) << name;
    const std::string line2 = run.out.substr(1, line2_end - 1);
    EXPECT_NE(line2.find("MEMKITE"), std::string::npos) << name << ": " << line2;
    EXPECT_NE(line2.find("V1.00"), std::string::npos) << name << ": " << line2;
    EXPECT_EQ(run.out.substr(line2_end + 1), "\n" + std::string(kUsage)) << name;
  }
}

// --help, --version and a wrong long option end before the link is chosen:
// the trace file that choosing it would create never appears, and a link
// setting that would fail is never looked at.
TEST(MemkiteUsage, LongOptionsNeverOpenTheLink) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // a text that standard output holds ("" : empty)
    const char* err;  // a text that standard error holds ("" : empty)
  };
  const Case cases[] = {
      {"--help", {"--help"}, 0, "MEMKITE_LINK", ""},
      {"--version", {"--version"}, 0, "memkite 1.", ""},
      {"--bogus", {"--bogus"}, 2, "", "unknown option --bogus"},
      {"--bogus after letters", {"-c", "--bogus", "-h"}, 2, "", "unknown option --bogus"},
      {"--gdb-server without a port", {"--gdb-server"}, 2, "", "--gdb-server needs"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string trace = dir.path() + "/trace";
    for (const char* link : {"MEMKITE_LINK=sim", "MEMKITE_LINK=nonsense"}) {
      CapturedRun run = RunWithoutTerminal(kMemkite, c.args, {link, "MEMKITE_TRACE=" + trace});
      EXPECT_TRUE(run.status.Is(c.status)) << c.name << ": " << run.status.ToString() << run.err;
      if (c.out[0] == '\0') {
        EXPECT_EQ(run.out, "") << c.name;
      } else {
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << ":\n" << run.out;
      }
      if (c.err[0] == '\0') {
        EXPECT_EQ(run.err, "") << c.name;
      } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        // One line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": " << run.err;
      }
      EXPECT_FALSE(std::ifstream(trace).good()) << c.name << ": the link was set up";
    }
  }
}

TEST(MemkiteUsage, HelpInATerminalPaintsNothing) {
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {"-h"}, SimOptions())) << s.error();
  EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "the screen was touched";
  EXPECT_EQ(s.Text(1, 4, 53), "Usage: MEMKITE [-p<port>] [-$<adress>] [-c] [-f] [-h]") << s.Dump();
  EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "");
}

TEST_F(Memkite, EscEndsWithTheFarewellAndTheTerminalRestored) {
  StartAndWaitForFrame();
  s_.SendKey(Key::kEsc);
  ExitStatus st = s_.WaitExit();
  EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << s_.Dump();
  // The cleared screen with the farewell on row 3 stays visible.
  for (int y = 1; y <= 25; ++y) {
    const std::string want = y == 3 ? kFarewell + std::string(80 - std::strlen(kFarewell), ' ') : std::string(80, ' ');
    EXPECT_EQ(s_.RowText(y), want) << "row " << y << "\n" << s_.Dump();
  }
  ExpectTerminalRestored();
}

TEST_F(Memkite, RedirectedStandardOutputGetsTheFarewell) {
  TempDir dir;
  PtyOptions opts = SimOptions();
  opts.stdout_file = dir.path() + "/out";
  StartAndWaitForFrame({}, 0x80100000, opts);
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0)) << s_.Dump();
  const std::string out = ReadFile(opts.stdout_file);
  const std::string farewell = "\n\nThanx for using MEMKITE !\n\n";
  ASSERT_GE(out.size(), farewell.size());
  EXPECT_EQ(out.substr(out.size() - farewell.size()), farewell);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "screen output went to standard output";
  ExpectTerminalRestored();
}

TEST(MemkiteNoTerminal, SaysSoOnStandardErrorWithStatus1) {
  CapturedRun run = RunWithoutTerminal(kMemkite, {}, {"MEMKITE_LINK=sim"});
  EXPECT_TRUE(run.status.Is(1)) << run.status.ToString();
  EXPECT_NE(run.err.find("memkite"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(Memkite, EscDuringALinkWaitAbortsWithStatus255) {
  // A card that never gets ready: the first exchange waits for ever.
  ASSERT_TRUE(s_.Start(kMemkite, {}, SimOptions({"MEMKITE_SIM_FAULTS=never_ready"}))) << s_.error();
  ASSERT_TRUE(s_.WaitForText(1, 1, "*** Timeout! [ESC] to quit! ***     ")) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ExitStatus st = s_.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString() << "\n" << s_.Dump();
  // The abort screen is left as it was, not cleared.
  EXPECT_EQ(s_.Text(1, 2, 16), "*** ABORTED! ***") << s_.Dump();
  EXPECT_EQ(s_.Text(1, 25, 79), kKeyBar) << s_.Dump();
  ExpectTerminalRestored();
}

TEST(MemkiteSignals, EachSignalEndsItWithTheTerminalRestored) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, SimOptions())) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return FrameShown(p) && PageAt(p, 0x80100000); }))
        << s.Dump();
    s.Signal(sig);
    ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, sig) << strsignal(sig) << ": " << st.ToString();
    e2e::ExpectTerminalRestored(s, strsignal(sig));
  }
}

TEST_F(Memkite, MovementKeysMoveThePage) {
  StartAndWaitForFrame();
  struct Step {
    const char* name;
    std::string bytes;  // empty: the key
    Key key;
    uint32_t adr;       // first label afterwards
  };
  const Step steps[] = {
      {"Down", "", Key::kDown, 0x80100010},
      {"Right", "", Key::kRight, 0x80100011},
      {"PgDn", "", Key::kPgDn, 0x80100151},
      {"Up", "", Key::kUp, 0x80100141},
      {"Left", "", Key::kLeft, 0x80100140},
      {"PgUp", "", Key::kPgUp, 0x80100000},
      // Typed capitals with the codes of Up and Down move nothing: the Down
      // that follows them lands 16 bytes on.
      {"capital H is no Up", "H", Key::kDown, 0x80100010},
      {"capital P is no Down", "P", Key::kUp, 0x80100000},
  };
  for (const Step& st : steps) {
    if (!st.bytes.empty()) s_.SendText(st.bytes);
    s_.SendKey(st.key);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return FrameShown(p) && PageAt(p, st.adr); }))
        << st.name << "\n" << s_.Dump();
  }
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

TEST_F(Memkite, F5AndF6SwitchTheMarks) {
  StartAndWaitForFrame();
  struct Step {
    Key key;
    bool freezed, cont;
  };
  const Step steps[] = {
      {Key::kF5, true, false}, {Key::kF6, true, true}, {Key::kF5, false, true}, {Key::kF6, false, false}};
  int n = 0;
  for (const Step& st : steps) {
    s_.SendKey(st.key);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return MarksAre(p, st.freezed, st.cont); }))
        << "step " << ++n << " " << KeyName(st.key) << "\n" << s_.Dump();
  }
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

TEST_F(Memkite, SmallTerminalShowsANoticeAndTheFrameComesBack) {
  StartAndWaitForFrame();
  s_.Resize(70, 20);
  ASSERT_TRUE(s_.WaitFor(e2e::SizeNoticeShown)) << "no notice naming the size needed\n" << s_.Dump();
  s_.Resize(80, 25);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return FrameShown(p) && PageAt(p, 0x80100000); }))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
  ExpectTerminalRestored();
}

TEST_F(Memkite, At80x24EverythingButTheKeyBarShows) {
  PtyOptions opts = SimOptions();
  opts.rows = 24;
  StartAndWaitForFrame({}, 0x80100000, opts);
  // Row 24 is the frame's bottom edge: the screen did not scroll.
  EXPECT_EQ(s_.Text(1, 24, 1), "\u2514") << s_.Dump();
  EXPECT_EQ(s_.RowText(1).find("needs a terminal"), std::string::npos) << s_.Dump();
  EXPECT_EQ(s_.Text(46, 2, 16), "? lists the keys") << s_.Dump();
  // ? stands in for the key bar: every key, inside the frame.
  s_.SendText("?");
  const std::vector<std::string> wanted = {"KEYS", "Main screen", "F1", "grab: read the page", "F10", "PgDn",
                                           "this list of keys", "Hex editor (F8)", "? lists the keys"};
  ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
    const std::string shown = p.Dump();
    for (const std::string& w : wanted) {
      if (shown.find(w) == std::string::npos) return false;
    }
    return true;
  })) << s_.Dump();
  EXPECT_EQ(s_.Text(1, 24, 1), "\u2514") << s_.Dump();
  // PgDn shows more: the search and the watch list on the second page, then
  // the cheats and the value hunt, up to the last page.
  s_.SendKey(Key::kPgDn);
  ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
    const std::string shown = p.Dump();
    return shown.find("Search (F9)") != std::string::npos &&
           shown.find("stops a running search") != std::string::npos &&
           shown.find("Watch list (w)") != std::string::npos && shown.find("KEYS 2/") != std::string::npos;
  })) << s_.Dump();
  // "KEYS k/n" on the overlay's first row.
  auto page = [](const PtySession& p, int* k, int* n) {
    const std::string row = p.RowText(4);
    const size_t at = row.find("KEYS ");
    return at != std::string::npos && std::sscanf(row.c_str() + at + 5, "%d/%d", k, n) == 2;
  };
  int k = 0, n = 0;
  ASSERT_TRUE(page(s_, &k, &n)) << s_.Dump();
  std::string seen;
  while (k < n) {
    const int want = k + 1;
    s_.SendKey(Key::kPgDn);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      seen += p.Dump();
      return page(p, &k, &n) && k == want;
    })) << s_.Dump();
  }
  // The last page, however long its paint takes.
  EXPECT_TRUE(s_.WaitFor([&](const PtySession& p) {
    seen += p.Dump();
    return seen.find("Cheats (c)") != std::string::npos && seen.find("next: increased by N") != std::string::npos &&
           seen.find("page view at the cell") != std::string::npos;
  })) << seen;
  // Any key closes it (and does nothing else): the page is back where it was.
  s_.SendKey(Key::kF7);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return FrameShown(p) && PageAt(p, 0x80100000); }))
      << s_.Dump();
  EXPECT_EQ(s_.Text(46, 2, 13), "             ") << "F7 reset the console\n" << s_.Dump();
  s_.SendKey(Key::kDown);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return FrameShown(p) && PageAt(p, 0x80100010); }))
      << s_.Dump();
  // One row fewer is too small; 80x24 again brings the frame back.
  s_.Resize(80, 23);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return p.RowText(1).find("at least 80x24") != std::string::npos;
  })) << s_.Dump();
  s_.Resize(80, 24);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return FrameShown(p) && PageAt(p, 0x80100010); }))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0)) << s_.Dump();
  ExpectTerminalRestored();
}

}  // namespace
}  // namespace memkite::e2e
