// SPDX-License-Identifier: MIT
// The colour text screen as plain memory: the 80x25 text console, and the
// rest of a larger terminal beside and below it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace memkite {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
// The largest terminal the screen model takes; a larger one shows this much.
constexpr int kMaxScreenCols = 512;
constexpr int kMaxScreenRows = 256;

// Text console colour indices (DOS order).
enum Colour : uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
  kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10,
  kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

// Which glyphs a cell's byte names. Code page 437 everywhere, except in the
// pictures of values, which need finer steps than its half blocks.
enum GlyphSet : uint8_t {
  kCp437 = 0,
  kEighths = 1,  // ch 1 to 8: the lower ch eighths of the cell filled (ch 0 blank)
};

// One character cell: a glyph and its colours.
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
  uint8_t glyphs = kCp437;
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
// Columns and rows count from 1. The text console is always the top-left 80
// columns and 25 rows: the cursor stands on one of its cells, writing past
// column 80 continues on the next row, and past row 25 scrolls those 25 rows
// up by one, as a text console does. A larger terminal (Resize) has more cells
// to the right and below, reached only by the calls that take a position
// (Span, Poke, at, Text): panels and longer lists paint there, so whatever
// the size, the console's cells are the same.
class Screen {
 public:
  Screen();

  // The size of the whole terminal, at least 80x25.
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // Takes a new size, clamped to 80x25 .. kMaxScreenCols x kMaxScreenRows.
  // The cells inside both sizes stay; new ones are blank (light grey on
  // black). The cursor stays. Counts as a change.
  void Resize(int cols, int rows);
  // Called after each Resize that changed the size, to paint the cells the
  // new size has (the layout beside and below the console). It may be called
  // from inside any wait for a key: it paints, and talks to nothing else.
  void SetResizeHook(std::function<void()> hook) { resize_hook_ = std::move(hook); }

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
  // column 80, scrolling past row 25). The current colours are not changed.
  // For painting a row at once: much cheaper than a putch per cell.
  void PutCells(const Cell* cells, int n);
  // The n cells from column x of row y, for a painter to fill in place (a
  // whole view row at once); counts as a change. The cursor and the current
  // colours do not move. REQUIRES: x >= 1, n >= 0, x + n - 1 <= cols(), y in
  // 1..rows().
  Cell* Span(int x, int y, int n) {
    (void)n;
    ++version_;
    return &cell(x, y);
  }
  // The n cells from column x of each of the rows y..y + rows - 1, as Span
  // gives them: row y + k's at the result + k * cols(). Counts as a change.
  // REQUIRES: as Span, and y + rows - 1 <= rows().
  Cell* SpanRows(int x, int y, int n, int rows) {
    (void)rows;
    return Span(x, y, n);
  }
  // Writes a string with putch.
  void cputs(const char* text);
  // printf-style formatted text written with putch. The text is cut at 255
  // characters.
  void cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Fills the whole screen (every cell of the terminal) with blanks in the
  // current colours; cursor to 1,1.
  void clrscr();

  // The standard output path: a teletype. '\n' is carriage return and line
  // feed, '\r' a carriage return; other bytes replace the character of the
  // cell at the cursor and keep that cell's colours. When a sink is set
  // (standard output is not the terminal), the text goes to the sink and only
  // the cursor moves.
  void StdoutWrite(const char* text);
  void StdoutPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void SetStdoutSink(StdoutSink* sink) { sink_ = sink; }

  // The cell at column x, row y (1-based). REQUIRES: x in 1..cols(), y in
  // 1..rows().
  const Cell& at(int x, int y) const { return cells_[Index(x, y)]; }
  // The characters of the console's 80 columns of row y as text (for tests
  // and dumps): code page 437 bytes as they are.
  std::string RowText(int y) const;
  // The characters of columns x to x + len - 1 of row y, cut at cols().
  std::string Text(int x, int y, int len) const;

  // Grows by one on every change of a cell or of the cursor, so a backend can
  // tell at once whether there is anything to send.
  uint64_t version() const { return version_; }
  // Tells this screen from every other one, a copy included: with version(),
  // a painter can tell that the cells it painted are still as it left them.
  uint64_t id() const { return id_.value; }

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
  // moving the cursor or changing the current colours; clipped at column 80
  // when x is in the console, else at cols().
  void Poke(int x, int y, const char* text, uint8_t fg, uint8_t bg);

 private:
  void Advance();
  void LineFeed();
  void ScrollUp();

  size_t Index(int x, int y) const {
    return static_cast<size_t>(y - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(x - 1);
  }
  Cell& cell(int x, int y) { return cells_[Index(x, y)]; }

  std::vector<Cell> cells_;  // rows_ rows of cols_ cells
  int cols_ = kScreenCols;
  int rows_ = kScreenRows;
  int x_ = 1;
  int y_ = 1;
  uint8_t fg_ = kLightGrey;
  uint8_t bg_ = kBlack;
  StdoutSink* sink_ = nullptr;
  FrameHook* hook_ = nullptr;
  std::function<void()> resize_hook_;
  uint64_t version_ = 0;
  // A number no other screen has; a copy gets a new one.
  struct InstanceId {
    InstanceId() : value(Next()) {}
    InstanceId(const InstanceId&) : value(Next()) {}
    InstanceId& operator=(const InstanceId&) {
      value = Next();
      return *this;
    }
    static uint64_t Next();
    uint64_t value;
  };
  InstanceId id_;
};

// A single-line box of code page 437 characters in the current colours, from
// column x, row y, wx columns wide and wy rows high, its inside blanked.
// REQUIRES: wx >= 2 and wy >= 2.
void createwindow(Screen& screen, int x, int y, int wx, int wy);

}  // namespace memkite
