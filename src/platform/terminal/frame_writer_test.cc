// SPDX-License-Identifier: MIT
// The bytes the terminal is sent past curses: frames of changed cells and the
// last screen painted onto the normal screen at the end. Capabilities are
// spelt out here as readable stand-ins ("[cup 2,5]"), so each expected string
// shows what the terminal is told, whatever the machine's terminal database.
#include "platform/terminal/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "platform/terminal/restore_painter.h"

namespace memkite {
namespace {

// The strings hold no "$<" padding, so tputs passes them through unchanged, and tiparm fills in
// the numbers. FrameCaps keeps bare pointers, which is fine for literals as they live as long as
// the program.
FrameCaps StandIns() {
  FrameCaps c;
  c.cup = "[cup %p1%d,%p2%d]";
  c.hpa = "[hpa %p1%d]";
  c.sgr0 = "[sgr0]";
  c.bold = "[bold]";
  c.rev = "[rev]";
  c.setaf = "[fg %p1%d]";
  c.setab = "[bg %p1%d]";
  c.cuu = "[up %p1%d]";
  c.cuf = "[right %p1%d]";
  return c;
}

// A model whose every cell is a blank on black, the cursor at (1, 1).
struct Blank : Screen {
  Blank() {
    textcolor(kLightGrey);
    textbackground(kBlack);
    clrscr();
  }
  // Leaves the cursor behind the text and the colours changed, so tests call gotoxy afterwards to
  // fix where the frame must end.
  void Text(int x, int y, const char* text, int fg, int bg) {
    gotoxy(x, y);
    textcolor(fg);
    textbackground(bg);
    cputs(text);
  }
};

TEST(AppendStyleTest, SendsOnlyWhatDiffersAndAnSgr0ToTurnAnAttributeOff) {
  const FrameCaps caps = StandIns();
  // Colours are given in DOS numbers but expected in terminal numbers: blue 1 becomes 4, red 4
  // becomes 1. In the bold-off case both colours already match, yet they are sent again because
  // the sgr0 wiped them.
  const struct {
    const char* name;
    ColourMode mode;
    SentStyle before;
    int fg, bg;
    const char* bytes;
    SentStyle after;
  } cases[] = {
      {"nothing known: all anew", ColourMode::kSixteen, {}, kLightGrey, kBlue,
       "[sgr0][fg 7][bg 4]", {7, 4, 0, 0}},
      {"same colours: nothing", ColourMode::kSixteen, {7, 4, 0, 0}, kLightGrey, kBlue, "", {7, 4, 0, 0}},
      {"only the background", ColourMode::kSixteen, {7, 4, 0, 0}, kLightGrey, kRed, "[bg 1]", {7, 1, 0, 0}},
      {"sixteen colours: bright as a colour", ColourMode::kSixteen, {7, 4, 0, 0}, kYellow, kBlue,
       "[fg 11]", {11, 4, 0, 0}},
      {"eight colours: bright by bold", ColourMode::kEight, {7, 4, 0, 0}, kYellow, kBlue,
       "[bold][fg 3]", {3, 4, 1, 0}},
      {"bold off costs an sgr0 and the colours again", ColourMode::kEight, {3, 4, 1, 0}, kBrown, kBlue,
       "[sgr0][fg 3][bg 4]", {3, 4, 0, 0}},
      {"no colours: reverse for a light grey bar, no colour sent", ColourMode::kNone, {}, kBlack,
       kLightGrey, "[sgr0][rev]", {-1, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    std::string out;
    // A copy, since AppendStyle updates it. The state is checked along with the bytes because a
    // wrong state would only show in the output of a later call.
    SentStyle sent = c.before;
    AppendStyle(&out, caps, c.mode, c.fg, c.bg, &sent);
    EXPECT_EQ(out, c.bytes) << c.name;
    EXPECT_EQ(sent.fg, c.after.fg) << c.name;
    EXPECT_EQ(sent.bg, c.after.bg) << c.name;
    EXPECT_EQ(sent.bold, c.after.bold) << c.name;
    EXPECT_EQ(sent.rev, c.after.rev) << c.name;
  }
}

TEST(AppendStyleTest, ColoursNeedBothSetafAndSetab) {
  FrameCaps caps = StandIns();
  caps.setab = nullptr;
  std::string out;
  SentStyle sent;
  // White still gets its bold, but no foreground is sent although setaf is there.
  AppendStyle(&out, caps, ColourMode::kEight, kWhite, kBlue, &sent);
  EXPECT_EQ(out, "[sgr0][bold]");
}

TEST(AppendGlyphTest, Utf8OrAsciiStandIns) {
  std::string out;
  // The three glyphs take one, three and two bytes, so each branch of the encoder runs once.
  AppendGlyph(&out, 'A', true);
  AppendGlyph(&out, 0xC4, true);   // box drawing horizontal: U+2500
  AppendGlyph(&out, 0x82, true);   // e acute: U+00E9
  EXPECT_EQ(out, "A\xE2\x94\x80\xC3\xA9");
  out.clear();
  AppendGlyph(&out, 0xC4, false);
  EXPECT_EQ(out, "-");
}

class FrameWriterTest : public ::testing::Test {
 protected:
  FrameWriterTest() : writer_(StandIns(), ColourMode::kSixteen, true) {
    for (int y = 0; y < kScreenRows; ++y) {
      // Starting from a copy of the model means only what a test changes afterwards can appear in
      // a frame. The model counts from 1, `drawn_` from 0.
      for (int x = 0; x < kScreenCols; ++x) drawn_[y][x] = model_.at(x + 1, y + 1);
    }
  }
  Blank model_;
  DrawnCells drawn_;
  FrameWriter writer_;
};

TEST_F(FrameWriterTest, UsableOnlyWithWhatFramesNeed) {
  EXPECT_TRUE(writer_.usable());
  EXPECT_FALSE(FrameWriter(StandIns(), ColourMode::kNone, true).usable());
  FrameCaps no_bold = StandIns();
  no_bold.bold = nullptr;
  EXPECT_TRUE(FrameWriter(no_bold, ColourMode::kSixteen, true).usable());
  EXPECT_FALSE(FrameWriter(no_bold, ColourMode::kEight, true).usable());
  // Takes away one required capability at a time, so a check missing from usable() fails for that
  // one alone.
  for (const char* FrameCaps::*cap : {&FrameCaps::cup, &FrameCaps::sgr0, &FrameCaps::setaf, &FrameCaps::setab}) {
    FrameCaps caps = StandIns();
    caps.*cap = nullptr;
    EXPECT_FALSE(FrameWriter(caps, ColourMode::kSixteen, true).usable());
  }
}

TEST_F(FrameWriterTest, NothingChangedMovesOnlyTheCursor) {
  writer_.CursesDrew(0, 0);
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_), "");
  model_.gotoxy(5, 3);
  // Column 5, row 3 is (2,4) counted from 0. The row differs from the known one, so cup is used
  // and not hpa.
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_), "[cup 2,4]");
}

