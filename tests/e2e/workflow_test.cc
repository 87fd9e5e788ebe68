// SPDX-License-Identifier: MIT
// MEMKITE's workflows end to end, as a user works with it: grab and diff
// against the running demo, freeze, continuous diff, the hex editor and the
// write back, movement and the address dialog, the search and search next.
// The built program runs in a pseudo-terminal on the simulated console; its
// screen is read through libvterm.
//
// The demo changes RAM with time, so no test counts frames: each waits for the
// state it expects, and where a single diff may come too early (the same
// frame as the grab), it diffs again until the state shows.
//
// Every run sets MEMKITE_LINK=sim: these tests may run as root, and the
// default link would then reach for the real card's I/O ports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pty_session.h"

namespace memkite::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kRed = 4, kLightGrey = 7, kYellow = 14;
constexpr uint32_t kFirstPage = 0x80100000;
// Byte offsets in the first page of the demo.
constexpr int kFrameCounter = 0x10;  // u32, +1 every frame
constexpr int kPageBytes = 320;

// Where byte k of the page is on the screen.
int HexX(int k) { return 14 + 3 * (k % 16); }
int AsciiX(int k) { return 63 + k % 16; }
int RowY(int k) { return 4 + k / 16; }

std::string Label(uint32_t adr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08x: ", adr);
  return buf;
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// The 20 row labels of the page at `adr`.
bool PageAt(const PtySession& s, uint32_t adr) {
  for (int r = 0; r < 20; ++r) {
    if (s.Text(3, 4 + r, 11) != Label(adr + 16u * static_cast<uint32_t>(r))) return false;
  }
  return true;
}

// The two hex digits of byte k as shown.
std::string HexOf(const PtySession& s, int k) { return s.Text(HexX(k), RowY(k), 2); }

// The bytes from k on, as the hex cells show them ("4d 45 4d").
std::string HexRun(const PtySession& s, int k, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += HexOf(s, k + i);
  }
  return out;
}

