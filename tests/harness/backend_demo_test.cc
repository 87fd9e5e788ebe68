// SPDX-License-Identifier: MIT
// The terminal backend end to end: backend_demo paints every glyph and colour
// pair and shows each decoded key; here it runs in a pty with libvterm as the
// terminal, and what libvterm shows is checked against code page 437, the
// DOS colours and the DOS key codes.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"
#include "harness/terminal_checks.h"

namespace memkite::e2e {
namespace {

constexpr const char* kDemo = BACKEND_DEMO_BIN;
constexpr int kKeyRow = 20;

// Code page 437 bytes 0x80-0xFF as Unicode, from the PC's character ROM.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

char32_t Cp437(int b) {
  if (b == 0x7F) return U'\u2302';  // house
  if (b >= 0x80) return kCp437High[b - 0x80];
  return static_cast<char32_t>(b);
}

int GlyphX(int b) { return 1 + (b - 0x20) % 64; }
int GlyphY(int b) { return 1 + (b - 0x20) / 64; }

char Hex(int v) { return "0123456789ABCDEF"[v]; }

// The glyph rows: CP437 code points, or in a non-UTF-8 locale the ASCII
// bytes as they are and a printable ASCII stand-in for the rest.
bool GlyphsShown(const PtySession& s, bool utf8) {
  for (int b = 0x20; b <= 0xFE; ++b) {
    char32_t ch = s.Cell(GlyphX(b), GlyphY(b)).ch;
    if (utf8 ? ch != Cp437(b) : (b < 0x7F ? ch != static_cast<char32_t>(b) : (ch < 0x21 || ch > 0x7E))) {
      return false;
    }
  }
  return true;
}

bool ColoursShown(const PtySession& s) {
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      TermCell c = s.Cell(1 + fg, 6 + bg);
      if (c.ch != static_cast<char32_t>(Hex(fg)) || c.fg != fg || c.bg != bg) return false;
    }
  }
  return true;
}

// The whole first screen (the backend sends only changed cells, so nothing
// less tells that it is complete).
bool PatternShown(const PtySession& s, bool utf8) {
  return GlyphsShown(s, utf8) && ColoursShown(s) && s.Text(1, kKeyRow, 5) == "Ready";
}

std::string KeyLine(int n, bool extended, int code) {
  char buf[32];
  if (extended) {
    std::snprintf(buf, sizeof buf, "Key %d: 00 %02X", n, code);
  } else {
    std::snprintf(buf, sizeof buf, "Key %d: %02X", n, code);
  }
  return buf;
}

// The key row reads exactly `line`, blanks after it.
bool KeyRowIs(const PtySession& s, const std::string& line) {
  return s.RowText(kKeyRow) == line + std::string(80 - line.size(), ' ');
}

class BackendDemo : public ::testing::Test {
 protected:
  void StartDemo(const PtyOptions& opts = {}, std::vector<std::string> args = {}) {
    utf8_ = opts.utf8;
    ASSERT_TRUE(s_.Start(kDemo, args, opts)) << s_.error();
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return PatternShown(p, utf8_); }))
        << s_.Dump() << s_.ColourDump();
  }
  // ESC twice ends the demo with its status.
  ExitStatus Quit() {
    s_.SendKey(Key::kEsc);
    s_.SendKey(Key::kEsc);
    return s_.WaitExit();
  }
  void ExpectTerminalRestored() { e2e::ExpectTerminalRestored(s_); }

  PtySession s_;
  bool utf8_ = true;
};

TEST_F(BackendDemo, EveryGlyphComesOutAsItsCodePage437CodePoint) {
  StartDemo();
  for (int b = 0x20; b <= 0xFE; ++b) {
    TermCell c = s_.Cell(GlyphX(b), GlyphY(b));
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X", b);
    EXPECT_EQ(static_cast<uint32_t>(c.ch), static_cast<uint32_t>(Cp437(b))) << name;
    EXPECT_EQ(c.fg, 7) << name;
    EXPECT_EQ(c.bg, 0) << name;
  }
  EXPECT_TRUE(Quit().Is(0));
}

