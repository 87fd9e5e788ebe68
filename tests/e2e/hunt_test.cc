// SPDX-License-Identifier: MIT
// The value hunt end to end: the built program in a pseudo-terminal on the
// running demo finds the frame counter (a u32 that counts up) by an unknown
// first scan and increased / unchanged steps, and Enter shows its page; and
// the command mode as scripts against the simulated console, with their
// exact output and exit statuses.
//
// Every run sets MEMKITE_LINK=sim: these tests may run as root, and the
// default link would then reach for the real card's I/O ports.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMemkite = MEMKITE_BIN;

std::string Label(uint32_t adr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08x: ", adr);
  return buf;
}

bool PageAt(const PtySession& s, uint32_t adr) {
  for (int r = 0; r < 20; ++r) {
    if (s.Text(3, 4 + r, 11) != Label(adr + 16u * static_cast<uint32_t>(r))) return false;
  }
  return true;
}

// The number in "N candidates" at the end of the hunt's title row; -1 when
// the row shows none.
long long Candidates(const PtySession& s) {
  const std::string row = s.Text(3, 4, 76);
  const size_t at = row.rfind(" candidates");
  if (at == std::string::npos) return -1;
  size_t from = at;
  while (from > 0 && row[from - 1] >= '0' && row[from - 1] <= '9') --from;
  return std::stoll(row.substr(from, at - from));
}

class Hunt : public ::testing::Test {
 protected:
  void Start() {
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=sim"};
    ASSERT_TRUE(s_.Start(kMemkite, {}, opts)) << s_.error();
    ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
      return p.Text(2, 2, 12) == "PSX Status: " && PageAt(p, 0x80100000);
    })) << s_.Dump();
  }
  // One next-scan key; waits until the screen shows that scan done: one
  // more scan to undo than before (depth_ counts them).
  void Next(char key, const std::string& name) {
    const int want = ++depth_;
    s_.SendText(std::string(1, key));
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return p.Text(3, 5, 76).rfind("Last scan: " + name + " ", 0) == 0 && UndoDepth(p) == want;
    })) << s_.Dump();
  }
  // N of "Undo: N scans" on the hunt screen; -1 when not shown.
  static int UndoDepth(const PtySession& p) {
    const std::string row = p.Text(3, 5, 76);
    const size_t at = row.find("Undo: ");
    if (at == std::string::npos) return -1;
    return std::atoi(row.c_str() + at + 6);
  }
  void OpenHunt() {
    s_.SendText("s");
    // The key lines are painted last.
    ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
      return p.Text(3, 4, 11) == "Value hunt:" && p.Text(3, 22, 76).find("ESC back") != std::string::npos;
    })) << s_.Dump();
  }
  PtySession s_;
  int depth_ = 0;
};

TEST_F(Hunt, FindsTheFrameCounterAndEnterShowsIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenHunt());
  ASSERT_TRUE(s_.WaitForContains("Value hunt: none yet")) << s_.Dump();
  // f: u32 (offered first), unknown.
  s_.SendText("f");
  ASSERT_TRUE(s_.WaitForContains("First scan: the type")) << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitForContains("First scan: look for")) << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return Candidates(p) == 524288 && UndoDepth(p) == 1;
  })) << s_.Dump();
  depth_ = 1;
  EXPECT_NE(s_.Dump().find("Value hunt: u32 at $80000000-$801fffff, align 4"), std::string::npos);

  // The demo runs on: what counts up keeps increasing.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(120ms);
    ASSERT_NO_FATAL_FAILURE(Next('+', "increased"));
  }
  // Frozen after it ran on: the counter increased since the last scan, and
  // from then on it stands still, so unchanged keeps it.
  std::this_thread::sleep_for(120ms);
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x80100000); })) << s_.Dump();
  s_.SendKey(Key::kF5);
  ASSERT_TRUE(s_.WaitForText(23, 2, "(freezed)")) << s_.Dump();
  ASSERT_NO_FATAL_FAILURE(OpenHunt());
  ASSERT_NO_FATAL_FAILURE(Next('+', "increased"));
  ASSERT_NO_FATAL_FAILURE(Next('u', "unchanged"));
  const long long frozen = Candidates(s_);
  EXPECT_GE(frozen, 1) << s_.Dump();
  s_.SendKey(Key::kEsc);
  s_.SendKey(Key::kF5);
  ASSERT_TRUE(s_.WaitForText(23, 2, "         ")) << s_.Dump();
  ASSERT_NO_FATAL_FAILURE(OpenHunt());
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(120ms);
    ASSERT_NO_FATAL_FAILURE(Next('+', "increased"));
  }

  // A few are left; the lowest is the frame counter, and the list shows its
  // value now beside the value at the last scan.
  const long long left = Candidates(s_);
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 8) << s_.Dump();
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return p.Text(5, 7, 9) == "$80100010"; }))
      << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x80100010); })) << s_.Dump();

  // The hunt is kept: s shows it again; ESC comes back to the same page.
  ASSERT_NO_FATAL_FAILURE(OpenHunt());
  EXPECT_EQ(Candidates(s_), left);
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x80100010); })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

