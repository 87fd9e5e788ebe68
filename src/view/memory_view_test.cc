// SPDX-License-Identifier: MIT
#include "view/memory_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>


namespace memkite {
namespace {

using namespace std::string_literals;

constexpr int32_t kAdr = static_cast<int32_t>(0x80100000);

// Column of the hex digits and of the ASCII cell of page column c.
int HexCol(int c) { return 14 + 3 * c; }
int AsciiCol(int c) { return 63 + c; }

// The frame's colours and sentinels in the columns the view must not touch
// (1, 2, 79 and 80 of the view rows).
void Frame(Screen& s) {
  s.textcolor(kLightGrey);
  s.textbackground(kBlue);
  s.clrscr();
  for (int row = 4; row <= 23; ++row) {
    s.gotoxy(1, row);
    s.cputs("|x");
    s.gotoxy(79, row);
    s.cputs("x|");
  }
}

// A screen with the frame on it, and two pages.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Frame(screen);
    std::memset(old_page, 0, sizeof old_page);
    std::memset(new_page, 0, sizeof new_page);
  }

  // Checks both cells of byte k: the two hex digits and the ASCII character.
  void ExpectByteColours(int k, int fg, int bg, const std::string& what) {
    const int row = 4 + k / 16;
    const int c = k % 16;
    for (int col : {HexCol(c), HexCol(c) + 1, AsciiCol(c)}) {
      EXPECT_EQ(screen.at(col, row).fg, fg) << what << " byte " << k << " col " << col;
      EXPECT_EQ(screen.at(col, row).bg, bg) << what << " byte " << k << " col " << col;
    }
    EXPECT_EQ(screen.at(HexCol(c) + 2, row).bg, kBlue) << what << " blank after byte " << k;
  }

  Screen screen;
  uchar old_page[kBufferSize];
  uchar new_page[kBufferSize];
};