// A rectangle of the screen that a dialog covers (inclusive).
struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Covers(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Whether byte k's hex cells and ASCII cell (those outside `hidden`) all show
// fg on bg.
bool ByteColoured(const PtySession& s, int k, int fg, int bg, Box hidden = {}) {
  const int y = RowY(k);
  for (int x : {HexX(k), HexX(k) + 1, AsciiX(k)}) {
    if (hidden.Covers(x, y)) continue;
    const TermCell c = s.Cell(x, y);
    if (c.fg != fg || c.bg != bg) return false;
  }
  return true;
}

// Whether any byte of the view shows a difference colour (outside `hidden`).
bool AnyDifference(const PtySession& s, int colour, Box hidden = {}) {
  for (int k = 0; k < kPageBytes; ++k) {
    const int y = RowY(k);
    for (int x : {HexX(k), HexX(k) + 1, AsciiX(k)}) {
      if (hidden.Covers(x, y)) continue;
      const TermCell c = s.Cell(x, y);
      if (c.fg == colour && c.bg == kBlue) return true;
    }
  }
  return false;
}

// The bytes edited since the grab in yellow on blue, every other byte light
// grey on blue: the view after the editor closed.
bool OnlyMarked(const PtySession& s, std::initializer_list<int> marked) {
  for (int k = 0; k < kPageBytes; ++k) {
    const bool m = std::find(marked.begin(), marked.end(), k) != marked.end();
    if (!ByteColoured(s, k, m ? kYellow : kLightGrey, kBlue)) return false;
  }
  return true;
}

// The whole view light grey on blue: no difference colours and no cursor.
bool ViewPlain(const PtySession& s, Box hidden = {}) {
  for (int k = 0; k < kPageBytes; ++k) {
    if (!ByteColoured(s, k, kLightGrey, kBlue, hidden)) return false;
  }
  return true;
}

// Some byte of the frame counter rose (red). Its low byte may have wrapped
// and fallen meanwhile; the byte above it then rose.
bool CounterRose(const PtySession& s) {
  for (int k = kFrameCounter; k < kFrameCounter + 4; ++k) {
    if (ByteColoured(s, k, kRed, kBlue)) return true;
  }
  return false;
}

// Row 2's marks, columns 22-31 and 33-44.
bool MarksAre(const PtySession& s, bool freezed, bool cont) {
  return s.Text(22, 2, 10) == (freezed ? " (freezed)" : std::string(10, ' ')) &&
         s.Text(33, 2, 12) == (cont ? "(cont. diff)" : std::string(12, ' '));
}

// The address dialog of F4 (columns 25-54, rows 10-13) with its field.
constexpr Box kAddressBox{25, 10, 54, 13};
bool AddressDialogShows(const PtySession& s, const std::string& field) {
  return s.Text(32, 11, 17) == "Enter new adress:" && s.Text(36, 12, 1) == "$" &&
         s.Text(37, 12, 8) == field && s.Cell(37, 12).bg == kBlack && s.Cell(44, 12).bg == kBlack;
}

// The search dialog of F9 with its two range fields.
bool SearchDialogShows(const PtySession& s, uint32_t sstart, uint32_t send) {
  return s.Text(16, 11, 23) == "Enter search range:   $" && s.Text(39, 11, 8) == Hex8(sstart) &&
         s.Text(47, 11, 4) == " - $" && s.Text(51, 11, 8) == Hex8(send) &&
         s.Text(16, 13, 13) == "Search for : ";
}

bool NoDialog(const PtySession& s) {
  return s.Text(16, 11, 19) != "Enter search range:" && s.Text(32, 11, 17) != "Enter new adress:" &&
         s.Text(21, 12, 14) != "Current search";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes written to the card's data register at `port`, in order, from a
// MEMKITE_TRACE file ("out 0310 69" lines).
std::vector<uint8_t> WrittenBytes(const std::string& trace, const std::string& port = "0310") {
  std::vector<uint8_t> out;
  std::istringstream in(trace);
  std::string dir, p;
  unsigned value = 0;
  while (in >> dir >> p >> std::hex >> value >> std::dec) {
    if (dir == "out" && p == port) out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// Where in `bytes` a command with `code` starts: its preamble 00 69 69 6E and
// the code. Returns the index just past the code for each.
std::vector<size_t> CommandBodies(const std::vector<uint8_t>& bytes, uint8_t code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 5 <= bytes.size(); ++i) {
    if (bytes[i] == 0x00 && bytes[i + 1] == 0x69 && bytes[i + 2] == 0x69 && bytes[i + 3] == 0x6E &&
        bytes[i + 4] == code) {
      at.push_back(i + 5);
    }
  }
  return at;
}

// A RAM image for sim:FILE: zeros with `pieces` placed at their offsets from
// 0x80000000. On failure returns "".
struct Piece {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};
Piece TextPiece(uint32_t offset, const std::string& text) {
  return {offset, std::vector<uint8_t>(text.begin(), text.end())};
}
std::string WriteRamImage(const TempDir& dir, const std::vector<Piece>& pieces) {
  std::vector<uint8_t> ram(0x10000, 0);
  for (const Piece& p : pieces) {
    for (size_t i = 0; i < p.bytes.size(); ++i) ram.at(p.offset + i) = p.bytes[i];
  }
  const std::string path = dir.path() + "/ram.bin";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(ram.data()), static_cast<std::streamsize>(ram.size()));
  return out ? path : "";
}

class Workflow : public ::testing::Test {
 protected:
  // Starts the program on `link` and waits for the first page at `adr`.
  void Start(const std::string& link = "sim", std::vector<std::string> env = {},
             const std::vector<std::string>& args = {}, uint32_t adr = kFirstPage) {
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=" + link};
    opts.env.insert(opts.env.end(), env.begin(), env.end());
    ASSERT_TRUE(s_.Start(kMemkite, args, opts)) << s_.error();
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return p.Text(2, 2, 12) == "PSX Status: " && PageAt(p, adr);
    })) << s_.Dump();
  }

  // F2 until `pred` holds. A diff taken in the same frame as the grab shows
  // no change yet, so one F2 alone could come too early.
  bool DiffUntil(const std::function<bool(const PtySession&)>& pred) {
    for (int i = 0; i < 40; ++i) {
      s_.SendKey(Key::kF2);
      if (s_.WaitFor(pred, 500ms)) return true;
    }
    return false;
  }

  // Pumps until the program has sent nothing for `quiet`; false when output
  // keeps coming for `bound`.
  bool Settles(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      if (!s_.Pump(quiet)) return true;
    }
    return false;
  }

  // F4, reads the address the dialog offers (the page address), ESC.
  void ExpectAdr(uint32_t adr, const std::string& what) {
    s_.SendKey(Key::kF4);
    EXPECT_TRUE(s_.WaitFor([&](const PtySession& p) { return AddressDialogShows(p, Hex8(adr)); }))
        << what << "\n" << s_.Dump();
    s_.SendKey(Key::kEsc);
    EXPECT_TRUE(s_.WaitFor([&](const PtySession& p) { return NoDialog(p) && PageAt(p, adr); }))
        << what << "\n" << s_.Dump();
  }

  // The search dialog from F9 up to the typed pattern, without the Enter
  // that starts the walk. `start` and `end` are typed over the range fields
  // ("" keeps what they offer).
  void Search(const std::string& start, const std::string& end, char mode_key,
              const std::string& pattern) {
    s_.SendKey(Key::kF9);
    ASSERT_TRUE(s_.WaitForText(16, 11, "Enter search range:   $")) << s_.Dump();
    s_.SendText(start);
    s_.SendKey(Key::kEnter);
    s_.SendText(end);
    s_.SendKey(Key::kEnter);
    s_.SendText(std::string(1, mode_key));
    s_.SendText(pattern);
  }

  void Quit() {
    s_.SendKey(Key::kEsc);
    const ExitStatus st = s_.WaitExit();
    EXPECT_TRUE(st.Is(0)) << st.ToString() << "\n" << s_.Dump();
  }

  PtySession s_;
};

// Grab, let the demo run, diff: the frame counter rose. Frozen, the console
// stands still: a fresh grab and a diff show no change, and the status word is
// the same when F5 lets it run again.
TEST_F(Workflow, DiffShowsTheDemoRunningAndNothingChangesWhileFrozen) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(DiffUntil([](const PtySession& p) {
    return PageAt(p, kFirstPage) && CounterRose(p) && AnyDifference(p, kGreen);
  })) << "no rise of the frame counter and no fallen byte\n" << s_.Dump();
  // Only what the demo changes is coloured: its title stays plain.
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(ByteColoured(s_, k, kLightGrey, kBlue)) << "byte " << k;

  s_.SendKey(Key::kF5);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return MarksAre(p, true, false); })) << s_.Dump();
  const std::string frozen_status = s_.Text(14, 2, 8);

  s_.SendKey(Key::kF1);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return ViewPlain(p); })) << s_.Dump();
  const std::string grabbed = HexRun(s_, 0, 48);  // counter, score, position, timer, random
  // F2, then F4 to know that F2 has been done: the dialog comes after it.
  s_.SendKey(Key::kF2);
  s_.SendKey(Key::kF4);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return AddressDialogShows(p, "80100000"); }))
      << s_.Dump();
  EXPECT_FALSE(AnyDifference(s_, kRed, kAddressBox)) << "a frozen console changed\n" << s_.Dump();
  EXPECT_FALSE(AnyDifference(s_, kGreen, kAddressBox)) << "a frozen console changed\n" << s_.Dump();
  EXPECT_EQ(HexRun(s_, 0, 48), grabbed);
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && ViewPlain(p); }))
      << s_.Dump();

  s_.SendKey(Key::kF5);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return MarksAre(p, false, false); })) << s_.Dump();
  EXPECT_EQ(s_.Text(14, 2, 8), frozen_status) << "the status word moved while the console was halted";
  ASSERT_TRUE(DiffUntil(CounterRose)) << "the demo did not run on after F5\n" << s_.Dump();
  Quit();
}