TEST_F(Hunt, ATypedValueOutOfRangeIsRefusedInTheDialog) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenHunt());
  s_.SendText("f");
  ASSERT_TRUE(s_.WaitForContains("First scan: the type")) << s_.Dump();
  for (int i = 0; i < 4; ++i) s_.SendKey(Key::kLeft);  // u8
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitForContains("First scan: look for")) << s_.Dump();
  s_.SendKey(Key::kRight);  // =
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitForContains("First scan, = V (u8):")) << s_.Dump();
  s_.SendText("256");
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitForContains("'256' is out of range for u8 (0 to 255)")) << s_.Dump();
  EXPECT_NE(s_.Dump().find("First scan, = V (u8):"), std::string::npos) << "the dialog stays";
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitForContains("Value hunt: none yet")) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x80100000); })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

// The command mode: the built program with a script, no screen.
class Batch : public ::testing::Test {
 protected:
  // Runs `script` (written to a file) with `env`; returns the exit status
  // with the output and errors kept.
  ExitStatus Run(const std::string& script, std::vector<std::string> env = {},
                 std::vector<std::string> options = {}) {
    const std::string dir = ::testing::TempDir();
    const std::string base = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "memkite-batch-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++runs_);
    {
      std::ofstream f(base + ".txt");
      f << script;
    }
    const ExitStatus st = RunFile(base + ".txt", base, std::move(env), std::move(options));
    std::remove((base + ".txt").c_str());
    return st;
  }
  // Runs the commands in `file`, the output and errors through files named
  // from `base`.
  ExitStatus RunFile(const std::string& file, const std::string& base, std::vector<std::string> env,
                     std::vector<std::string> options) {
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=sim"};
    opts.env.insert(opts.env.end(), env.begin(), env.end());
    opts.stdout_file = base + ".out";
    opts.stderr_file = base + ".err";
    PtySession s;
    options.push_back("--batch");
    options.push_back(file);
    EXPECT_TRUE(s.Start(kMemkite, options, opts)) << s.error();
    const ExitStatus st = s.WaitExit();
    out = Slurp(opts.stdout_file);
    err = Slurp(opts.stderr_file);
    std::remove(opts.stdout_file.c_str());
    std::remove(opts.stderr_file.c_str());
    return st;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string out, err;
  int runs_ = 0;
};

TEST_F(Batch, AScriptReadsWritesSearchesAndHunts) {
  const ExitStatus st = Run(
      "# the demo's fixed texts, frozen so that nothing moves\n"
      "freeze\n"
      "read 80040000 0x10\n"
      "search text:hello\n"
      "search de??beef 800c0000 800c0010\n"
      "write 80100100 0a0b\n"
      "read 80100100 2\n"
      "range 80100100 8010010f\n"
      "first u8 = 10\n"
      "list\n"
      "align 1\n"
      "first u16 = 0x0b0a\n"
      "list\n");
  ASSERT_TRUE(st.Is(0)) << st.ToString() << "\n" << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "80040000  48 45 4c 4c 4f 20 57 4f  52 4c 44 00 00 00 00 00  |HELLO WORLD.....|\n"
            "match 80040000\n"
            "match 80080000\n"
            "match 800c0000\n"
            "80100100  0a 0b                                             |..|\n"
            "1 candidates\n"
            "@1 80100100 u8 10 10\n"
            "1 candidates\n"
            "@1 80100100 u16 2826 2826\n");
}

// Between commands the console runs, unless -f froze it from the start: the
// demo's frame counter (60 a second) moves in 100 ms, or it does not.
TEST_F(Batch, TheConsoleRunsBetweenCommandsUnlessFrozen) {
  const std::string script = "read 80100010 4\nsleep 100\nread 80100010 4\n";
  ASSERT_TRUE(Run(script).Is(0)) << err;
  const size_t line = out.find('\n') + 1;
  ASSERT_EQ(out.size(), 2 * line) << out;
  EXPECT_NE(out.substr(0, line), out.substr(line)) << out;
  ASSERT_TRUE(Run(script, {}, {"-f"}).Is(0)) << err;
  ASSERT_EQ(out.size(), 2 * line) << out;
  EXPECT_EQ(out.substr(0, line), out.substr(line)) << out;
}

