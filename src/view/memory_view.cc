// The memory view: one page of console RAM in hex and ASCII.
#include "view/memory_view.h"

#include <array>

namespace memkite {
namespace {

constexpr int kRows = 20;
constexpr int kCols = 16;
constexpr int kFirstRow = 4;    // screen row of page row 0
constexpr int kLabelCol = 3;
constexpr char kHexDigits[] = "0123456789abcdef";

// Columns 3 to 78 of a view row: the label "$%08lx: ", 16 hex cells of
// three columns, one blank, 16 ASCII cells.
constexpr int kLabelCells = 11;
constexpr int kLineCells = kLabelCells + 3 * kCols + 1 + kCols;

struct CellColours {
  uint8_t fg;
  uint8_t bg;
};

// The same colours for a byte's hex cell and its ASCII cell.
CellColours ColoursOf(bool cursor_given, bool is_cursor, uchar now, uchar before, bool marked) {
  if (is_cursor) return {kLightGrey, kBlack};
  if (!cursor_given) {
    if (now > before) return {kRed, kBlue};    // the byte rose
    if (now < before) return {kGreen, kBlue};  // the byte fell
  }
  if (marked) return {kYellow, kBlue};  // edited since the grab
  return {kLightGrey, kBlue};
}

Cell Glyph(char c, uint8_t fg, uint8_t bg) { return Cell{static_cast<uint8_t>(c), fg, bg}; }

// What each byte value shows: its two hex digits and its ASCII cell (the
// glyph from 0x20 to 0xFE, else '.'). A table, so a page costs no branches
// on its data.
struct ByteGlyphs {
  uchar hi, lo, ascii;
};
constexpr std::array<ByteGlyphs, 256> MakeByteGlyphs() {
  std::array<ByteGlyphs, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = {static_cast<uchar>(kHexDigits[b >> 4]), static_cast<uchar>(kHexDigits[b & 0x0F]),
            static_cast<uchar>(b >= 0x20 && b <= 0xFE ? b : '.')};
  }
  return t;
}
constexpr std::array<ByteGlyphs, 256> kByteGlyphs = MakeByteGlyphs();

}  // namespace

void DisplayRam(Link& link, int32_t adr, uchar* buf2, const uchar* buf) {
  GetRamArea(link, adr, kPageSize, buf2);
  if (link.resume != 0) ResumePSX(link);
  ShowBuffer(link.screen(), adr, buf != nullptr ? buf : buf2, buf2, 0, 0);
}

void ShowBuffer(Screen& screen, int32_t adr, const uchar* buf, const uchar* buf2,
                int x, int y, const uchar* marks) {
  if (buf == nullptr) buf = buf2;
  const bool cursor_given = x != 0 || y != 0;
  const auto base = static_cast<uint32_t>(adr);
  // Each row is built here, with the colours each cell would get from the
  // writes of a text console, and goes to the screen in one write: a page
  // is some 1500 cells, which cell-by-cell writes made dearer than the
  // page's whole link traffic.
  Cell line[kLineCells];
  Cell* const hex = line + kLabelCells;
  Cell* const ascii = hex + 3 * kCols + 1;
  uint8_t last_fg = kLightGrey;
  for (int r = 0; r < kRows; ++r) {
    const int row = kFirstRow + r;
    // The label is on blue whatever the caller left selected.
    const uint32_t label = base + static_cast<uint32_t>(kCols * r);  // wraps at 2^32
    line[0] = Glyph('$', kLightGrey, kBlue);
    for (int i = 0; i < 8; ++i)
      line[1 + i] = Glyph(kHexDigits[(label >> (28 - 4 * i)) & 0x0F], kLightGrey, kBlue);
    line[9] = Glyph(':', kLightGrey, kBlue);
    line[10] = Glyph(' ', kLightGrey, kBlue);

    const int cursor_col = (cursor_given && y - 1 == r) ? x - 1 : -1;
    const uchar* now = buf2 + kCols * r;
    const uchar* before = buf + kCols * r;
    const uchar* marked = marks != nullptr ? marks + kCols * r : nullptr;
    CellColours colours{kLightGrey, kBlue};
    for (int c = 0; c < kCols; ++c) {
      const uchar b = now[c];
      const ByteGlyphs& g = kByteGlyphs[b];
      colours = ColoursOf(cursor_given, c == cursor_col, b, before[c],
                          marked != nullptr && marked[c] != 0);
      hex[3 * c] = Cell{g.hi, colours.fg, colours.bg};
      hex[3 * c + 1] = Cell{g.lo, colours.fg, colours.bg};
      // The blank after a cell's digits keeps the cell's foreground, on blue.
      hex[3 * c + 2] = Glyph(' ', colours.fg, kBlue);
      ascii[c] = Cell{g.ascii, colours.fg, colours.bg};
    }
    hex[3 * kCols] = Glyph(' ', colours.fg, kBlue);

    screen.gotoxy(kLabelCol, row);
    screen.PutCells(line, kLineCells);
    last_fg = colours.fg;
    // The row ends with the cursor at column 1 of the next row, as a line
    // break would leave it; standard output is kept out of it, since it may
    // be a file.
    screen.gotoxy(1, row + 1);
  }
  // What the cell-by-cell writes leave selected: the last ASCII cell's
  // foreground, on blue.
  screen.textcolor(last_fg);
  screen.textbackground(kBlue);
}

}  // namespace memkite