TEST_F(BackendDemo, EveryColourPairMapsToTheTerminalsAnsiColours) {
  StartDemo();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      TermCell c = s_.Cell(1 + fg, 6 + bg);
      EXPECT_EQ(c.fg, fg) << "fg " << fg << " on bg " << bg;
      EXPECT_EQ(c.bg, bg) << "fg " << fg << " on bg " << bg;
    }
  }
  // The two that the orders swap, named in the terminal's own numbers.
  EXPECT_EQ(s_.Cell(1 + 1, 6).ansi_fg, 4) << "DOS 1 blue is ANSI 4";
  EXPECT_EQ(s_.Cell(1 + 4, 6).ansi_fg, 1) << "DOS 4 red is ANSI 1";
  EXPECT_EQ(s_.Cell(1, 6 + 1).ansi_bg, 4) << "DOS 1 blue background is ANSI 4";
  EXPECT_EQ(s_.Cell(1, 6 + 4).ansi_bg, 1) << "DOS 4 red background is ANSI 1";
  EXPECT_EQ(s_.Cell(1 + 14, 6).ansi_fg, 11) << "DOS 14 yellow is ANSI 11";
  EXPECT_TRUE(Quit().Is(0));
}

// Every named key from its real escape sequence, and the other forms that
// terminals send for the same keys.
TEST_F(BackendDemo, EachKeyArrivesAsItsDosCode) {
  StartDemo();
  struct Case {
    const char* name;
    std::string bytes;  // empty: SendKey(key)
    Key key;
    bool extended;
    int code;
  };
  const Case cases[] = {
      {"F1", "", Key::kF1, true, 0x3B},          {"F2", "", Key::kF2, true, 0x3C},
      {"F3", "", Key::kF3, true, 0x3D},          {"F4", "", Key::kF4, true, 0x3E},
      {"F5", "", Key::kF5, true, 0x3F},          {"F6", "", Key::kF6, true, 0x40},
      {"F7", "", Key::kF7, true, 0x41},          {"F8", "", Key::kF8, true, 0x42},
      {"F9", "", Key::kF9, true, 0x43},          {"F10", "", Key::kF10, true, 0x44},
      {"F11", "", Key::kF11, true, 0x85},        {"F12", "", Key::kF12, true, 0x86},
      {"Up", "", Key::kUp, true, 0x48},          {"Down", "", Key::kDown, true, 0x50},
      {"Left", "", Key::kLeft, true, 0x4B},      {"Right", "", Key::kRight, true, 0x4D},
      {"Home", "", Key::kHome, true, 0x47},      {"End", "", Key::kEnd, true, 0x4F},
      {"PgUp", "", Key::kPgUp, true, 0x49},      {"PgDn", "", Key::kPgDn, true, 0x51},
      {"Ins", "", Key::kIns, true, 0x52},        {"Del", "", Key::kDel, true, 0x53},
      {"Enter", "", Key::kEnter, false, 0x0D},   {"Backspace", "", Key::kBackspace, false, 0x08},
      {"Esc", "", Key::kEsc, false, 0x1B},
      // Forms of other terminals and of the normal cursor mode.
      {"Up as CSI A", "\x1b[A", Key::kEsc, true, 0x48},
      {"Down as CSI B", "\x1b[B", Key::kEsc, true, 0x50},
      {"Home as CSI H", "\x1b[H", Key::kEsc, true, 0x47},
      {"End as CSI F", "\x1b[F", Key::kEsc, true, 0x4F},
      {"Home as CSI 1~", "\x1b[1~", Key::kEsc, true, 0x47},
      {"End as CSI 4~", "\x1b[4~", Key::kEsc, true, 0x4F},
      {"Home as CSI 7~ (rxvt)", "\x1b[7~", Key::kEsc, true, 0x47},
      {"End as CSI 8~ (rxvt)", "\x1b[8~", Key::kEsc, true, 0x4F},
      {"F1 as CSI 11~", "\x1b[11~", Key::kEsc, true, 0x3B},
      {"F1 as the Linux console's CSI [A", "\x1b[[A", Key::kEsc, true, 0x3B},
      {"Backspace as BS", "\x08", Key::kEsc, false, 0x08},
      {"Enter as LF", "\n", Key::kEsc, false, 0x0D},
      // Printable keys are themselves; a typed UTF-8 glyph its CP437 byte.
      {"letter a", "a", Key::kEsc, false, 0x61},
      {"letter Z", "Z", Key::kEsc, false, 0x5A},
      {"digit 7", "7", Key::kEsc, false, 0x37},
      {"blank", " ", Key::kEsc, false, 0x20},
      {"tilde", "~", Key::kEsc, false, 0x7E},
      {"a-umlaut typed in UTF-8", "\u00e4", Key::kEsc, false, 0x84},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.bytes.empty()) {
      s_.SendKey(c.key);
    } else {
      s_.SendBytes(c.bytes);
    }
    const std::string want = KeyLine(++n, c.extended, c.code);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return KeyRowIs(p, want); }))
        << c.name << ": want \"" << want << "\"\n" << s_.Dump();
    // The cursor stands where the model has it: after the text.
    EXPECT_EQ(s_.cursor_x(), 1 + static_cast<int>(want.size())) << c.name;
    EXPECT_EQ(s_.cursor_y(), kKeyRow) << c.name;
  }
  EXPECT_TRUE(Quit().Is(0)) << s_.Dump();
  ExpectTerminalRestored();
}