TEST_F(Batch, ErrorsEndTheRunWithTheirStatus) {
  ExitStatus st = Run("status\nread 80000000 zz\nstatus\n");
  EXPECT_TRUE(st.Is(2)) << st.ToString();
  EXPECT_EQ(out.rfind("status 8", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(err, "memkite: line 2: the length 'zz' is not a number from 0 to 4294967295 (decimal, or hex after 0x or $)\n");

  // A folder is said to be one, before any command runs.
  const std::string dir = ::testing::TempDir();
  const std::string base = dir + (dir.empty() || dir.back() == '/' ? "" : "/") +
                           "memkite-batch-folder-" + std::to_string(::getpid());
  st = RunFile(dir, base, {}, {});
  EXPECT_TRUE(st.Is(2)) << st.ToString();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "memkite: cannot read " + dir + ": it is a folder, not a file\n");
  // A FIFO with no writer is not waited on.
  const std::string fifo = base + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  st = RunFile(fifo, base, {}, {});
  std::remove(fifo.c_str());
  EXPECT_TRUE(st.Is(2)) << st.ToString();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "memkite: cannot read " + fifo + ": it is a FIFO, not a file\n");

  st = Run("timeout 300\nstatus\n", {"MEMKITE_SIM_FAULTS=never_ready"});
  EXPECT_TRUE(st.Is(1)) << st.ToString();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "memkite: line 2: the console did not answer for 300 ms (is it on and linked? "
            "`timeout MS` sets the limit)\n");
}

// Two runs of the program: the first saves the hunt it started on the
// running demo, the second takes it up and narrows it further.
TEST_F(Batch, AHuntIsTakenUpByTheNextRun) {
  const std::string dir = ::testing::TempDir();
  const std::string data = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "memkite-data-" +
                           std::to_string(::getpid());
  const std::string env = "XDG_DATA_HOME=" + data;
  ExitStatus st = Run("range 80100000 8010003f\nfirst u32\nsleep 300\nnext increased\n"
                      "session save " + data + "/memkite/demo.hunt\n", {env});
  ASSERT_TRUE(st.Is(0)) << st.ToString() << err;
  const std::string first_count = out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) - out.find('\n') - 1);
  EXPECT_NE(out.find("saved " + data + "/memkite/demo.hunt: "), std::string::npos) << out;
  st = Run("session load " + data + "/memkite/demo.hunt\nsleep 300\nnext increased\nlist 1 --first\n", {env});
  ASSERT_TRUE(st.Is(0)) << st.ToString() << err;
  EXPECT_EQ(out.rfind(first_count + "\n", 0), 0u) << first_count << " / " << out;
  std::remove((data + "/memkite/demo.hunt").c_str());
  ::rmdir((data + "/memkite").c_str());
  ::rmdir(data.c_str());
}

// memkite --diff A B with standard output to a file: hexdump lines of the
// changes and the count, status 1 for dumps that differ.
TEST(Diff, PrintsTheChangedLinesOfTwoDumps) {
  const std::string dir = ::testing::TempDir();
  const std::string base = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "memkite-diff-" +
                           std::to_string(::getpid());
  {
    std::ofstream a(base + ".a"), b(base + ".b");
    a << std::string(32, 'A');
    b << std::string(20, 'A') << "B" << std::string(11, 'A');
  }
  PtyOptions opts;
  opts.stdout_file = base + ".out";
  opts.stderr_file = base + ".err";
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {"--diff", base + ".a", base + ".b"}, opts)) << s.error();
  const ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(1)) << st.ToString();
  std::ifstream f(opts.stdout_file);
  std::stringstream got;
  got << f.rdbuf();
  EXPECT_EQ(got.str(),
            "80000010  41 41 41 41 42 41 41 41  41 41 41 41 41 41 41 41  |AAAABAAAAAAAAAAA|\n"
            "1 bytes changed in 1 runs of 32 compared\n");
  PtySession same;
  ASSERT_TRUE(same.Start(kMemkite, {"--diff", base + ".a", base + ".a"}, opts)) << same.error();
  EXPECT_TRUE(same.WaitExit().Is(0));
  PtySession missing;
  ASSERT_TRUE(missing.Start(kMemkite, {"--diff", base + ".a", base + ".none"}, opts)) << missing.error();
  EXPECT_TRUE(missing.WaitExit().Is(2));
  for (const char* end : {".a", ".b", ".out", ".err"}) std::remove((base + end).c_str());
}

}  // namespace
}  // namespace memkite::e2e
