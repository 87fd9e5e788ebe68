// SPDX-License-Identifier: MIT
#include "batch/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "platform/line_editor/line_editor.h"
#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

TEST(ProgressText, SaysDoneRateTimeLeftAndHowToStop) {
  struct Case {
    uint64_t done, total, elapsed_us;
    const char* text;
  } cases[] = {
      {0, 2097152, 1000000, "first: 0 B of 2.0 MiB (Ctrl-C stops)"},
      {524288, 2097152, 4000000, "first: 512.0 KiB of 2.0 MiB, 128.0 KiB/s, 12 s left (Ctrl-C stops)"},
      {1000, 3000, 2000000, "first: 1000 B of 2.9 KiB, 500 B/s, 4 s left (Ctrl-C stops)"},
      {2097152, 2097152, 16000000, "first: 2.0 MiB of 2.0 MiB, 128.0 KiB/s, 0 s left (Ctrl-C stops)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("first", c.done, c.total, c.elapsed_us), c.text);
  }
}

// Nothing in the first second; then one line, drawn over in place at most
// ten times a second, and taken away at the end.
TEST(ProgressLine, ShowsAfterASecondAndIsTakenAway) {
  FakeClock clock;
  std::ostringstream terminal;
  ProgressLine line(terminal, clock);
  line.Start("read");
  line.Update(100, 1000);
  clock.Advance(999999);
  line.Update(200, 1000);
  EXPECT_EQ(terminal.str(), "") << "quiet in the first second";
  clock.Advance(1);
  line.Update(500, 1000);
  EXPECT_EQ(terminal.str(), "\rread: 500 B of 1000 B, 500 B/s, 1 s left (Ctrl-C stops)\x1b[K");
  EXPECT_TRUE(line.shown());
  clock.Advance(50000);
  line.Update(510, 1000);
  EXPECT_EQ(terminal.str().find("510 B"), std::string::npos) << "not drawn again within 100 ms";
  clock.Advance(50000);
  line.Update(600, 1000);
  EXPECT_NE(terminal.str().find("\rread: 600 B of 1000 B"), std::string::npos);
  terminal.str("");
  line.Clear();
  EXPECT_EQ(terminal.str(), "\r\x1b[K");
  line.Clear();
  EXPECT_EQ(terminal.str(), "\r\x1b[K") << "taken away once";
}

// Results written while the line is shown take it away first, and the
// results are flushed before it is drawn again, so that they stand above it.
TEST(ProgressLine, ResultsTakeTheLineAwayFirst) {
  FakeClock clock;
  std::ostringstream screen;  // the terminal and the results on one screen
  ProgressLine line(screen, clock);
  ClearingBuffer through(screen, line);
  std::ostream results(&through);
  line.Start("search");
  clock.Advance(2000000);
  line.Update(1, 2);
  results << "match 80040000\n";
  line.Update(2, 2);  // at once: the line was taken away
  clock.Advance(200000);
  line.Update(2, 2);
  EXPECT_EQ(screen.str(),
            "\rsearch: 1 B of 2 B, 0 B/s, 2 s left (Ctrl-C stops)\x1b[K\r\x1b[K"
            "match 80040000\n"
            "\rsearch: 2 B of 2 B, 1 B/s, 0 s left (Ctrl-C stops)\x1b[K"
            "\rsearch: 2 B of 2 B, 0 B/s, 0 s left (Ctrl-C stops)\x1b[K");
}

// A clock that moves on 10 ms at every reading: the shell's work seems to
// take its time without any waiting.
struct SlowClock : Clock {
  uint64_t NowMicros() override { return now += 10000; }
  uint64_t now = 0;
};

struct ShellProgress : ::testing::Test, SimLinkRig {
  // Runs `lines` in the shell; the progress line to `terminal` unless `quiet`.
  void Shell(std::vector<std::string> lines, bool quiet = false) {
    Batch batch(link, slow, [this](uint64_t ms) { slow.now += ms * 1000; });
    if (!quiet) batch.SetProgressTerminal(&terminal);
    ScriptedEditor editor(std::move(lines));
    ASSERT_EQ(batch.RunShell(editor, "> ", out, err), kBatchOk);
  }
  SlowClock slow;
  std::ostringstream terminal, out, err;
};

TEST_F(ShellProgress, ALongScanShowsTheLineAndTheResultsStayClean) {
  Shell({"range 80100000 8010ffff", "first u8", "read 80100000 0x8000"});
  const std::string drawn = terminal.str();
  EXPECT_NE(drawn.find("\rfirst: "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\rread: "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" s left (Ctrl-C stops)\x1b[K"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\x1b[K") << "taken away at the end";
  const std::string said = out.str();
  EXPECT_EQ(said.rfind("65536 candidates\n", 0), 0u) << said.substr(0, 80);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1 + 0x8000 / 16);
  EXPECT_EQ(said.find("Ctrl-C"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ShellProgress, ShortWorkAndNoTerminalShowNothing) {
  Shell({"range 80100000 801000ff", "first u8", "read 80100000 16"});
  EXPECT_EQ(terminal.str(), "") << "work of less than a second";
  Shell({"range 80100000 8010ffff", "first u8"}, true);
  EXPECT_EQ(terminal.str(), "");
  EXPECT_EQ(out.str().find("Ctrl-C"), std::string::npos);
}

}  // namespace
}  // namespace memkite
