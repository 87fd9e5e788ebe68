// SPDX-License-Identifier: MIT
// The built program against real emulators, in a pseudo-terminal: what a
// person sees with MEMKITE_LINK naming pcsxr or QEMU's gdbstub running the
// test console program. Skips when an emulator, the program, a network
// namespace of our own, or bridge links in the built program are missing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/pty_session.h"
#include "tests/bridge/peers.h"
#include "tests/psx/block.h"

namespace memkite {
namespace {

using e2e::Key;
using e2e::PtyOptions;
using e2e::PtySession;
using std::chrono::milliseconds;

using peers::Peer;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The hex cells of bytes [k, k + n) of view row `row` (row 4 shows page
// bytes 0..15).
std::string HexCells(const PtySession& s, int row, int k, int n) {
  std::string out;
  for (int i = k; i < k + n; ++i) out += s.Text(14 + 3 * i, row, 2);
  return out;
}

// Takes in the output for the whole of `d` (Pump returns at the first byte).
void PumpFor(PtySession& s, milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  for (auto now = end - d; now < end; now = std::chrono::steady_clock::now())
    s.Pump(std::chrono::duration_cast<milliseconds>(end - now));
}

bool RowHasDiffColour(const PtySession& s, int row, int k, int n) {
  for (int i = k; i < k + n; ++i) {
    int fg = s.Cell(14 + 3 * i, row).fg;
    if (fg == 4 || fg == 2) return true;
  }
  return false;
}

// A program that does not know bridge links refuses the setting as a bad
// one (status 2); an emulator that cannot be reached is status 1.
bool RefusedAsBadSetting(const e2e::ExitStatus& st) { return st.Is(2); }

TEST(BridgeE2E, AnAbsentEmulatorIsReportedBeforeTheScreen) {
  std::string why;
  if (!peers::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  for (std::string link : {"pcsxr:127.0.0.1:12345", "gdb:127.0.0.1:1234"}) {
    PtySession s;
    PtyOptions o;
    o.env = {"MEMKITE_LINK=" + link};
    o.stderr_file = ::testing::TempDir() + "/absent.err";
    ASSERT_TRUE(s.Start(MEMKITE_BIN, {}, o)) << s.error();
    e2e::ExitStatus st = s.WaitExit();
    std::string err = ReadFile(o.stderr_file);
    if (RefusedAsBadSetting(st)) GTEST_SKIP() << "the program has no bridge links: " << err;
    EXPECT_TRUE(st.Is(1)) << link << ": " << st.ToString() << " " << err;
    EXPECT_NE(err.find("127.0.0.1:"), std::string::npos) << err;
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(s.RowText(1).find("PSX Status"), std::string::npos);
  }
}

class BridgeE2ETest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    std::string why;
    switch (emulator_.Start(GetParam(), PSX_EXE, PSX_ELF, &why)) {
      case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
      case peers::Emulator::Outcome::kFail: FAIL() << why;
      case peers::Emulator::Outcome::kUp: break;
    }
  }
  void TearDown() override {
    emulator_.Stop();
  }
  // Starts the program on the emulator with `args`.
  void StartMemkite(const std::vector<std::string>& args) {
    PtyOptions o;
    o.env = {std::string("MEMKITE_LINK=") +
             (emulator_.link())};
    o.stderr_file = ::testing::TempDir() + "/bridge_e2e.err";
    ASSERT_TRUE(s_.Start(MEMKITE_BIN, args, o)) << s_.error();
    bool screen = s_.WaitForContains("PSX Status: ");
    if (!screen) {
      e2e::ExitStatus st = s_.WaitExit(milliseconds(2000));
      std::string err = ReadFile(o.stderr_file);
      if (RefusedAsBadSetting(st)) GTEST_SKIP() << "the program has no bridge links: " << err;
      FAIL() << st.ToString() << " " << err << s_.Dump();
    }
  }
  // Until the program on the emulator has laid out its block: F1 grabs again.
  bool WaitForMarker() {
    // About 30 s at most: an emulator on a loaded machine starts slowly.
    for (int i = 0; i < 150; ++i) {
      if (s_.WaitForContains(MARKER_TEXT, milliseconds(200))) return true;
      s_.SendKey(Key::kF1);
    }
    return false;
  }
  void EmulatorGone() {
    emulator_.Stop();
  }

  peers::Emulator emulator_;
  PtySession s_;
};

TEST_P(BridgeE2ETest, MarkerDiffFreezeAndAnEmulatorGone) {
  StartMemkite({"-c"});
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(WaitForMarker()) << s_.Dump();
  // A grab of the block as it is laid out now (QEMU starts at its reset
  // vector, so the first grab may predate the program).
  s_.SendKey(Key::kF1);
  // Continuous diff: the counter's bytes colour, the marker's do not.
  EXPECT_TRUE(s_.WaitFor([](const PtySession& p) {
    return RowHasDiffColour(p, 5, 0, 4) && !RowHasDiffColour(p, 4, 0, 16);
  })) << s_.ColourDump();
  EXPECT_EQ(s_.RowText(1).find("***"), std::string::npos) << s_.Dump();
  // Freeze: the counter stands still.
  s_.SendKey(Key::kF5);
  ASSERT_TRUE(s_.WaitForText(23, 2, "(freezed)")) << s_.Dump();
  // The page read as the console halted may be drawn well after the
  // message on a loaded machine: the counter is taken once it has stood for
  // a whole 700 ms (a counter that runs on never does), then it must stay.
  std::string frozen = HexCells(s_, 5, 0, 4);
  bool stood = false;
  for (int i = 0; i < 20 && !stood; ++i) {
    PumpFor(s_, milliseconds(700));
    std::string now = HexCells(s_, 5, 0, 4);
    stood = now == frozen;
    frozen = now;
  }
  ASSERT_TRUE(stood) << "the counter runs on under freeze\n" << s_.Dump();
  PumpFor(s_, milliseconds(700));
  EXPECT_EQ(HexCells(s_, 5, 0, 4), frozen) << s_.Dump();
  s_.SendKey(Key::kF5);
  EXPECT_TRUE(s_.WaitFor([&](const PtySession& p) { return HexCells(p, 5, 0, 4) != frozen; }))
      << s_.Dump();
  // The emulator quits: the link's timeout message, and ESC ends with 255.
  EmulatorGone();
  ASSERT_TRUE(s_.WaitForText(1, 1, "*** Timeout! [ESC] to quit! ***", milliseconds(30000)))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  e2e::ExitStatus st = s_.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString();
}

TEST_P(BridgeE2ETest, AnEditWrittenBackStopsTheCounter) {
  StartMemkite({});
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(WaitForMarker()) << s_.Dump();
  // The step (page byte 0x14, row 5, fifth cell) from 01 to 00.
  s_.SendKey(Key::kF8);
  s_.SendKey(Key::kDown);
  for (int i = 0; i < 4; ++i) s_.SendKey(Key::kRight);
  s_.SendText("00");
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return HexCells(p, 5, 4, 1) == "00"; }))
      << s_.Dump();
  s_.SendKey(Key::kF3);
  s_.Pump(milliseconds(300));
  s_.SendKey(Key::kF1);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return HexCells(p, 5, 4, 4) == "00000000"; }))
      << s_.Dump();
  // A loop that had read the old step before the write may still add it
  // once: take the counter only after a whole further loop has run.
  std::string loops = HexCells(s_, 5, 8, 4);
  auto next_loop = [&] {
    for (int i = 0; i < 50 && HexCells(s_, 5, 8, 4) == loops; ++i) {
      s_.Pump(milliseconds(100));
      s_.SendKey(Key::kF1);
      s_.WaitFor([&](const PtySession& p) { return HexCells(p, 5, 8, 4) != loops; },
                 milliseconds(200));
    }
    loops = HexCells(s_, 5, 8, 4);
  };
  next_loop();
  const std::string counter = HexCells(s_, 5, 0, 4), before = loops;
  next_loop();
  // The loop still runs (loops moves), the counter no longer does.
  EXPECT_NE(loops, before) << s_.Dump();
  EXPECT_EQ(HexCells(s_, 5, 0, 4), counter) << s_.Dump();
  EXPECT_EQ(s_.RowText(1).find("***"), std::string::npos) << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