// F6 on: the refresh colours the changes by itself and keeps reading. F3 does
// nothing meanwhile. F6 off: the screen stands still.
TEST_F(Workflow, ContinuousDiffRefreshesUntilSwitchedOff) {
  ASSERT_NO_FATAL_FAILURE(Start());
  s_.SendKey(Key::kF6);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return MarksAre(p, false, true) && CounterRose(p); }))
      << s_.Dump();
  const std::string counter = HexRun(s_, kFrameCounter, 4);
  ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return HexRun(p, kFrameCounter, 4) != counter; }))
      << "the refresh stopped after one read\n" << s_.Dump();

  // Edit the grab's first byte ('M', 4d) to 00: the refresh shows the
  // console's 4d risen against it. F3 must not write it while the refresh runs.
  s_.SendKey(Key::kF8);
  s_.SendText("00");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexOf(p, 0) == "00" && ByteColoured(p, 1, kLightGrey, kBlack);
  })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexOf(p, 0) == "4d" && ByteColoured(p, 0, kRed, kBlue) && CounterRose(p);
  })) << s_.Dump();
  s_.SendKey(Key::kF3);

  s_.SendKey(Key::kF6);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return MarksAre(p, false, false); })) << s_.Dump();
  EXPECT_TRUE(Settles(500ms, 5s)) << "the screen still changes with continuous diff off\n" << s_.Dump();
  EXPECT_TRUE(CounterRose(s_)) << "the last refresh stays on view\n" << s_.Dump();

  s_.SendKey(Key::kF1);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return ViewPlain(p); })) << s_.Dump();
  EXPECT_EQ(HexOf(s_, 0), "4d") << "F3 wrote while continuous diff was on";
  Quit();
}

// The frame counter as the page shows it (little-endian), or -1 while the
// cells do not hold hex digits.
long long FrameCounterShown(const PtySession& s) {
  unsigned long long v = 0;
  for (int i = 3; i >= 0; --i) {
    unsigned b = 0;
    if (std::sscanf(HexOf(s, kFrameCounter + i).c_str(), "%2x", &b) != 1) return -1;
    v = (v << 8) | b;
  }
  return static_cast<long long>(v);
}

// Under continuous diff the console is halted only while a page is read, so
// the demo runs at nearly its own 60 frames a second. A loop that reads the
// page again at once keeps it halted most of the time (about 13 frames a
// second here); the bound between the two is loose on purpose: it measures
// the demo's share of the time, not the program's speed.
TEST(ContinuousDiff, LetsTheDemoRunAtAboutItsOwnRate) {
  for (const char* rate : {"", "-r60"}) {
    std::vector<std::string> args = {"-c"};
    if (*rate != '\0') args.push_back(rate);
    PtySession s;
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=sim"};
    ASSERT_TRUE(s.Start(kMemkite, args, opts)) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) {
      return PageAt(p, kFirstPage) && MarksAre(p, false, true) && FrameCounterShown(p) > 0;
    })) << s.Dump();
    const auto t0 = std::chrono::steady_clock::now();
    const long long c0 = FrameCounterShown(s);
    // Two seconds of refreshes, then the counter that the latest one shows.
    while (std::chrono::steady_clock::now() - t0 < 2s) s.Pump(50ms);
    const auto t1 = std::chrono::steady_clock::now();
    const long long c1 = FrameCounterShown(s);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double frames_per_s = static_cast<double>(c1 - c0) / seconds;
    EXPECT_GT(frames_per_s, 30.0) << rate << ": the demo ran " << frames_per_s
                                  << " frames a second under continuous diff\n" << s.Dump();
    s.SendKey(Key::kEsc);
    EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
  }
}

