// SPDX-License-Identifier: MIT
// Frames written past curses: the changed cells of the screen model as
// terminfo strings, in one buffer for one write.
//
// Curses ends each update by resetting the colours and so sends them again in
// the next one; after a full repaint by curses the terminal gets only what
// changed from here, with the cursor moved only where a run of changed cells
// begins and the colours sent only where they differ from the terminal's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/terminal/colour_map.h"

namespace memkite {

// A terminfo string capability of the current terminal, or null when it
// lacks it. REQUIRES: a terminal set up (newterm/setupterm).
const char* Cap(const char* name);

// Appends the terminfo string `s` (nothing when null), its padding ("$<5>")
// worked out by tputs.
void AppendCap(std::string* out, const char* s);

// Appends the glyph of code page 437 byte `ch`: as UTF-8, or as its ASCII
// stand-in when `utf8` is false.
void AppendGlyph(std::string* out, uint8_t ch, bool utf8);
// The glyph of a cell as a code point: code page 437, or an eighth block of
// the pictures of values (in ASCII rising marks, '#' the full cell).
char32_t CellGlyph(const Cell& cell, bool utf8);

// The capabilities frames and the restore painter use. Null: the terminal
// lacks it.
struct FrameCaps {
  const char* cup = nullptr;    // cursor to (row, col)
  const char* hpa = nullptr;    // cursor to a column of its row
  const char* sgr0 = nullptr;   // attributes and colours off
  const char* bold = nullptr;
  const char* rev = nullptr;
  const char* setaf = nullptr;  // foreground colour
  const char* setab = nullptr;  // background colour
  const char* cuu = nullptr;    // cursor up n rows
  const char* cuf = nullptr;    // cursor right n columns
  // Reads them from the current terminal. REQUIRES: as Cap.
  static FrameCaps Load();
};

// What a terminal was last told of attributes and colours (-1: not known).
struct SentStyle {
  int fg = -1;  // colour numbers as sent
  int bg = -1;
  int bold = -1;
  int rev = -1;
};

// Appends what gives the terminal the look of a cell coloured `fg` on `bg`
// (DOS colours) under `mode`: only what differs from *sent, which it then
// updates. An attribute to turn off, or one not known, costs an sgr0 and so
// all the rest anew. Colours are sent only where `mode` has colours and the
// terminal has setaf and setab.
void AppendStyle(std::string* out, const FrameCaps& caps, ColourMode mode, int fg, int bg,
                 SentStyle* sent);

// What the terminal shows, cell by cell ([row][column], 0-based): as many
// rows and columns as the terminal and the model both have.
class DrawnCells {
 public:
  DrawnCells() { Reset(kScreenRows, kScreenCols); }
  // All blank (default cells), rows x cols.
  void Reset(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    cells_.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), Cell{});
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell* operator[](int y) { return &cells_[static_cast<size_t>(y) * static_cast<size_t>(cols_)]; }
  const Cell* operator[](int y) const { return &cells_[static_cast<size_t>(y) * static_cast<size_t>(cols_)]; }

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<Cell> cells_;
};

// Writes frames of changed cells for one terminal. Not thread-safe.
class FrameWriter {
 public:
  FrameWriter() = default;
  FrameWriter(const FrameCaps& caps, ColourMode mode, bool utf8) : caps_(caps), mode_(mode), utf8_(utf8) {}

  // True when the terminal has what frames need: colours, cup, sgr0, setaf
  // and setab, and bold where there are 8 colours (the bright ones). When
  // false every update goes through curses.
  bool usable() const;

  // Curses has drawn: the colours are reset to what it knows, the cursor at
  // (row, col), 0-based.
  void CursesDrew(int row, int col);

  // The frame that brings the terminal from `drawn` to rows 1..`shown_rows`
  // of `model`, leaving the cursor where the model has it (row clamped to
  // `shown_rows`). Updates `drawn`. The returned text stays valid until the
  // next call.
  // Columns: drawn.cols(), the terminal's width.
  // REQUIRES: usable(); 1 <= shown_rows <= drawn.rows(); the bottom right
  // cell unchanged (writing it could scroll the terminal: curses draws it).
  const std::string& Changes(const Screen& model, int shown_rows, DrawnCells& drawn);

 private:
  void MoveTo(int row, int col);

  FrameCaps caps_;
  ColourMode mode_ = ColourMode::kNone;
  bool utf8_ = true;
  int row_ = -1;  // the terminal's cursor, 0-based; -1: not known
  int col_ = -1;
  SentStyle sent_;
  std::string frame_;
};

}  // namespace memkite