TEST_F(ViewTest, RowsShowLabelHexAndAscii) {
  for (int k = 0; k < kPageSize; ++k) new_page[k] = static_cast<uchar>(k);
  ShowBuffer(screen, kAdr, new_page, new_page, 0, 0);

  struct Row {
    int page_row;
    std::string text;  // columns 1 to 80
  } rows[] = {
      {0, "|x$80100000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  ................x|"},
      {2, "|x$80100020: 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f   !\"#$%&'()*+,-./x|"},
      {7, "|x$80100070: 70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f  pqrstuvwxyz{|}~\x7fx|"},
      {8, "|x$80100080: 80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f  "
          "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8fx|"},
      {15, "|x$801000f0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff  "
           "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe.x|"},
      {19, "|x$80100130: 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f  0123456789:;<=>?x|"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(screen.RowText(4 + r.page_row), r.text) << "page row " << r.page_row;
  // The frame's rows around the view are left alone.
  EXPECT_EQ(screen.RowText(3), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
}

TEST_F(ViewTest, AsciiCellGlyphs) {
  struct Case {
    uchar byte;
    uchar shown;
  } cases[] = {
      {0x20, ' '}, {0x00, '.'}, {0x1F, '.'}, {0xFF, '.'}, {0x7F, 0x7F}, {0xFE, 0xFE},
      {0x0A, '.'}, {0x0D, '.'}, {0x41, 'A'}, {0x80, 0x80}, {0xB3, 0xB3},
  };
  for (const Case& c : cases) {
    new_page[37] = c.byte;
    ShowBuffer(screen, kAdr, new_page, new_page, 0, 0);
    EXPECT_EQ(screen.at(AsciiCol(5), 6).ch, c.shown) << "byte " << int{c.byte};
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c.byte);
    EXPECT_EQ(screen.Text(HexCol(5), 6, 2), hex) << "byte " << int{c.byte};
    // A control byte must not move anything on the row.
    EXPECT_EQ(screen.at(AsciiCol(6), 6).ch, '.') << "byte " << int{c.byte};
  }
}

TEST_F(ViewTest, DifferenceColoursCompareUnsignedAndStrictly) {
  struct Case {
    const char* name;
    uchar old_byte, new_byte;
    int fg;
  } cases[] = {
      {"equal", 0x55, 0x55, kLightGrey},
      {"rose by one", 0x01, 0x02, kRed},
      {"fell by one", 0x02, 0x01, kGreen},
      {"ff to 00 is a fall", 0xFF, 0x00, kGreen},
      {"7f to 80 is a rise", 0x7F, 0x80, kRed},
      {"80 to 7f is a fall", 0x80, 0x7F, kGreen},
      {"00 to ff is a rise", 0x00, 0xFF, kRed},
      {"equal high bytes", 0xFE, 0xFE, kLightGrey},
  };
  for (const Case& c : cases) {
    for (int k : {0, 37, 319}) {
      SetUp();
      old_page[k] = c.old_byte;
      new_page[k] = c.new_byte;
      ShowBuffer(screen, kAdr, old_page, new_page, 0, 0);
      ExpectByteColours(k, c.fg, kBlue, c.name);
      // Its neighbours are equal and stay grey.
      ExpectByteColours(k == 0 ? 1 : k - 1, kLightGrey, kBlue, c.name);
    }
  }
}

TEST_F(ViewTest, SameBufferOrNullShowsNoColours) {
  for (int k = 0; k < kPageSize; ++k) new_page[k] = static_cast<uchar>(k * 7);
  for (const uchar* old : {static_cast<const uchar*>(new_page), static_cast<const uchar*>(nullptr)}) {
    ShowBuffer(screen, kAdr, old, new_page, 0, 0);
    for (int k = 0; k < kPageSize; ++k) ExpectByteColours(k, kLightGrey, kBlue, "no compare");
  }
}

TEST_F(ViewTest, CursorCellIsGreyOnBlackAndSuppressesColours) {
  struct Case {
    const char* name;
    int x, y;
    int k;  // the byte under the cursor
  } cases[] = {
      {"first byte", 1, 1, 0},
      {"last byte", 16, 20, 319},
      {"middle", 6, 3, 37},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int k = 0; k < kPageSize; ++k) {
      old_page[k] = static_cast<uchar>(k);
      new_page[k] = static_cast<uchar>(k % 2 ? k + 1 : k - 1);  // every byte differs
    }
    ShowBuffer(screen, kAdr, old_page, new_page, c.x, c.y);
    for (int k = 0; k < kPageSize; ++k) {
      if (k == c.k) {
        ExpectByteColours(k, kLightGrey, kBlack, c.name);
      } else {
        ExpectByteColours(k, kLightGrey, kBlue, c.name);
      }
    }
  }
  // The spots of the two ends, by screen position.
  SetUp();
  ShowBuffer(screen, kAdr, old_page, new_page, 16, 20);
  EXPECT_EQ(screen.at(59, 23).bg, kBlack);
  EXPECT_EQ(screen.at(60, 23).bg, kBlack);
  EXPECT_EQ(screen.at(61, 23).bg, kBlue);
  EXPECT_EQ(screen.at(78, 23).bg, kBlack);
  SetUp();
  ShowBuffer(screen, kAdr, old_page, new_page, 1, 1);
  EXPECT_EQ(screen.at(14, 4).bg, kBlack);
  EXPECT_EQ(screen.at(15, 4).bg, kBlack);
  EXPECT_EQ(screen.at(16, 4).bg, kBlue);
  EXPECT_EQ(screen.at(63, 4).bg, kBlack);
}

TEST_F(ViewTest, LabelsAreUnsignedAndWrapAtTheTop) {
  ShowBuffer(screen, static_cast<int32_t>(0xFFFFFFF0), new_page, new_page, 0, 0);
  EXPECT_EQ(screen.Text(3, 4, 11), "$fffffff0: ");
  EXPECT_EQ(screen.Text(3, 5, 11), "$00000000: ");
  EXPECT_EQ(screen.Text(3, 6, 11), "$00000010: ");
  EXPECT_EQ(screen.Text(3, 23, 11), "$00000120: ");
  ShowBuffer(screen, 0x7FFFFFF8, new_page, new_page, 0, 0);
  EXPECT_EQ(screen.Text(3, 4, 11), "$7ffffff8: ");
  EXPECT_EQ(screen.Text(3, 5, 11), "$80000008: ");
}

TEST_F(ViewTest, LabelsAndGapsAreGreyOnBlue) {
  old_page[15] = 1;  // byte 15 fell: its colour must not leak into the gap
  screen.textcolor(kYellow);
  screen.textbackground(kBlack);  // whatever the caller left selected
  ShowBuffer(screen, kAdr, old_page, new_page, 0, 0);
  for (int col = 3; col <= 13; ++col) {
    EXPECT_EQ(screen.at(col, 4).fg, kLightGrey) << col;
    EXPECT_EQ(screen.at(col, 4).bg, kBlue) << col;
  }
  EXPECT_EQ(screen.at(62, 4).ch, ' ');
  EXPECT_EQ(screen.at(62, 4).bg, kBlue);
}

TEST_F(ViewTest, LeavesBlueBackgroundLastForegroundAndCursorOnRow24) {
  struct Case {
    const char* name;
    uchar old_last, new_last;
    int x, y;
    int fg;
  } cases[] = {
      {"last byte equal", 5, 5, 0, 0, kLightGrey},
      {"last byte rose", 5, 6, 0, 0, kRed},
      {"last byte fell", 6, 5, 0, 0, kGreen},
      {"cursor on the last byte", 6, 5, 16, 20, kLightGrey},
  };
  for (const Case& c : cases) {
    SetUp();
    old_page[0] = 1;  // an earlier coloured byte must not decide the result
    old_page[319] = c.old_last;
    new_page[319] = c.new_last;
    screen.textcolor(kYellow);
    screen.textbackground(kBlack);
    ShowBuffer(screen, kAdr, old_page, new_page, c.x, c.y);
    EXPECT_EQ(screen.textcolor(), c.fg) << c.name;
    EXPECT_EQ(screen.textbackground(), kBlue) << c.name;
    EXPECT_EQ(screen.wherex(), 1) << c.name;
    EXPECT_EQ(screen.wherey(), 24) << c.name;
  }
}

TEST_F(ViewTest, RepaintCoversADialog) {
  createwindow(screen, 15, 10, 50, 5);
  ShowBuffer(screen, kAdr, new_page, new_page, 0, 0);
  for (int row = 10; row <= 14; ++row)
    EXPECT_EQ(screen.Text(3, row, 76).find('\xb3'), std::string::npos) << row;
}

// Collects what would have gone to a redirected standard output.
class CapturingSink : public StdoutSink {
 public:
  void Write(const char* text, size_t len) override { out.append(text, len); }
  std::string out;
};

TEST_F(ViewTest, WritesNothingToARedirectedStandardOutput) {
  CapturingSink sink;
  screen.SetStdoutSink(&sink);
  new_page[0] = 'Q';
  ShowBuffer(screen, kAdr, new_page, new_page, 0, 0);
  EXPECT_EQ(sink.out, "");
  EXPECT_EQ(screen.at(AsciiCol(0), 4).ch, 'Q');  // painted on the screen all the same
}

TEST_F(ViewTest, TouchesOnlyThePage) {
  // Buffers of exactly one page on the heap, so a sanitizer build sees any
  // access past byte 319; and the buffers are not changed.
  auto oldp = std::make_unique<uchar[]>(kPageSize);
  auto newp = std::make_unique<uchar[]>(kPageSize);
  for (int k = 0; k < kPageSize; ++k) {
    oldp[k] = static_cast<uchar>(k);
    newp[k] = static_cast<uchar>(k * 3);
  }
  ShowBuffer(screen, kAdr, oldp.get(), newp.get(), 0, 0);
  ShowBuffer(screen, kAdr, oldp.get(), newp.get(), 16, 20);
  for (int k = 0; k < kPageSize; ++k) {
    ASSERT_EQ(oldp[k], static_cast<uchar>(k));
    ASSERT_EQ(newp[k], static_cast<uchar>(k * 3));
  }
}

// The page as a text console would write it, cell by cell in its current
// colours: the label, each byte's two digits and the blank after them, the
// gap, each byte's glyph; then the cursor to column 1 of row 24, on blue.
void PaintByHand(Screen& s, uint32_t adr, const uchar* before, const uchar* now, int x, int y,
                 const uchar* marks) {
  if (before == nullptr) before = now;
  const bool cursor = x != 0 || y != 0;
  const bool compare = !cursor && before != now;
  auto colours = [&](int k) {
    int fg = kLightGrey, bg = kBlue;
    if (compare && now[k] > before[k]) fg = kRed;
    if (compare && now[k] < before[k]) fg = kGreen;
    if (marks != nullptr && marks[k] != 0 && !(compare && now[k] != before[k])) fg = kYellow;
    if (cursor && k == (y - 1) * 16 + (x - 1)) fg = kLightGrey, bg = kBlack;
    s.textcolor(fg);
    s.textbackground(bg);
  };
  for (int r = 0; r < 20; ++r) {
    s.gotoxy(3, 4 + r);
    s.textcolor(kLightGrey);
    s.textbackground(kBlue);
    s.cprintf("$%08x: ", adr + 16u * static_cast<uint32_t>(r));
    for (int c = 0; c < 16; ++c) {
      colours(16 * r + c);
      s.cprintf("%02x", now[16 * r + c]);
      s.textbackground(kBlue);
      s.putch(' ');
    }
    s.putch(' ');  // the gap keeps the last byte's foreground
    for (int c = 0; c < 16; ++c) {
      const uchar b = now[16 * r + c];
      colours(16 * r + c);
      s.putch(b >= 0x20 && b != 0xFF ? b : '.');
    }
  }
  s.gotoxy(1, 24);
  s.textbackground(kBlue);
}

// The first difference between the view's cells and the cursor and colours
// of two screens, or "" when they agree.
std::string FirstDifference(const Screen& got, const Screen& want) {
  for (int row = 4; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell& g = got.at(col, row);
      const Cell& w = want.at(col, row);
      if (!(g == w)) {
        char text[160];
        std::snprintf(text, sizeof text, "col %d row %d: %02x %d/%d/%d, want %02x %d/%d/%d", col, row,
                      g.ch, g.fg, g.bg, g.glyphs, w.ch, w.fg, w.bg, w.glyphs);
        return text;
      }
    }
  }
  if (got.wherex() != want.wherex() || got.wherey() != want.wherey()) return "the cursor";
  if (got.textcolor() != want.textcolor() || got.textbackground() != want.textbackground())
    return "the colours";
  return "";
}