// Two bytes edited with F8 and written back with F3 are in console RAM: they
// come back after the view has left the page and returned. Edits that were
// not written are gone with the next grab. The link got exactly one write,
// of just the two bytes typed, so the running frame counter on the same page
// was not put back to the moment of the grab.
TEST_F(Workflow, EditedBytesWrittenBackComeBackWithTheNextGrab) {
  TempDir dir;
  const std::string trace = dir.path() + "/trace";
  ASSERT_NO_FATAL_FAILURE(Start("sim", {"MEMKITE_TRACE=" + trace}));

  // Not written: F1 takes the console's bytes again.
  s_.SendKey(Key::kF8);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return ByteColoured(p, 0, kLightGrey, kBlack) &&
           p.Text(46, 2, 32) == "EDIT: type 0-f, arrows move, ESC";
  })) << "no cursor on the first byte, or no editing message\n" << s_.Dump();
  s_.SendText("1");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexOf(p, 0) == "1d" && ByteColoured(p, 0, kLightGrey, kBlack);
  })) << "the high nibble did not change, or the cursor moved on\n" << s_.Dump();
  s_.SendText("2ab");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexRun(p, 0, 3) == "12 ab 4d" && ByteColoured(p, 2, kLightGrey, kBlack) &&
           ByteColoured(p, 0, kYellow, kBlue) && ByteColoured(p, 1, kYellow, kBlue);
  })) << "the edited bytes are not marked\n" << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexRun(p, 0, 3) == "12 ab 4d" && OnlyMarked(p, {0, 1}) &&
           p.Text(46, 2, 34) == "2 bytes edited, F3 writes them    ";
  })) << s_.Dump();
  EXPECT_EQ(s_.Text(AsciiX(0), 4, 3), ".\u00bdM") << "0x12 and 0xab in the ASCII column";
  s_.SendKey(Key::kF1);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return HexRun(p, 0, 3) == "4d 45 4d" && ViewPlain(p); }))
      << "the grab kept edits that were never written\n" << s_.Dump();

  // Written: gone from view and back, the bytes are the console's now.
  s_.SendKey(Key::kF8);
  s_.SendText("12ab");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexRun(p, 0, 2) == "12 ab" && ByteColoured(p, 2, kLightGrey, kBlack);
  })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return OnlyMarked(p, {0, 1}); })) << s_.Dump();
  s_.SendKey(Key::kF3);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return ViewPlain(p) && p.Text(46, 2, 26) == "wrote 2 bytes at $80100000";
  })) << "the marks stay after the write, or no message\n" << s_.Dump();
  s_.SendKey(Key::kPgDn);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, kFirstPage + 0x140); })) << s_.Dump();
  s_.SendKey(Key::kPgUp);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return PageAt(p, kFirstPage) && HexRun(p, 0, 12) == "12 ab 4d 4b 49 54 45 20 44 45 4d 4f";
  })) << s_.Dump();
  EXPECT_EQ(s_.Text(AsciiX(0), 4, 12), ".\u00bdMKITE DEMO");
  Quit();

  const std::vector<uint8_t> out = WrittenBytes(ReadFile(trace));
  const std::vector<size_t> writes = CommandBodies(out, 0x09);
  ASSERT_EQ(writes.size(), 1u) << "write commands on the link";
  const size_t b = writes[0];
  ASSERT_GE(out.size(), b + 9 + 2);
  // Address 80100000, length 00000002, the exchange 00 before the data:
  // the frame counter at offset 0x10 is not among what was written.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b + 9)),
            (std::vector<uint8_t>{0x80, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
  const size_t data = b + 9;
  EXPECT_EQ(out[data], 0x12);
  EXPECT_EQ(out[data + 1], 0xab);
  // The closing byte, then the resume command: the console runs on.
  const std::vector<size_t> resumes = CommandBodies(out, 0x0D);
  EXPECT_NE(std::find(resumes.begin(), resumes.end(), data + 2 + 1 + 5), resumes.end())
      << "no resume command right after the write";
}

// F3 with nothing edited since the grab writes the whole grab back, as a
// page put back as it was.
TEST_F(Workflow, F3WithoutEditsWritesTheWholeGrab) {
  TempDir dir;
  const std::string trace = dir.path() + "/trace";
  ASSERT_NO_FATAL_FAILURE(Start("sim", {"MEMKITE_TRACE=" + trace}));
  s_.SendKey(Key::kF3);
  ASSERT_TRUE(s_.WaitForText(46, 2, "wrote 320 bytes at $80100000")) << s_.Dump();
  Quit();
  const std::vector<uint8_t> out = WrittenBytes(ReadFile(trace));
  const std::vector<size_t> writes = CommandBodies(out, 0x09);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(writes[0]),
                                 out.begin() + static_cast<long>(writes[0] + 8)),
            (std::vector<uint8_t>{0x80, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40}));
}

// Every printable character the program leaves unbound (capitals, digits and
// punctuation: among them the ones whose codes are the scan codes of F1-F10
// and the arrow and page keys), typed at the real terminal, sends nothing on
// the link and changes nothing on the screen; the real F7 after them still
// resets.
TEST_F(Workflow, TypedCharactersAreNoCommands) {
  TempDir dir;
  const std::string trace = dir.path() + "/trace";
  ASSERT_NO_FATAL_FAILURE(Start("sim", {"MEMKITE_TRACE=" + trace}, {"-f"}));
  std::string typed;
  for (int c = 0x20; c < 0x7F; ++c) {
    if ((c >= 'a' && c <= 'z') || c == '?') continue;  // the letters new screens take, and help
    typed += static_cast<char>(c);
  }
  ASSERT_TRUE(s_.WaitForText(46, 2, "? lists the keys")) << s_.Dump();
  // The whole first frame, not just its first rows, before the snapshot.
  ASSERT_TRUE(Settles(200ms, 5s)) << s_.Dump();
  const std::string before = s_.Dump();
  s_.SendText(typed);
  s_.SendKey(Key::kF7);
  ASSERT_TRUE(s_.WaitForText(46, 2, "console reset")) << s_.Dump();
  const std::string after = s_.Dump();
  // Nothing below the status line changed (the demo is frozen).
  EXPECT_EQ(before.substr(before.find("\n 3|")), after.substr(after.find("\n 3|"))) << after;
  Quit();
  const std::vector<uint8_t> out = WrittenBytes(ReadFile(trace));
  EXPECT_EQ(CommandBodies(out, 0x07).size(), 1u) << "status commands: the start-up's only";
  EXPECT_EQ(CommandBodies(out, 0x01).size(), 1u) << "read commands: the first page only";
  EXPECT_EQ(CommandBodies(out, 0x09).size(), 0u) << "write commands";
  EXPECT_EQ(CommandBodies(out, 0x0D).size(), 0u) << "resume commands (frozen with -f)";
  EXPECT_EQ(CommandBodies(out, 0x14).size(), 1u) << "reset commands: F7's";
}

