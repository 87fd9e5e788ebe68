// SPDX-License-Identifier: MIT
// The hunt's map: the range drawn as a grid of cells, each a block of RAM,
// shaded by how many candidates the block holds. After an unknown first scan
// and "changed", a picture of where memory moves.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "hunt/hunt.h"
#include "view/background_work.h"

namespace memkite {

// How the range falls into cells: 64 cells a row, at most 16 rows.
struct MapGeometry {
  static constexpr int kCols = 64;
  static constexpr int kMaxRows = 16;
  uint32_t start = 0;
  uint64_t len = 0;
  uint64_t block = 1;  // bytes a cell
  int rows = 1;
  int cells() const;   // cells that hold part of the range
  uint32_t CellStart(int cell) const { return static_cast<uint32_t>(start + block * static_cast<uint64_t>(cell)); }
};

MapGeometry MapFor(uint32_t start, uint64_t len);

// The glyph of a cell with `count` candidates out of at most `capacity`:
// 0xFA (none), then 0xB0, 0xB1, 0xB2 for up to an eighth, up to a half,
// less than all, and 0xDB for all.
uint8_t MapShade(uint64_t count, uint64_t capacity);

// What a key does on the map.
enum class MapMove { kBack1, kOn1, kRowUp, kRowDown, kRowsUp, kRowsDown, kFirst, kLast, kOpen, kLeave };

// The map's key table: the key, its line in the help overlay (the keys it
// names, null for the key's own name, and the help; a null help shares the
// line of the row before) and what it does. The map binds exactly these.
struct MapKey {
  KeyCode code;
  const char* keys;
  const char* help;
  MapMove move;
};
std::span<const MapKey> HuntMapKeys();

// Paints the map of `hunt` into the view area with the cell `cursor` marked.
void PaintHuntMap(Screen& screen, const Hunt& hunt, const MapGeometry& g,
                  const std::vector<uint32_t>& counts, int cursor);

// Shows the map with the cursor on the cell that holds `near`, moves with
// the arrow keys, PgUp/PgDn (4 rows), Home and End. Enter returns true with
// *adr set to the first candidate in the cell, or the cell's start when it
// holds none; ESC returns false. REQUIRES: hunt.active().
// `work` goes on while it waits for keys (null: none).
bool RunHuntMap(Screen& screen, Keyboard& keyboard, BackgroundWork* work, const Hunt& hunt,
                uint32_t near, uint32_t* adr);

}  // namespace memkite