// Every cell of the view, in every way of painting it, is what the text
// console's writes would leave: random pages against themselves, against an
// old page, with marks, with a cursor, at an address that wraps.
TEST_F(ViewTest, EveryCellIsWhatATextConsoleWritingCellByCellLeaves) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uchar>(seed >> 16);
  };
  uchar marks[kPageSize];
  struct Mode {
    const char* name;
    bool against_old, marked;
    int x, y;
    uint32_t adr;
  };
  const Mode modes[] = {
      {"a grab, shown against itself", false, false, 0, 0, 0x80100000u},
      {"against the old page", true, false, 0, 0, 0x80100000u},
      {"against the old page, with marks", true, true, 0, 0, 0x801FFFF0u},
      {"a cursor, with marks", true, true, 7, 11, 0x80000000u},
      {"a cursor at the last byte", true, false, 16, 20, 0xFFFFFF60u},
  };
  for (int round = 0; round < 50; ++round) {
    for (int k = 0; k < kPageSize; ++k) {
      old_page[k] = next();
      new_page[k] = next() % 4 == 0 ? next() : old_page[k];
      marks[k] = next() % 8 == 0;
    }
    for (const Mode& m : modes) {
      Screen by_hand;
      Frame(by_hand);
      Frame(screen);
      const uchar* before = m.against_old ? old_page : new_page;
      const uchar* shown_marks = m.marked ? marks : nullptr;
      ShowBuffer(screen, static_cast<int32_t>(m.adr), before, new_page, m.x, m.y, shown_marks);
      PaintByHand(by_hand, m.adr, before, new_page, m.x, m.y, shown_marks);
      ASSERT_EQ(FirstDifference(screen, by_hand), "") << m.name << ", round " << round;
    }
  }
}