// The message area (row 2, columns 46-79) says what each command did, white
// on blue, and the status line before it keeps its place.
TEST_F(Workflow, MessageAreaSaysWhatHappened) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(s_.WaitForText(46, 2, "? lists the keys")) << s_.Dump();
  struct Step {
    const char* name;
    std::function<void()> keys;
    const char* message;
  };
  const Step steps[] = {
      {"reset", [&] { s_.SendKey(Key::kF7); }, "console reset"},
      {"F3 refused in continuous diff",
       [&] {
         s_.SendKey(Key::kF6);
         s_.SendKey(Key::kF3);
       },
       "F3 writes nothing in cont. diff"},
      {"a search that finds nothing",
       [&] {
         s_.SendKey(Key::kF6);
         Search("80040000", "80040100", 't', "NO SUCH TEXT");
         s_.SendKey(Key::kEnter);
       },
       "no match to $80040100"},
      {"a search that finds", [&] { Search("80000000", "80200000", 't', "hello world"); s_.SendKey(Key::kEnter); },
       "found at $80040000"},
      {"F10 finds the next one", [&] { s_.SendKey(Key::kF10); }, "found at $80080000"},
      {"an edit left unwritten",
       [&] {
         s_.SendKey(Key::kF8);
         s_.SendText("00");
         s_.SendKey(Key::kEsc);
       },
       "1 byte edited, F3 writes it"},
      {"the write", [&] { s_.SendKey(Key::kF3); }, "wrote 1 byte at $80080000"},
  };
  for (const Step& st : steps) {
    st.keys();
    const std::string want = st.message + std::string(34 - std::strlen(st.message), ' ');
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return p.Text(46, 2, 34) == want; }))
        << st.name << "\n" << s_.Dump();
    const TermCell c = s_.Cell(46, 2);
    EXPECT_EQ(c.bg, kBlue) << st.name;
    EXPECT_EQ(s_.Text(2, 2, 12), "PSX Status: ") << st.name;
  }
  Quit();
}

// A key typed while a search runs stops it: the message says where, for the
// byte walk and for the block search (-b). The range is the whole address
// space, so the key always comes first.
class StoppedSearch : public Workflow, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedSearch, SaysWhere) {
  ASSERT_NO_FATAL_FAILURE(Start("sim", {}, {GetParam()}));
  Search("80000000", "7fffffff", 't', "NO SUCH TEXT");
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitForText(21, 12, "Current search adress : $")) << s_.Dump();
  s_.SendText("x");
  ASSERT_TRUE(s_.WaitForText(46, 2, "search stopped at $")) << s_.Dump();
  const std::string at = s_.Text(65, 2, 8);
  EXPECT_NE(at, "7fffffff");
  EXPECT_EQ(at.find_first_not_of("0123456789abcdef"), std::string::npos) << at;
  Quit();
}

INSTANTIATE_TEST_SUITE_P(ByteWalkAndBlockSearch, StoppedSearch, ::testing::Values("-f", "-b"));

// F7 restarts the demo, which sets its RAM up afresh: a byte written over
// before the reset is back.
TEST_F(Workflow, ResetRestoresTheDemosRam) {
  ASSERT_NO_FATAL_FAILURE(Start());
  s_.SendKey(Key::kF8);
  s_.SendText("00");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return HexOf(p, 0) == "00"; })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return OnlyMarked(p, {0}); })) << s_.Dump();
  s_.SendKey(Key::kF3);
  // The written 00 is the console's now: a diff shows it unchanged.
  ASSERT_TRUE(DiffUntil([](const PtySession& p) {
    return CounterRose(p) && HexOf(p, 0) == "00" && ByteColoured(p, 0, kLightGrey, kBlue);
  })) << s_.Dump();
  s_.SendKey(Key::kF7);
  ASSERT_TRUE(DiffUntil([](const PtySession& p) {
    return HexRun(p, 0, 12) == "4d 45 4d 4b 49 54 45 20 44 45 4d 4f" && ByteColoured(p, 0, kRed, kBlue) &&
           ByteColoured(p, 1, kLightGrey, kBlue);
  })) << "the reset did not set the demo up again\n" << s_.Dump();
  EXPECT_TRUE(MarksAre(s_, false, false));
  Quit();
}

