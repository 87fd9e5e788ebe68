// SPDX-License-Identifier: MIT
#include "platform/screen.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace memkite {

// Keeps a text console as an array of cells and applies cursor, wrap and scroll rules to it.
// Characters written at the cursor go through Advance, which wraps past column 80 into LineFeed,
// which in turn calls ScrollUp on row 25. Poke and Text take a position instead and can reach the
// cells of a larger terminal. Changes raise version_, by which a reader can tell that there is
// something new to show.
Screen::Screen() : cells_(static_cast<size_t>(kScreenCols) * kScreenRows) {}

// The atomic increment gives screens created on different threads distinct numbers; the first is
// 1.
uint64_t Screen::InstanceId::Next() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void Screen::Resize(int cols, int rows) {
  cols = std::clamp(cols, kScreenCols, kMaxScreenCols);
  rows = std::clamp(rows, kScreenRows, kMaxScreenRows);
  ++version_;
  if (cols == cols_ && rows == rows_) return;
  std::vector<Cell> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int y = 1; y <= std::min(rows, rows_); ++y) {
    for (int x = 1; x <= std::min(cols, cols_); ++x) {
      // at() still indexes with the old cols_, while the target uses the new width, so cols_ and
      // rows_ may change only after this copy.
      cells[static_cast<size_t>(y - 1) * static_cast<size_t>(cols) + static_cast<size_t>(x - 1)] = at(x, y);
    }
  }
  cells_.swap(cells);
  cols_ = cols;
  rows_ = rows;
  // Runs last, so the hook sees the new size and can paint into the new cells.
  if (resize_hook_) resize_hook_();
}

void Screen::gotoxy(int x, int y) {
  x_ = std::clamp(x, 1, kScreenCols);
  y_ = std::clamp(y, 1, kScreenRows);
  ++version_;
}

void Screen::ScrollUp() {
  // The console's 80x25 only: a panel beside it stays where it is.
  for (int y = 1; y < kScreenRows; ++y) {
    // One row at a time, because rows lie cols_ cells apart: in a 132-column terminal a single
    // block move would drag the panel along.
    std::memmove(&cell(1, y), &cell(1, y + 1), sizeof(Cell) * kScreenCols);
  }
  for (int x = 1; x <= kScreenCols; ++x) cell(x, kScreenRows) = Cell{' ', fg_, bg_};
}

void Screen::LineFeed() {
  if (y_ == kScreenRows) {
    ScrollUp();
  } else {
    ++y_;
  }
}

void Screen::Advance() {
  // Writing in column 80 wraps at once: x_ becomes 81, then 1, and the row moves on before another
  // character arrives.
  if (++x_ > kScreenCols) {
    x_ = 1;
    LineFeed();
  }
}

void Screen::putch(uint8_t c) {
  ++version_;
  if (c == '\r') {
    x_ = 1;
  } else if (c == '\n') {
    LineFeed();
  } else {
    cell(x_, y_) = Cell{c, fg_, bg_};
    Advance();
  }
}

void Screen::PutCells(const Cell* cells, int n) {
  ++version_;
  // From column 70, 10 cells give 80 and are copied, leaving the cursor in column 80. From column
  // 71 they give 81 and take the loop below, which wraps.
  if (n > 0 && x_ + n <= kScreenCols) {  // ends short of the last column: no wrap
    std::memcpy(&cell(x_, y_), cells, sizeof(Cell) * static_cast<size_t>(n));
    x_ += n;
    return;
  }
  // Cell by cell, in each cell's colours, so that a scroll blanks the new
  // row as putch would have; the caller's colours come back afterwards.
  const uint8_t fg = fg_, bg = bg_;
  for (int i = 0; i < n; ++i) {
    cell(x_, y_) = cells[i];
    fg_ = cells[i].fg;
    bg_ = cells[i].bg;
    Advance();
  }
  fg_ = fg;
  bg_ = bg;
}

void Screen::Poke(int x, int y, const char* text, uint8_t fg, uint8_t bg) {
  ++version_;
  // A text that starts in the console stays in it, so that a panel beside
  // never gets the end of a message.
  const int last = x <= kScreenCols ? kScreenCols : cols_;
  for (int i = 0; text[i] != '\0' && x + i <= last; ++i) {
    cell(x + i, y) = Cell{static_cast<uint8_t>(text[i]), fg, bg};
  }
}

void Screen::cputs(const char* text) {
  for (; *text; ++text) putch(static_cast<uint8_t>(*text));
}

void Screen::cprintf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  cputs(buf);
}

void Screen::clrscr() {
  for (Cell& c : cells_) c = Cell{' ', fg_, bg_};
  x_ = y_ = 1;
  ++version_;
}

void Screen::StdoutWrite(const char* text) {
  // The sink gets the whole text in one call, control characters included; the loop then only
  // tracks the cursor and leaves characters unwritten.
  if (sink_ != nullptr) sink_->Write(text, std::strlen(text));
  ++version_;
  for (; *text; ++text) {
    const char c = *text;
    if (c == '\n') {
      x_ = 1;
      LineFeed();
    } else if (c == '\r') {
      x_ = 1;
    } else {
      // Sets only ch, so the cell keeps its colours, unlike putch.
      if (sink_ == nullptr) cell(x_, y_).ch = static_cast<uint8_t>(c);
      Advance();
    }
  }
}

void Screen::StdoutPrintf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  StdoutWrite(buf);
}

std::string Screen::RowText(int y) const { return Text(1, y, kScreenCols); }

std::string Screen::Text(int x, int y, int len) const {
  std::string s;
  for (int i = 0; i < len && x + i <= cols_; ++i) s += static_cast<char>(at(x + i, y).ch);
  return s;
}

void createwindow(Screen& screen, int x, int y, int wx, int wy) {
  screen.gotoxy(x, y);
  screen.putch(0xDA);
  for (int i = 0; i < wx - 2; ++i) screen.putch(0xC4);
  screen.putch(0xBF);
  for (int i = 1; i <= wy - 2; ++i) {
    // Each row is placed anew, since a right edge in column 80 has already wrapped the cursor.
    screen.gotoxy(x, y + i);
    screen.putch(0xB3);
    for (int j = 0; j < wx - 2; ++j) screen.putch(' ');
    screen.putch(0xB3);
  }
  screen.gotoxy(x, y + wy - 1);
  screen.putch(0xC0);
  for (int i = 0; i < wx - 2; ++i) screen.putch(0xC4);
  screen.putch(0xD9);
}

}  // namespace memkite