// Asked to paint what its cells already show on a screen that nothing has
// changed since, the view may leave them; after anything else the second
// painting is whole.
TEST_F(ViewTest, ASecondPaintingIsWholeWhateverHappenedInBetween) {
  uchar marks[kPageSize] = {};
  struct Between {
    const char* name;
    std::function<void(Screen*&, Screen&, int32_t&, int&)> act;  // may swap the screen
  };
  Screen other, copy_source;
  const Between cases[] = {
      {"nothing", [](Screen*&, Screen&, int32_t&, int&) {}},
      {"a write over a hex cell",
       [](Screen*& s, Screen&, int32_t&, int&) { s->Poke(20, 9, "ZZ", kWhite, kRed); }},
      {"a box over the view", [](Screen*& s, Screen&, int32_t&, int&) { createwindow(*s, 10, 8, 30, 6); }},
      {"painted on another screen that has seen as many changes",
       [&](Screen*& s, Screen&, int32_t&, int&) {
         while (other.version() < s->version()) other.Poke(20, 9, "Z", kWhite, kRed);
         s = &other;
       }},
      {"a copy of the screen, written over",
       [&](Screen*& s, Screen& view, int32_t&, int&) {
         copy_source = view;
         copy_source.Poke(20, 9, "ZZ", kWhite, kRed);
         s = &copy_source;
       }},
      {"a byte of the same buffer changed", [&](Screen*&, Screen&, int32_t&, int&) { new_page[100] ^= 0xFF; }},
      {"a mark added to the same marks", [&](Screen*&, Screen&, int32_t&, int&) { marks[200] = 1; }},
      {"another address", [](Screen*&, Screen&, int32_t& adr, int&) { adr += 16; }},
      {"the cursor moved", [](Screen*&, Screen&, int32_t&, int& x) { x = 3; }},
  };
  for (const Between& c : cases) {
    SetUp();
    other = Screen();
    Frame(other);
    for (int k = 0; k < kPageSize; ++k) {
      old_page[k] = static_cast<uchar>(k * 5);
      new_page[k] = static_cast<uchar>(k * 5 + (k % 3 == 0));
    }
    std::fill(std::begin(marks), std::end(marks), uchar{0});
    int32_t adr = kAdr;
    int x = 2;
    ShowBuffer(screen, adr, old_page, new_page, x, 5, marks);
    Screen* target = &screen;
    c.act(target, screen, adr, x);
    ShowBuffer(*target, adr, old_page, new_page, x, 5, marks);
    Screen by_hand;
    Frame(by_hand);
    PaintByHand(by_hand, static_cast<uint32_t>(adr), old_page, new_page, x, 5, marks);
    EXPECT_EQ(FirstDifference(*target, by_hand), "") << c.name;
  }
}