TEST_P(BridgeE2ETest, SearchFindsTheMarker) {
  StartMemkite({});
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(WaitForMarker()) << s_.Dump();
  // Away from the block, then a search of the default range in text mode,
  // for the marker in other case.
  s_.SendKey(Key::kPgDn);
  ASSERT_TRUE(s_.WaitForText(3, 4, "$80100140:")) << s_.Dump();
  s_.SendKey(Key::kF9);
  ASSERT_TRUE(s_.WaitForContains("Enter search range:")) << s_.Dump();
  s_.SendKey(Key::kEnter);
  s_.SendKey(Key::kEnter);
  s_.SendText("t");
  s_.SendText("memkite psx test");
  s_.SendKey(Key::kEnter);
  EXPECT_TRUE(s_.WaitFor(
      [](const PtySession& p) {
        return p.RowText(4).find("$80100000:") != std::string::npos &&
               p.RowText(4).find(MARKER_TEXT) != std::string::npos;
      },
      milliseconds(60000)))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  EXPECT_TRUE(s_.WaitExit().Is(0));
}

INSTANTIATE_TEST_SUITE_P(Emulators, BridgeE2ETest, ::testing::Values(Peer::kPcsxr, Peer::kQemu),
                         [](const ::testing::TestParamInfo<Peer>& p) {
                           return std::string(p.param == Peer::kPcsxr ? "pcsxr" : "qemu");
                         });