// The movement keys read the page at the new address, and the address wraps
// at 2^32 both ways.
TEST_F(Workflow, MovementReadsTheNewPageAndWraps) {
  ASSERT_NO_FATAL_FAILURE(Start("sim", {}, {"-$800c0000"}, 0x800c0000));
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexRun(p, 0, 10) == "de ad be ef 12 00 34 12 ff 34";
  })) << s_.Dump();
  struct Step {
    const char* name;
    Key key;
    uint32_t adr;       // the page afterwards
    const char* bytes;  // its first bytes, or null where RAM shows nothing known
  };
  const Step steps[] = {
      {"Right", Key::kRight, 0x800c0001, "ad be ef 12"},
      {"Left", Key::kLeft, 0x800c0000, "de ad be ef"},
      {"Up", Key::kUp, 0x800bfff0, nullptr},
      {"Down", Key::kDown, 0x800c0000, "de ad be ef"},
      {"PgUp", Key::kPgUp, 0x800bfec0, nullptr},
      {"PgDn", Key::kPgDn, 0x800c0000, "de ad be ef"},
  };
  for (const Step& st : steps) {
    s_.SendKey(st.key);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return PageAt(p, st.adr) && (st.bytes == nullptr || HexRun(p, 0, 4) == st.bytes);
    })) << st.name << "\n" << s_.Dump();
  }
  // A page that ends with the patterns: its last row shows them.
  s_.SendKey(Key::kPgUp);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x800bfec0); })) << s_.Dump();
  s_.SendKey(Key::kDown);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return PageAt(p, 0x800bfed0) && HexRun(p, 0x130, 4) == "de ad be ef";
  })) << "the last row does not show the page's bytes 0x130 on\n" << s_.Dump();

  // Through 2^32: the low end of RAM repeats at 0.
  s_.SendKey(Key::kF4);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return AddressDialogShows(p, "800bfed0"); }))
      << s_.Dump();
  s_.SendText("ffffffff");
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, 0xffffffff); }))
      << s_.Dump();
  s_.SendKey(Key::kRight);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x00000000); })) << s_.Dump();
  s_.SendKey(Key::kUp);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0xfffffff0); })) << s_.Dump();
  Quit();
}

// The address dialog: what the user types over the field, and how it ends.
TEST_F(Workflow, AddressDialogJumpsOrCancels) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // text, or "<" / ">" for Left / Right
    std::string field;               // what the field shows before the last key
    Key end;
    uint32_t adr;  // the page afterwards
  };
  const Case cases[] = {
      {"digits overtype the field", {"8004"}, "80040000", Key::kEnter, 0x80040000},
      {"ESC cancels", {"1234"}, "12340000", Key::kEsc, 0x80040000},
      {"deadbeef is a cancel", {"deadbeef"}, "deadbeef", Key::kEnter, 0x80040000},
      {"Enter at once keeps the address", {}, "80040000", Key::kEnter, 0x80040000},
      {"upper case is hex, other keys are ignored", {"8xyz00C"}, "800c0000", Key::kEnter,
       0x800C0000},
      {"Left and Right move over the digits", {"8", ">", ">", "8", "<", "<", "<", "<", "<", "0"},
       "00080000", Key::kEnter, 0x00080000},
      {"a ninth digit stays in the last cell", {"800800001"}, "80080001", Key::kEnter, 0x80080001},
  };
  uint32_t adr = 0x80100000;
  for (const Case& c : cases) {
    s_.SendKey(Key::kF4);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return AddressDialogShows(p, Hex8(adr)); }))
        << c.name << ": the dialog does not offer the page address\n" << s_.Dump();
    for (const std::string& t : c.typed) {
      if (t == "<") {
        s_.SendKey(Key::kLeft);
      } else if (t == ">") {
        s_.SendKey(Key::kRight);
      } else {
        s_.SendText(t);
      }
    }
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return AddressDialogShows(p, c.field); }))
        << c.name << "\n" << s_.Dump();
    s_.SendKey(c.end);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return NoDialog(p) && PageAt(p, c.adr) && ViewPlain(p);
    })) << c.name << "\n" << s_.Dump();
    adr = c.adr;
  }
  // The page read after the jump: "Hello World" at 0x80080000, shown from
  // 0x80080001.
  EXPECT_EQ(s_.Text(AsciiX(0), 4, 10), "ello World") << s_.Dump();
  Quit();
}

// A text search over a small range finds three occurrences in either case,
// one after the other with F10, and F10 past the last leaves the page where it
// is. The dialog remembers the range.
TEST_F(Workflow, TextSearchStepsThroughOccurrencesInEitherCase) {
  TempDir dir;
  const std::string image = WriteRamImage(dir, {TextPiece(0x1000, "MemKite"), TextPiece(0x1234, "memkite"),
                                                TextPiece(0x1800, "MEMKITX"), TextPiece(0x2000, "MEMKITE")});
  ASSERT_NE(image, "");
  ASSERT_NO_FATAL_FAILURE(Start("sim:" + image));

  ASSERT_NO_FATAL_FAILURE(Search("80000f00", "80003000", 't', "memkite"));
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return SearchDialogShows(p, 0x80000f00, 0x80003000) && p.Text(29, 13, 1) == "T" &&
           p.Text(31, 13, 8) == "MEMKITE ";
  })) << "the dialog does not show the range, the mode and the upper-cased text\n" << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x80001000) && p.Text(AsciiX(0), 4, 7) == "MemKite";
  })) << s_.Dump();
  EXPECT_TRUE(ViewPlain(s_));

  for (uint32_t at : {0x80001234u, 0x80002000u}) {
    s_.SendKey(Key::kF10);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) { return NoDialog(p) && PageAt(p, at); }))
        << "F10 to " << Hex8(at) << "\n" << s_.Dump();
  }
  EXPECT_EQ(s_.Text(AsciiX(0), 4, 7), "MEMKITE");
  s_.SendKey(Key::kF10);  // nothing more up to the range end
  ExpectAdr(0x80002000, "F10 with no further match");

  // The next dialog offers the last range.
  s_.SendKey(Key::kF9);
  EXPECT_TRUE(s_.WaitFor([](const PtySession& p) { return SearchDialogShows(p, 0x80000f00, 0x80003000); }))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, 0x80002000); }))
      << s_.Dump();
  Quit();
}

