// SPDX-License-Identifier: MIT
#include "view/hunt_map.h"

#include <cstdio>

#include "input/keys.h"

namespace memkite {
namespace {

// Draws a hunt as a grid of shaded cells and lets the user walk a cursor over it to pick an
// address. RunHuntMap works out the geometry and the per-block counts once, then repaints, waits
// for a key and moves until a key opens a cell or leaves. The hunt is const here, so the counts
// stay valid for the whole loop. Only opening a cell writes the caller's address.
constexpr int kTitleRow = 4, kLegendRow = 5, kGridRow = 6, kInfoRow = 22, kKeysRow = 23;
constexpr int kLabelCol = 4, kGridCol = 14;

void Blank(Screen& screen, int row) {
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  screen.gotoxy(3, row);
  screen.cprintf("%76s", "");
  screen.gotoxy(3, row);
}

}  // namespace

// Rounds up, so a last block that is only partly inside the range still gets a cell.
int MapGeometry::cells() const { return static_cast<int>((len + block - 1) / block); }

// Picks the smallest block that fits the range into 64 * 16 = 1024 cells. A length of 1025 gives
// (1025 + 1023) / 1024 = 2 bytes a cell, so 513 cells in 9 rows.
MapGeometry MapFor(uint32_t start, uint64_t len) {
  MapGeometry g;
  g.start = start;
  g.len = len == 0 ? 1 : len;
  const uint64_t most = uint64_t{MapGeometry::kCols} * MapGeometry::kMaxRows;
  g.block = (g.len + most - 1) / most;
  if (g.block == 0) g.block = 1;
  g.rows = static_cast<int>((g.cells() + MapGeometry::kCols - 1) / MapGeometry::kCols);
  return g;
}

// The order of the tests matters: with a capacity of 1, a count of 1 must meet the "all" test
// before the fractions. Multiplying avoids rounding: of 100, 12 is still within an eighth (96 <=
// 100) and 13 is not (104).
uint8_t MapShade(uint64_t count, uint64_t capacity) {
  if (count == 0) return 0xFA;
  if (count >= capacity) return 0xDB;
  if (count * 8 <= capacity) return 0xB0;
  if (count * 2 <= capacity) return 0xB1;
  return 0xB2;
}

std::span<const MapKey> HuntMapKeys() {
  using M = MapMove;
  static constexpr MapKey kKeys[] = {
      {key::kLeft, "arrows", "one cell or row", M::kBack1},
      {key::kRight, nullptr, nullptr, M::kOn1},
      {key::kUp, nullptr, nullptr, M::kRowUp},
      {key::kDown, nullptr, nullptr, M::kRowDown},
      {key::kPgUp, "PgUp PgDn", "four rows up/down", M::kRowsUp},
      {key::kPgDn, nullptr, nullptr, M::kRowsDown},
      {key::kHome, "Home End", "first/last cell", M::kFirst},
      {key::kEnd, nullptr, nullptr, M::kLast},
      {key::kEnter, nullptr, "page view at the cell", M::kOpen},
      {key::kEsc, nullptr, "back to the list", M::kLeave},
  };
  return kKeys;
}

void PaintHuntMap(Screen& screen, const Hunt& hunt, const MapGeometry& g,
                  const std::vector<uint32_t>& counts, int cursor) {
  // The number of aligned addresses in a block, rounded up so that it is at least 1 when the
  // alignment is wider than the block.
  const uint64_t capacity = (g.block + hunt.align() - 1) / hunt.align();
  Blank(screen, kTitleRow);
  screen.textcolor(kWhite);
  screen.cprintf("Map of $%08x-$%08x: %llu bytes a cell, %d cells a row", hunt.start(), hunt.end(),
                 static_cast<unsigned long long>(g.block), MapGeometry::kCols);
  Blank(screen, kLegendRow);
  screen.cprintf("Candidates: %c none  %c up to 1/8  %c up to 1/2  %c more  %c all", 0xFA, 0xB0,
                 0xB1, 0xB2, 0xDB);
  for (int r = 0; r < MapGeometry::kMaxRows; ++r) {
    // Rows past g.rows are blanked too, which clears what stood there before.
    Blank(screen, kGridRow + r);
    if (r >= g.rows) continue;
    screen.gotoxy(kLabelCol, kGridRow + r);
    screen.cprintf("$%08x", g.CellStart(r * MapGeometry::kCols));
    Cell cells[MapGeometry::kCols];
    int n = 0;
    for (int c = 0; c < MapGeometry::kCols; ++c) {
      const int cell = r * MapGeometry::kCols + c;
      // The last row may be short; n then counts just the cells to draw.
      if (cell >= g.cells()) break;
      const uint32_t k = static_cast<size_t>(cell) < counts.size() ? counts[cell] : 0;
      Cell& out = cells[n++];
      out.ch = MapShade(k, capacity);
      out.fg = k == 0 ? kDarkGrey : kYellow;
      out.bg = kBlue;
      if (cell == cursor) {
        out.fg = kBlack;
        out.bg = kLightGrey;
      }
    }
    screen.gotoxy(kGridCol, kGridRow + r);
    screen.PutCells(cells, n);
  }
  Blank(screen, kInfoRow);
  const uint32_t first = g.CellStart(cursor);
  // Summed in 64 bits because a block at the top of the address space could wrap, then cut to the
  // hunt's end for a partial last cell.
  uint64_t last = uint64_t{first} + g.block - 1;
  if (last > hunt.end()) last = hunt.end();
  const uint32_t k = static_cast<size_t>(cursor) < counts.size() ? counts[cursor] : 0;
  screen.cprintf("$%08x-$%08x: %u candidate%s", first, static_cast<uint32_t>(last), k,
                 k == 1 ? "" : "s");
  Blank(screen, kKeysRow);
  screen.cputs("Arrows PgUp PgDn Home End: move   Enter: page view there   ESC: back");
}

bool RunHuntMap(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const Hunt& hunt,
                uint32_t near, uint32_t* adr) {
  // The end is inclusive. Widening before the subtraction lets a full 32-bit range come out as
  // 2^32 instead of 0.
  const MapGeometry g = MapFor(hunt.start(), uint64_t{hunt.end()} - hunt.start() + 1);
  const std::vector<uint32_t> counts = hunt.CountPerBlock(g.block);
  // An address below the start wraps to a large offset, which the check below sends to cell 0.
  int cursor = static_cast<int>((static_cast<uint32_t>(near - hunt.start())) / g.block);
  if (cursor < 0 || cursor >= g.cells()) cursor = 0;
  for (;;) {
    PaintHuntMap(screen, hunt, g, counts, cursor);
    const KeyCode k = WaitForScreenKey(keyboard, work);
    const MapKey* bound = nullptr;
    for (const MapKey& m : HuntMapKeys()) {
      if (m.code == k) bound = &m;
    }
    if (bound == nullptr) continue;
    const int cols = MapGeometry::kCols;
    int next = cursor;
    switch (bound->move) {
      case MapMove::kBack1: next = cursor - 1; break;
      case MapMove::kOn1: next = cursor + 1; break;
      case MapMove::kRowUp: next = cursor - cols; break;
      case MapMove::kRowDown: next = cursor + cols; break;
      case MapMove::kRowsUp: next = cursor - 4 * cols; break;
      case MapMove::kRowsDown: next = cursor + 4 * cols; break;
      case MapMove::kFirst: next = 0; break;
      case MapMove::kLast: next = g.cells() - 1; break;
      case MapMove::kOpen: {
        const uint32_t cell_start = g.CellStart(cursor);
        // The candidate at this rank may lie beyond the cell. It is taken only if its offset from
        // the cell's start is less than a block; otherwise the start stands.
        const uint64_t rank = hunt.RankOf(cell_start);
        *adr = cell_start;
        if (rank < hunt.count()) {
          const uint32_t a = hunt.AddressAt(rank);
          if (uint64_t{static_cast<uint32_t>(a - cell_start)} < g.block) *adr = a;
        }
        return true;
      }
      case MapMove::kLeave:
        return false;
    }
    // Moving up past the top keeps the column: from cell 70, four rows up gives -186, which
    // becomes 70 % 64 = 6. Other moves below zero stop at cell 0.
    const bool upward = bound->move == MapMove::kRowUp || bound->move == MapMove::kRowsUp;
    if (next < 0) next = upward ? cursor % cols : 0;
    if (next >= g.cells()) next = g.cells() - 1;
    cursor = next;
  }
}

}  // namespace memkite