TEST_F(BackendDemo, KeyPressSendsOnlyTheChangedCells) {
  StartDemo();
  const uint64_t before = s_.bytes_received();
  s_.SendKey(Key::kF1);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return KeyRowIs(p, "Key 1: 00 3B"); })) << s_.Dump();
  // One short row changed; a repaint of the screen would be thousands.
  EXPECT_LT(s_.bytes_received() - before, 200u) << s_.output().substr(before);
  EXPECT_TRUE(Quit().Is(0));
}

TEST_F(BackendDemo, ExitStatusesLeaveTheTerminalAsItWas) {
  for (int status : {0, 255}) {
    PtySession s;
    ASSERT_TRUE(s.Start(kDemo, {"--status", std::to_string(status)})) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return PatternShown(p, true); })) << s.Dump();
    s.SendKey(Key::kEsc);
    s.SendKey(Key::kEsc);
    ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(status)) << st.ToString();
    e2e::ExpectTerminalRestored(s, "status " + std::to_string(status));
    // The last screen stays visible on the normal screen.
    EXPECT_TRUE(GlyphsShown(s, true) && ColoursShown(s) && KeyRowIs(s, "Key 1: 1B"))
        << "status " << status << "\n" << s.Dump();
  }
}

TEST_F(BackendDemo, SignalsEndItWithTheTerminalRestored) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
    PtySession s;
    ASSERT_TRUE(s.Start(kDemo, {})) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return PatternShown(p, true); })) << s.Dump();
    s.Signal(sig);
    ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, sig) << strsignal(sig) << ": " << st.ToString();
    e2e::ExpectTerminalRestored(s, strsignal(sig));
  }
}

TEST_F(BackendDemo, AsciiStandInsOutsideUtf8) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeTerminfoWithoutRep(dir.path(), &error)) << error;
  PtyOptions opts;
  // An 8-bit locale named as such (a plain C locale still means a UTF-8
  // terminal to the backend); it need not be installed.
  opts.utf8 = false;
  opts.env = {"TERMINFO=" + dir.path(), "LANG=en_US.ISO-8859-1", "LC_ALL=en_US.ISO-8859-1"};
  StartDemo(opts);
  for (int b = 0x20; b <= 0xFE; ++b) {
    char32_t ch = s_.Cell(GlyphX(b), GlyphY(b)).ch;
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X", b);
    if (b < 0x7F) {
      EXPECT_EQ(ch, static_cast<char32_t>(b)) << name;
    } else {
      EXPECT_TRUE(ch >= 0x21 && ch <= 0x7E) << name << " shows U+" << std::hex << static_cast<uint32_t>(ch);
    }
  }
  s_.SendKey(Key::kF2);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return KeyRowIs(p, "Key 1: 00 3C"); })) << s_.Dump();
  EXPECT_TRUE(Quit().Is(0));
  ExpectTerminalRestored();
}

TEST_F(BackendDemo, SmallTerminalShowsANoticeAndRecovers) {
  StartDemo();
  s_.Resize(60, 20);
  ASSERT_TRUE(s_.WaitFor(e2e::SizeNoticeShown)) << "no notice naming the size needed\n" << s_.Dump();
  s_.Resize(80, 25);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PatternShown(p, true); })) << s_.Dump();
  EXPECT_TRUE(Quit().Is(0));
  ExpectTerminalRestored();
}

TEST(BackendDemoNoTerminal, SaysSoAndEndsWithStatus1) {
  CapturedRun run = RunWithoutTerminal(kDemo, {});
  EXPECT_TRUE(run.status.Is(1)) << run.status.ToString();
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace memkite::e2e
