// The memory view: one page of console RAM in hex and ASCII.
#include "view/memory_view.h"

namespace memkite {
namespace {

constexpr int kRows = 20;
constexpr int kCols = 16;
constexpr int kFirstRow = 4;    // screen row of page row 0
constexpr int kLabelCol = 3;
constexpr char kHexDigits[] = "0123456789abcdef";

struct CellColours {
  int fg;
  int bg;
};

// The same colours for a byte's hex cell and its ASCII cell.
CellColours ColoursOf(bool cursor_given, bool is_cursor, uchar now, uchar before) {
  if (is_cursor) return {kLightGrey, kBlack};
  if (!cursor_given) {
    if (now > before) return {kRed, kBlue};    // the byte rose
    if (now < before) return {kGreen, kBlue};  // the byte fell
  }
  return {kLightGrey, kBlue};
}

void PutHex8(Screen& screen, uint32_t v) {
  for (int shift = 28; shift >= 0; shift -= 4)
    screen.putch(static_cast<uchar>(kHexDigits[(v >> shift) & 0x0F]));
}

}  // namespace

void DisplayRam(Link& link, int32_t adr, uchar* buf2, const uchar* buf) {
  GetRamArea(link, adr, kPageSize, buf2);
  if (link.resume != 0) ResumePSX(link);
  ShowBuffer(link.screen(), adr, buf != nullptr ? buf : buf2, buf2, 0, 0);
}

void ShowBuffer(Screen& screen, int32_t adr, const uchar* buf, const uchar* buf2,
                int x, int y) {
  if (buf == nullptr) buf = buf2;
  const bool cursor_given = x != 0 || y != 0;
  const auto base = static_cast<uint32_t>(adr);
  for (int r = 0; r < kRows; ++r) {
    const int row = kFirstRow + r;
    CellColours colours[kCols];
    for (int c = 0; c < kCols; ++c) {
      const int k = kCols * r + c;
      colours[c] = ColoursOf(cursor_given, x - 1 == c && y - 1 == r, buf2[k], buf[k]);
    }

    // The label is on blue whatever the caller left selected.
    screen.gotoxy(kLabelCol, row);
    screen.textcolor(kLightGrey);
    screen.textbackground(kBlue);
    screen.putch('$');
    PutHex8(screen, base + static_cast<uint32_t>(kCols * r));  // wraps at 2^32
    screen.putch(':');
    screen.putch(' ');

    for (int c = 0; c < kCols; ++c) {
      const uchar b = buf2[kCols * r + c];
      screen.textcolor(colours[c].fg);
      screen.textbackground(colours[c].bg);
      screen.putch(static_cast<uchar>(kHexDigits[b >> 4]));
      screen.putch(static_cast<uchar>(kHexDigits[b & 0x0F]));
      screen.textbackground(kBlue);
      screen.putch(' ');
    }
    screen.putch(' ');

    for (int c = 0; c < kCols; ++c) {
      const uchar b = buf2[kCols * r + c];
      screen.textcolor(colours[c].fg);
      screen.textbackground(colours[c].bg);
      screen.putch(b >= 0x20 && b <= 0xFE ? b : '.');
      screen.textbackground(kBlue);
    }

    // The row ends with the cursor at column 1 of the next row, as a line
    // break would leave it; standard output is kept out of it, since it may
    // be a file.
    screen.gotoxy(1, row + 1);
  }
}

}  // namespace memkite