// A hex search with a wildcard pair ('-' types "??") matches any byte there,
// overlapping matches included, and skips a near miss.
TEST_F(Workflow, HexSearchWithAWildcardStepsThroughEveryMatch) {
  TempDir dir;
  const std::string image = WriteRamImage(dir, {{0x3000, {0x12, 0x00, 0x34}},
                                                {0x3008, {0x12, 0x00, 0x35}},
                                                {0x3010, {0x12, 0xff, 0x34}},
                                                {0x3020, {0x12, 0x12, 0x34, 0x34}}});
  ASSERT_NE(image, "");
  ASSERT_NO_FATAL_FAILURE(Start("sim:" + image));

  ASSERT_NO_FATAL_FAILURE(Search("80002f00", "80003100", 'h', "12-34"));
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return SearchDialogShows(p, 0x80002f00, 0x80003100) && p.Text(29, 13, 1) == "H" &&
           p.Text(31, 13, 7) == "12??34 ";
  })) << "the dialog does not show the hex mode and the wildcard pair\n" << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x80003000) && HexRun(p, 0, 3) == "12 00 34";
  })) << s_.Dump();

  struct Next {
    uint32_t adr;
    const char* bytes;
  };
  const Next nexts[] = {{0x80003010, "12 ff 34"}, {0x80003020, "12 12 34"}, {0x80003021, "12 34 34"}};
  for (const Next& n : nexts) {
    s_.SendKey(Key::kF10);
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return NoDialog(p) && PageAt(p, n.adr) && HexRun(p, 0, 3) == n.bytes;
    })) << "F10 to " << Hex8(n.adr) << "\n" << s_.Dump();
  }
  s_.SendKey(Key::kF10);
  ExpectAdr(0x80003021, "F10 with no further match");
  Quit();
}

// A range through the wrap, from 0xfffffff0 to 0x10 in signed order, with
// RAM (which repeats from 0) starting with the pattern: the match at address
// 0 is a match like any other, not "nothing found".
TEST_F(Workflow, AMatchAtAddressZeroIsFound) {
  TempDir dir;
  const std::string image = WriteRamImage(dir, {TextPiece(0, "ZERO")});
  ASSERT_NE(image, "");
  ASSERT_NO_FATAL_FAILURE(Start("sim:" + image));
  ASSERT_NO_FATAL_FAILURE(Search("fffffff0", "00000010", 't', "zero"));
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x00000000) && p.Text(AsciiX(0), 4, 4) == "ZERO";
  })) << s_.Dump();
  // F10 from 1 finds nothing more; the page stays at 0.
  s_.SendKey(Key::kF10);
  ExpectAdr(0x00000000, "F10 after the match at 0");
  Quit();
}

// The workflow on the running demo: a pattern typed with the hex
// editor at an odd address and written with F3 is found as text (typed in
// lower case) and as hex with a wildcard; the page starts at the match.
TEST_F(Workflow, PatternWrittenWithTheEditorIsFoundAsTextAndAsHex) {
  ASSERT_NO_FATAL_FAILURE(Start());
  s_.SendKey(Key::kF4);
  s_.SendText("80150000");
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, 0x80150000); }))
      << s_.Dump();
  s_.SendKey(Key::kF8);
  for (int i = 0; i < 7; ++i) s_.SendKey(Key::kRight);
  s_.SendText("5a713778");  // "Zq7x"
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return HexRun(p, 7, 4) == "5a 71 37 78" && ByteColoured(p, 11, kLightGrey, kBlack);
  })) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return OnlyMarked(p, {7, 8, 9, 10}); })) << s_.Dump();
  s_.SendKey(Key::kF3);

  ASSERT_NO_FATAL_FAILURE(Search("8014ff00", "80150100", 't', "zq7x"));
  ASSERT_TRUE(s_.WaitForText(31, 13, "ZQ7X ")) << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x80150007) && p.Text(AsciiX(0), 4, 4) == "Zq7x";
  })) << "the text search did not land on the written bytes\n" << s_.Dump();

  s_.SendKey(Key::kPgUp);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return PageAt(p, 0x80150007 - 0x140); })) << s_.Dump();
  ASSERT_NO_FATAL_FAILURE(Search("", "", 'x', "5a-37"));
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return SearchDialogShows(p, 0x8014ff00, 0x80150100) && p.Text(29, 13, 1) == "H" &&
           p.Text(31, 13, 7) == "5a??37 ";
  })) << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x80150007) && HexRun(p, 0, 4) == "5a 71 37 78";
  })) << "the hex search did not land on the written bytes\n" << s_.Dump();
  Quit();
}

// The default range, 0x80000000 to 0x80200000, walked to its last page.
TEST_F(Workflow, DefaultRangeSearchFindsTheEndOfRam) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Search("", "", 't', "the end"));
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return SearchDialogShows(p, 0x80000000, 0x80200000) && p.Text(31, 13, 8) == "THE END ";
  })) << s_.Dump();
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor(
      [](const PtySession& p) {
        return NoDialog(p) && PageAt(p, 0x801ffff0) && p.Text(AsciiX(0), 4, 7) == "THE END";
      },
      60s))
      << s_.Dump();
  Quit();
}