TEST_F(FrameWriterTest, RunsOfChangedCellsWithTheCursorMovedWhereEachBegins) {
  writer_.CursesDrew(0, 0);
  model_.Text(3, 2, "ab", kWhite, kBlue);
  model_.Text(10, 2, "c", kWhite, kBlue);
  model_.Text(1, 4, "d", kLightGrey, kBlack);
  model_.gotoxy(2, 4);
  // "b" needs no move as it follows "a"; "c" is on the same row, so hpa is enough; "d" is on
  // another row and needs cup. No move ends the frame, because after "d" the cursor is already at
  // (3,1).
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_),
            "[cup 1,2][sgr0][fg 15][bg 4]ab[hpa 9]c[cup 3,0][fg 7][bg 0]d");
  EXPECT_EQ(drawn_[1][2], model_.at(3, 2));
  // Drawn now: a second frame has nothing to send.
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_), "");
}

TEST_F(FrameWriterTest, TheCursorIsNotKnownPastTheLastColumn) {
  writer_.CursesDrew(0, 0);
  model_.Text(kScreenCols, 1, "x", kLightGrey, kBlack);
  model_.Text(kScreenCols, 2, "y", kLightGrey, kBlack);
  model_.gotoxy(kScreenCols, 2);
  // The first move can use hpa since row 0 is known. After "x" and after "y" the position is
  // unknown, so cup is sent each time, the last time even for the cell just written. "y" repeats
  // no colours, as the style stays known.
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_),
            "[hpa 79][sgr0][fg 7][bg 0]x[cup 1,79]y[cup 1,79]");
}

TEST_F(FrameWriterTest, RowsPastTheShownOnesAreLeftAndTheCursorKeptOnScreen) {
  writer_.CursesDrew(0, 0);
  model_.Text(1, 24, "p", kLightGrey, kBlack);
  model_.Text(1, 25, "q", kLightGrey, kBlack);
  model_.gotoxy(3, 25);
  // With 24 rows shown, "q" on row 25 is not sent. The cursor's row 25 is clamped to index 23,
  // where "p" has left it at column 1, so only hpa 2 remains.
  EXPECT_EQ(writer_.Changes(model_, kScreenRows - 1, drawn_), "[cup 23,0][sgr0][fg 7][bg 0]p[hpa 2]");
}

