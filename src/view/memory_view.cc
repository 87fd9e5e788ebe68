// SPDX-License-Identifier: MIT
// The memory view: one page of console RAM in hex and ASCII.
#include "view/memory_view.h"

#include <array>
#include <cstring>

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

// What a byte's cells show, for each way of colouring it: its hex cell
// (two digits and the blank after them, which keeps the cell's foreground on
// blue) and its ASCII cell (the glyph from 0x20 to 0xFE, else '.'). A table,
// so that painting a byte is two copies and no decisions.
enum Look : uint8_t { kPlain = 0, kRose = 1, kFell = 2, kCursor = 3, kMarked = 4, kLooks = 5 };
struct ByteCells {
  Cell hex[3];
  Cell ascii;
};
using LookTable = std::array<std::array<ByteCells, 256>, kLooks>;
constexpr LookTable MakeLooks() {
  LookTable t{};
  constexpr uint8_t fg[kLooks] = {kLightGrey, kRed, kGreen, kLightGrey, kYellow};
  constexpr uint8_t bg[kLooks] = {kBlue, kBlue, kBlue, kBlack, kBlue};
  for (int l = 0; l < kLooks; ++l) {
    for (int b = 0; b < 256; ++b) {
      const auto glyph = static_cast<uint8_t>(b >= 0x20 && b <= 0xFE ? b : '.');
      t[l][b].hex[0] = Cell{static_cast<uint8_t>(kHexDigits[b >> 4]), fg[l], bg[l]};
      t[l][b].hex[1] = Cell{static_cast<uint8_t>(kHexDigits[b & 0x0F]), fg[l], bg[l]};
      t[l][b].hex[2] = Cell{' ', fg[l], kBlue};
      t[l][b].ascii = Cell{glyph, fg[l], bg[l]};
    }
  }
  return t;
}
constexpr LookTable kLookTable = MakeLooks();

// Rose, fell or plain, compared as unsigned bytes, without branches.
inline unsigned DiffLook(uchar now, uchar before) {
  return static_cast<unsigned>(now > before) | (static_cast<unsigned>(now < before) << 1);
}

inline bool SameRow(const uchar* a, const uchar* b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

}  // namespace

void ShowBuffer(Screen& screen, int32_t adr, const uchar* buf, const uchar* buf2,
                int x, int y, const uchar* marks) {
  if (buf == nullptr) buf = buf2;
  const bool cursor_given = x != 0 || y != 0;
  // Without a cursor, a page shown against itself (a grab) has no colours.
  const bool compare = !cursor_given && buf != buf2;
  const auto base = static_cast<uint32_t>(adr);
  uint8_t last_fg = kLightGrey;
  // Each row is written in place into the screen's cells, with the colours
  // each cell would get from the writes of a text console: a page is some
  // 1500 cells, and the per-cell work decides what painting costs.
  for (int r = 0; r < kRows; ++r) {
    Cell* const line = screen.Span(kLabelCol, kFirstRow + r, kLineCells);
    Cell* const hex = line + kLabelCells;
    Cell* const ascii = hex + 3 * kCols + 1;
    // The label is on blue whatever the caller left selected.
    const uint32_t label = base + static_cast<uint32_t>(kCols * r);  // wraps at 2^32
    line[0] = Cell{'$', kLightGrey, kBlue};
    for (int i = 0; i < 8; ++i) {
      line[1 + i] = Cell{static_cast<uint8_t>(kHexDigits[(label >> (28 - 4 * i)) & 0x0F]),
                         kLightGrey, kBlue};
    }
    line[9] = Cell{':', kLightGrey, kBlue};
    line[10] = Cell{' ', kLightGrey, kBlue};

    const uchar* now = buf2 + kCols * r;
    const uchar* before = buf + kCols * r;
    const auto& plain = kLookTable[kPlain];
    if (!compare || SameRow(now, before)) {
      for (int c = 0; c < kCols; ++c) {
        const ByteCells& cells = plain[now[c]];
        std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
        ascii[c] = cells.ascii;
      }
    } else {
      for (int c = 0; c < kCols; ++c) {
        const ByteCells& cells = kLookTable[DiffLook(now[c], before[c])][now[c]];
        std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
        ascii[c] = cells.ascii;
      }
    }
    if (marks != nullptr) {
      // Edited bytes that neither rose nor fell (all of them when a cursor
      // is given) show in yellow.
      const uchar* marked = marks + kCols * r;
      for (int c = 0; c < kCols; ++c) {
        if (marked[c] == 0 || (compare && now[c] != before[c])) continue;
        const ByteCells& cells = kLookTable[kMarked][now[c]];
        std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
        ascii[c] = cells.ascii;
      }
    }
    if (cursor_given && y - 1 == r && x >= 1 && x <= kCols) {
      const int c = x - 1;
      const ByteCells& cells = kLookTable[kCursor][now[c]];
      std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
      ascii[c] = cells.ascii;
    }
    // The blank between the hex and the ASCII cells keeps the last cell's
    // foreground, on blue.
    last_fg = ascii[kCols - 1].fg;
    hex[3 * kCols] = Cell{' ', last_fg, kBlue};
  }
  // Where the cell-by-cell writes of a text console leave the cursor and the
  // colours: column 1 of the row after the last, the last ASCII cell's
  // foreground, on blue.
  screen.gotoxy(1, kFirstRow + kRows);
  screen.textcolor(last_fg);
  screen.textbackground(kBlue);
}

}  // namespace memkite