// A key during a walk that would take hours ends it at the range end, where
// the pattern is compared once: the range ends on a copy of "THE END" (RAM
// repeats from 0), so the walk lands there. The walk takes the key's one
// byte; 'P' would otherwise move the page down.
TEST_F(Workflow, AKeyEndsALongSearchAtTheRangeEnd) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Search("a0800000", "001ffff0", 't', "the end"));
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    const std::string a = p.Text(46, 12, 8);
    return p.Text(21, 12, 25) == "Current search adress : $" && a.size() == 8 &&
           a.find_first_not_of("0123456789abcdef") == std::string::npos && a >= "a0800000";
  })) << "no walk on view\n" << s_.Dump();
  s_.SendText("P");
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) {
    return NoDialog(p) && PageAt(p, 0x001ffff0) && p.Text(AsciiX(0), 4, 7) == "THE END";
  })) << "the key did not end the walk at the range end\n" << s_.Dump();
  ExpectAdr(0x001ffff0, "after the walk took the key");
  Quit();
}

// While a search walks the default range, the box shows where it is: an
// address inside the range, frame after frame, both as the byte walk and as
// the block search (-b) walk it (on a slow card: on the simulator it is over
// within a frame or two).
TEST(SearchProgress, TheBoxShowsTheWalkUnderWay) {
  const std::pair<const char*, const char*> runs[] = {{"", ""}, {"-b", "busy=100"}};
  for (const auto& [option, faults] : runs) {
    PtySession s;
    PtyOptions opts;
    opts.env = {"MEMKITE_LINK=sim"};
    if (*faults != '\0') opts.env.push_back(std::string("MEMKITE_SIM_FAULTS=") + faults);
    std::vector<std::string> args;
    if (*option != '\0') args.push_back(option);
    ASSERT_TRUE(s.Start(kMemkite, args, opts)) << s.error();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return PageAt(p, kFirstPage); })) << s.Dump();
    s.SendKey(Key::kF9);
    ASSERT_TRUE(s.WaitForText(16, 11, "Enter search range:   $")) << s.Dump();
    s.SendKey(Key::kEnter);
    s.SendKey(Key::kEnter);
    s.SendText("tzzqqxx");
    ASSERT_TRUE(s.WaitForText(31, 13, "ZZQQXX")) << s.Dump();
    s.SendKey(Key::kEnter);
    std::vector<std::string> seen;
    ASSERT_TRUE(s.WaitFor([&](const PtySession& p) {
      const std::string a = p.Text(46, 12, 8);
      if (p.Text(21, 12, 25) == "Current search adress : $" && a > "80000000" && a < "80200000" &&
          a.find_first_not_of("0123456789abcdef") == std::string::npos &&
          (seen.empty() || seen.back() != a)) {
        seen.push_back(a);
      }
      return seen.size() >= 2;
    })) << option << ": the box showed no walk under way\n" << s.Dump();
    ASSERT_TRUE(s.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, kFirstPage); },
                          std::chrono::seconds(60)))
        << option << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    EXPECT_TRUE(s.WaitExit().Is(0)) << s.Dump();
  }
}

// A cancelled dialog keeps what was confirmed before the cancel.
TEST_F(Workflow, SearchDialogCancelKeepsTheConfirmedStart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  s_.SendKey(Key::kF9);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return SearchDialogShows(p, 0x80000000, 0x80200000); }))
      << s_.Dump();
  s_.SendText("80040000");
  s_.SendKey(Key::kEnter);
  s_.SendText("8005");
  ASSERT_TRUE(s_.WaitForText(51, 11, "80050000")) << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, kFirstPage); }))
      << s_.Dump();
  s_.SendKey(Key::kF9);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return SearchDialogShows(p, 0x80040000, 0x80200000); }))
      << "the confirmed start was not kept, or the cancelled end was\n" << s_.Dump();
  // ESC at the mode prompt cancels too; the mode cell stays blank.
  s_.SendKey(Key::kEnter);
  s_.SendKey(Key::kEnter);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return p.cursor_x() == 29 && p.cursor_y() == 13; }))
      << s_.Dump();
  s_.SendKey(Key::kEsc);
  ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, kFirstPage); }))
      << s_.Dump();
  Quit();
}

// The mode prompt takes one byte: only a lower-case t chooses text. An arrow
// key's scan code stays waiting and is the pattern field's first key.
TEST_F(Workflow, ModeKeyChoosesTextOrHex) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    std::string bytes;  // the mode key as typed; empty: the Right arrow
    const char* mode_cell;
    int cursor_x;  // where the pattern field's cursor stands
  };
  const Case cases[] = {
      {"t", "t", "T", 31},
      {"T", "T", "H", 31},
      {"Enter", "\r", "H", 31},
      {"x", "x", "H", 31},
      {"Right arrow", "", "H", 32},
  };
  for (const Case& c : cases) {
    s_.SendKey(Key::kF9);
    ASSERT_TRUE(s_.WaitForText(16, 11, "Enter search range:   $")) << c.name << "\n" << s_.Dump();
    s_.SendKey(Key::kEnter);
    s_.SendKey(Key::kEnter);
    if (c.bytes.empty()) {
      s_.SendKey(Key::kRight);
    } else {
      s_.SendText(c.bytes);
    }
    ASSERT_TRUE(s_.WaitFor([&](const PtySession& p) {
      return p.Text(29, 13, 1) == c.mode_cell && p.cursor_x() == c.cursor_x && p.cursor_y() == 13;
    })) << c.name << "\n" << s_.Dump();
    s_.SendKey(Key::kEsc);  // an empty pattern cancels
    ASSERT_TRUE(s_.WaitFor([](const PtySession& p) { return NoDialog(p) && PageAt(p, kFirstPage); }))
        << c.name << "\n" << s_.Dump();
  }
  Quit();
}

}  // namespace
}  // namespace memkite::e2e