TEST_F(FrameWriterTest, AfterCursesDrewTheColoursAreSentAgain) {
  writer_.CursesDrew(0, 0);
  model_.Text(1, 1, "a", kWhite, kBlue);
  model_.gotoxy(2, 1);
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_), "[sgr0][fg 15][bg 4]a");
  // The position given is the one the writer already had, so no move is sent; only the style is
  // forgotten, and the same white on blue goes out in full.
  writer_.CursesDrew(0, 1);
  model_.Text(2, 1, "b", kWhite, kBlue);
  model_.gotoxy(3, 1);
  EXPECT_EQ(writer_.Changes(model_, kScreenRows, drawn_), "[sgr0][fg 15][bg 4]b");
}

// Both flags are on and all rows shown; tests that need something else change their own copy.
RestoreTerminal Look(ColourMode mode = ColourMode::kSixteen) {
  return RestoreTerminal{StandIns(), mode, true, true, kScreenRows};
}

TEST(RestorePaintTest, PaintsUpToTheLastCellThatShowsAndPutsTheCursorBack) {
  Blank model;
  model.Text(1, 1, "ab", kWhite, kBlue);
  model.Text(3, 1, "c", kWhite, kBlue);
  model.Text(1, 3, "Thanx", kLightGrey, kBlack);
  model.gotoxy(4, 2);
  // The two texts on row 1 share a style and form one run. Row 2 is empty and costs only a line
  // break. Painting ends on row 3, so one row up and three columns right reach (4, 2).
  EXPECT_EQ(RestorePaint(model, Look()),
            "\r[sgr0][fg 15][bg 4]abc[sgr0]\r\n\r\n[sgr0][fg 7][bg 0]Thanx[sgr0]\r[up 1][right 3]");
}

TEST(RestorePaintTest, EveryChangeOfColoursIsSentWhole) {
  Blank model;
  model.Text(1, 1, "a", kWhite, kBlue);
  model.Text(2, 1, "b", kWhite, kRed);
  model.gotoxy(1, 1);
  // AppendStyle with a known state would send just "[bg 1]" for the second cell; here each run
  // starts from an sgr0 and repeats everything.
  EXPECT_EQ(RestorePaint(model, Look()), "\r[sgr0][fg 15][bg 4]a[sgr0][fg 15][bg 1]b[sgr0]\r");
  EXPECT_EQ(RestorePaint(model, Look(ColourMode::kEight)),
            "\r[sgr0][bold][fg 7][bg 4]a[sgr0][bold][fg 7][bg 1]b[sgr0]\r");
  // The change from blue to red still splits the run, although without colours both halves send
  // the same bytes.
  EXPECT_EQ(RestorePaint(model, Look(ColourMode::kNone)), "\r[sgr0][bold]a[sgr0][bold]b[sgr0]\r");
}

TEST(RestorePaintTest, TheCursorRowBelowTheTextIsPaintedDownTo) {
  Blank model;
  model.Text(1, 1, "x", kLightGrey, kBlack);
  model.gotoxy(1, 3);  // the abort screen: the cursor under the message
  // Nothing is drawn on rows 2 and 3, but two line breaks are still sent so that the cursor ends
  // on its own row.
  EXPECT_EQ(RestorePaint(model, Look()), "\r[sgr0][fg 7][bg 0]x[sgr0]\r\n\r\n\r");
}

TEST(RestorePaintTest, NoMoreRowsThanTheTerminalShowed) {
  Blank model;
  model.Text(1, 25, "k", kLightGrey, kBlack);
  model.gotoxy(1, 1);
  RestoreTerminal look = Look();
  look.shown_rows = 2;
  // "k" on row 25 lies outside the two rows and is not painted. One line break reaches row 2, and
  // the cursor then goes back up to row 1.
  EXPECT_EQ(RestorePaint(model, look), "\r\r\n\r[up 1]");
}

TEST(RestorePaintTest, WithoutAnAlternateScreenOnlyTheCursorIsPlaced) {
  Blank model;
  model.Text(1, 1, "x", kLightGrey, kBlack);
  model.gotoxy(7, 4);
  RestoreTerminal look = Look();
  look.alternate_screen = false;
  // The "x" is not painted; (7, 4) becomes row 3, column 6 counted from 0. Without cup nothing at
  // all is sent.
  EXPECT_EQ(RestorePaint(model, look), "[cup 3,6]");
  look.caps.cup = nullptr;
  EXPECT_EQ(RestorePaint(model, look), "");
}

TEST(RestorePaintTest, AsciiStandInsOutsideUtf8) {
  Blank model;
  model.gotoxy(1, 1);
  model.textcolor(kLightGrey);
  model.textbackground(kBlue);
  model.putch(0xC4);
  // putch moves the cursor on, so it is put back to keep a move to the right out of the expected
  // bytes.
  model.gotoxy(1, 1);
  RestoreTerminal look = Look();
  look.utf8 = false;
  EXPECT_EQ(RestorePaint(model, look), "\r[sgr0][fg 7][bg 4]-[sgr0]\r");
}

}  // namespace
}  // namespace memkite
