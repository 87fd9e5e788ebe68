// SPDX-License-Identifier: MIT
// The 80x25 colour text screen as plain memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace memkite {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// Text console colour indices (DOS order).
enum Colour : uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
  kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10,
  kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

// One character cell: a code page 437 byte and its colours.
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
  bool operator==(const Cell&) const = default;
};

// Where standard output goes when it is not the terminal (redirected to a
// file or a pipe). Abstract so tests can capture it.
class StdoutSink {
 public:
  virtual ~StdoutSink() = default;
  virtual void Write(const char* text, size_t len) = 0;
};

class Screen;

// Something that keeps a part of the screen up to date only when it is about
// to be seen: a long walk shows its current address this way instead of
// rewriting it at every step.
class FrameHook {
 public:
  virtual ~FrameHook() = default;
  // Brings the hook's cells up to date.
  virtual void BeforeFrame(Screen& screen) = 0;
};

// The text console that every part of the program paints into. The screen is
// updated synchronously here; a terminal backend sends it to the real terminal
// when it likes (before a wait for a key, at a capped frame rate), and tests
// read the cells directly.
//
// Columns and rows count from 1; the cursor may stand on any cell. Writing
// past column 80 continues on the next row, and past the last row scrolls the
// screen up by one row, as a text console does.
class Screen {
 public:
  Screen();

  // Cursor placement (conio's gotoxy / wherex / wherey). Out-of-range values
  // are clamped onto the screen.
  void gotoxy(int x, int y);
  int wherex() const { return x_; }
  int wherey() const { return y_; }

  // Current colours for the writes that follow.
  void textcolor(int fg) { fg_ = static_cast<uint8_t>(fg & 0x0F); }
  void textbackground(int bg) { bg_ = static_cast<uint8_t>(bg & 0x07); }
  int textcolor() const { return fg_; }
  int textbackground() const { return bg_; }

  // Writes one character at the cursor in the current colours and advances.
  // '\r' moves to column 1 and '\n' down one row (conio's rules); every other
  // byte is a glyph.
  void putch(uint8_t c);
  // Writes cells[0..n-1] at the cursor, each with its own character and
  // colours, as putch would write them as glyphs (advancing, wrapping past
  // column 80, scrolling past the last row). The current colours are not
  // changed. For painting a row at once: much cheaper than a putch per cell.
  void PutCells(const Cell* cells, int n);
  // The n cells from column x of row y, for a painter to fill in place (a
  // whole view row at once); counts as a change. The cursor and the current
  // colours do not move. REQUIRES: x >= 1, n >= 0, x + n - 1 <= 80, y in
  // range.
  Cell* Span(int x, int y, int n) {
    (void)n;
    ++version_;
    return &cells_[y - 1][x - 1];
  }
  // Writes a string with putch.
  void cputs(const char* text);
  // printf-style formatted text written with putch. The text is cut at 255
  // characters.
  void cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Fills the whole screen with blanks in the current colours; cursor to 1,1.
  void clrscr();

  // The standard output path: a teletype. '\n' is carriage return and line
  // feed, '\r' a carriage return; other bytes replace the character of the
  // cell at the cursor and keep that cell's colours. When a sink is set
  // (standard output is not the terminal), the text goes to the sink and only
  // the cursor moves.
  void StdoutWrite(const char* text);
  void StdoutPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void SetStdoutSink(StdoutSink* sink) { sink_ = sink; }

  // The cell at column x, row y (1-based). REQUIRES: both in range.
  const Cell& at(int x, int y) const { return cells_[y - 1][x - 1]; }
  // The characters of row y as text (for tests and dumps): code page 437
  // bytes as they are.
  std::string RowText(int y) const;
  // The characters of columns x to x + len - 1 of row y.
  std::string Text(int x, int y, int len) const;

  // Grows by one on every change of a cell or of the cursor, so a backend can
  // tell at once whether there is anything to send.
  uint64_t version() const { return version_; }

  // The hook that is asked to bring its cells up to date before each frame
  // (one at a time; nullptr: none). Not owned.
  void SetFrameHook(FrameHook* hook) { hook_ = hook; }
  FrameHook* frame_hook() const { return hook_; }
  // Called by a backend right before it sends the screen (and by anyone who
  // needs the screen as the user is about to see it).
  void BeforeFrame() {
    if (hook_ != nullptr) hook_->BeforeFrame(*this);
  }
  // Writes `text` from column x of row y in the colours fg on bg without
  // moving the cursor or changing the current colours; clipped at column 80.
  void Poke(int x, int y, const char* text, uint8_t fg, uint8_t bg);

 private:
  void Advance();
  void LineFeed();
  void ScrollUp();

  Cell cells_[kScreenRows][kScreenCols];
  int x_ = 1;
  int y_ = 1;
  uint8_t fg_ = kLightGrey;
  uint8_t bg_ = kBlack;
  StdoutSink* sink_ = nullptr;
  FrameHook* hook_ = nullptr;
  uint64_t version_ = 0;
};

// A single-line box of code page 437 characters in the current colours, from
// column x, row y, wx columns wide and wy rows high, its inside blanked.
// REQUIRES: wx >= 2 and wy >= 2.
void createwindow(Screen& screen, int x, int y, int wx, int wy);

}  // namespace memkite