// The shell on an emulator running the hooked test program
// (tests/psx/hooked.S), typed at as a person would.
class BridgeShellTest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    std::string why;
    switch (emulator_.Start(GetParam(), PSX_HOOKED_EXE, PSX_HOOKED_ELF, &why)) {
      case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
      case peers::Emulator::Outcome::kFail: FAIL() << why;
      case peers::Emulator::Outcome::kUp: break;
    }
    PtyOptions o;
    o.env = {"MEMKITE_LINK=" + emulator_.link(), "XDG_STATE_HOME=" + state_.path(),
             "XDG_DATA_HOME=" + state_.path() + "/data"};
    ASSERT_TRUE(s_.Start(MEMKITE_BIN, {"--shell"}, o)) << s_.error();
    prompt_ = GetParam() == Peer::kPcsxr ? "memkite pcsxr> " : "memkite gdb> ";
    ASSERT_TRUE(Next(prompt_)) << s_.Dump();
  }
  void TearDown() override {
    if (s_.running()) {
      s_.SendText("quit\r");
      (void)s_.WaitExit();
    }
    emulator_.Stop();
  }
  // Waits for `text` after everything waited for so far.
  bool Next(const std::string& text, milliseconds timeout = milliseconds(30000)) {
    const bool found = s_.WaitFor(
        [&](const PtySession& p) { return p.output().find(text, seen_) != std::string::npos; },
        timeout);
    if (found) seen_ = s_.output().find(text, seen_) + text.size();
    return found;
  }
  // Types `line` and returns what it wrote up to the next prompt.
  std::string Line(const std::string& line) {
    s_.SendText(line + "\r");
    if (!e2e::WaitForEcho(s_, line, &seen_)) return "(no echo)";
    const size_t from = seen_;
    if (!Next(prompt_)) return "(no prompt)";
    return s_.output().substr(from, seen_ - from);
  }
  // Until the program has laid out its block.
  bool WaitForMarker() {
    for (int i = 0; i < 150; ++i) {
      if (Line("read 80100000 16").find(MARKER_TEXT) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(200));
    }
    return false;
  }

  peers::Emulator emulator_;
  e2e::TempDir state_;
  PtySession s_;
  std::string prompt_;
  size_t seen_ = 0;
};

// A stop held while the user sits at the prompt, typing nothing, lasts
// past the stub's time: the shell keeps giving the stub its word.
TEST_P(BridgeShellTest, AStopHeldAtThePromptOutlastsTheStubsTime) {
  if (GetParam() == Peer::kQemu) Line("resume");  // QEMU starts halted at reset
  ASSERT_TRUE(WaitForMarker()) << s_.Dump();
  EXPECT_NE(Line(std::string("symbols ") + PSX_HOOKED_ELF).find("names"), std::string::npos)
      << s_.Dump();
  Line("stub --timeout 2000");
  Line("hook 80100020");
  EXPECT_NE(Line("break hooked_loop").find("break "), std::string::npos) << s_.Dump();
  const std::string stop = Line("wait --timeout 60000");
  ASSERT_NE(stop.find("stopped at "), std::string::npos) << stop;
  // One word more, so that the console's speed is measured and the stub's
  // time holds as set; then three and a half times that time at the prompt.
  PumpFor(s_, milliseconds(400));
  EXPECT_NE(Line("breaks").find("stopped here"), std::string::npos) << s_.Dump();
  PumpFor(s_, milliseconds(7000));
  const std::string regs = Line("regs");
  EXPECT_EQ(regs.find("not stopped"), std::string::npos) << regs;
  EXPECT_NE(regs.find("stopped at "), std::string::npos) << regs;
  EXPECT_NE(regs.find("s0   11111111"), std::string::npos) << regs;
  EXPECT_NE(Line("breaks").find("stopped here"), std::string::npos) << s_.Dump();
  Line("delete all");
  EXPECT_NE(Line("breaks").find("no breakpoints"), std::string::npos) << s_.Dump();
}

INSTANTIATE_TEST_SUITE_P(Emulators, BridgeShellTest, ::testing::Values(Peer::kPcsxr, Peer::kQemu),
                         [](const ::testing::TestParamInfo<Peer>& p) {
                           return std::string(p.param == Peer::kPcsxr ? "pcsxr" : "qemu");
                         });

}  // namespace
}  // namespace memkite