// Painting only the rows that changed, or moving the lines of rows that
// moved, leaves every cell as a whole painting on a fresh frame would: one
// screen painted page after page, each step from a table of the ways a page
// changes (moves by rows up and down, by less than a row, by a page, round
// the top of the address space; a byte changed in RAM; old bytes, marks and
// a cursor coming and going), each compared with a whole painting.
TEST_F(ViewTest, PaintingOnlyWhatChangedLeavesTheCellsOfAWholePainting) {
  constexpr uint32_t kSpace = 1u << 12;  // the memory the pages show, repeating
  std::vector<uchar> ram(kSpace);
  uint32_t seed = 7;
  for (uint32_t i = 0; i < kSpace; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Runs of equal rows now and then, so that lines agree by chance too.
    ram[i] = (i >> 4) % 9 == 0 ? static_cast<uchar>(i & 0x0F) : static_cast<uchar>(seed >> 16);
  }
  struct Step {
    const char* name;
    int32_t move;      // added to the address
    int poke;          // RAM byte changed before the painting (-1: none), from the page's first
    bool against;      // against old bytes
    bool marked;       // marks
    int x, y;          // a cursor
    uint32_t every = 7;        // old bytes differ at every so many bytes
    uint32_t mark_every = 11;  // a mark at every so many
  };
  const Step steps[] = {
      {"a row down", 16, -1, false, false, 0, 0},
      {"a row up", -16, -1, false, false, 0, 0},
      {"nineteen rows down", 16 * 19, -1, false, false, 0, 0},
      {"nineteen rows up", -16 * 19, -1, false, false, 0, 0},
      {"a page down", 320, -1, false, false, 0, 0},
      {"half a row down", 8, -1, false, false, 0, 0},
      {"a byte changed in the page", 0, 37, false, false, 0, 0},
      {"a row down, a byte changed in a row kept", 16, 100, false, false, 0, 0},
      {"against old bytes", 0, -1, true, false, 0, 0},
      {"against old bytes, a row down", 16, -1, true, false, 0, 0},
      {"against old bytes, three rows up, a byte changed", -48, 5, true, false, 0, 0},
      {"marked", 0, -1, true, true, 0, 0},
      {"marked, two rows down", 32, -1, true, true, 0, 0},
      {"other old bytes, the page as it was", 0, -1, true, true, 0, 0, 5},
      {"other marks, the page as it was", 0, -1, true, true, 0, 0, 5, 13},
      {"the old bytes and marks back, a row down", 16, -1, true, true, 0, 0},
      {"a cursor", 0, -1, true, true, 4, 6},
      {"the cursor a row down with the page", 16, -1, true, true, 4, 7},
      {"the cursor at the last byte, a row up", -16, -1, true, false, 16, 20},
      {"no cursor, a row down", 16, -1, false, false, 0, 0},
  };
  struct Run {
    int32_t start;
    int cols, rows;  // a larger terminal: rows further apart in the cells
  };
  for (const Run run : {Run{static_cast<int32_t>(0x80100000u), 80, 25},
                        Run{static_cast<int32_t>(0xFFFFFF00u), 80, 25},
                        Run{static_cast<int32_t>(0x80100000u), 132, 40}}) {
    const int32_t start = run.start;
    SetUp();
    screen.Resize(run.cols, run.rows);
    Frame(screen);
    int32_t adr = start;
    uchar page[kPageSize], old[kPageSize], marks[kPageSize];
    for (int round = 0; round < 3; ++round) {
      for (const Step& st : steps) {
        adr = static_cast<int32_t>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(st.move));
        const auto a = static_cast<uint32_t>(adr);
        if (st.poke >= 0) ram[(a + static_cast<uint32_t>(st.poke)) % kSpace] ^= 0x5A;
        for (int k = 0; k < kPageSize; ++k) {
          const uint32_t at = a + static_cast<uint32_t>(k);
          page[k] = ram[at % kSpace];
          old[k] = at % st.every == 0 ? static_cast<uchar>(page[k] + 1) : page[k];
          marks[k] = at % st.mark_every == 0;
        }
        const uchar* before = st.against ? old : page;
        const uchar* shown_marks = st.marked ? marks : nullptr;
        ShowBuffer(screen, adr, before, page, st.x, st.y, shown_marks);
        Screen whole;
        whole.Resize(run.cols, run.rows);
        Frame(whole);
        PaintByHand(whole, a, before, page, st.x, st.y, shown_marks);
        ASSERT_EQ(FirstDifference(screen, whole), "")
            << st.name << ", round " << round << ", " << run.cols << " columns, from $" << std::hex
            << static_cast<uint32_t>(start);
        EXPECT_EQ(screen.textcolor(), whole.textcolor()) << st.name;
      }
    }
  }
}

}  // namespace
}  // namespace memkite
