// SPDX-License-Identifier: MIT
#include "view/list_model.h"

namespace memkite {

// Moves a list's chosen row and first row by key or row number. Move and Select may leave them
// past the end for a moment; Clamp then pulls both back into range.
void ListModel::Clamp() {
  if (visible < 1) visible = 1;
  if (count == 0) {
    selected = top = 0;
    return;
  }
  if (selected >= count) selected = count - 1;
  const auto rows = static_cast<uint64_t>(visible);
  if (selected < top) top = selected;
  // With 20 visible rows, top 0 and choice 25, top becomes 6: rows 6 to 25 show.
  if (selected >= top + rows) top = selected - rows + 1;
  // No blank rows at the end while there are rows above to show.
  if (top + rows > count) top = count > rows ? count - rows : 0;
}

void ListModel::Select(uint64_t row) {
  selected = row;
  Clamp();
}

bool ListModel::Move(KeyCode key) {
  const auto page = static_cast<uint64_t>(visible < 1 ? 1 : visible);
  switch (key) {
    case key::kUp:
      if (selected > 0) --selected;
      break;
    case key::kDown:
      ++selected;
      break;
    case key::kPgUp:
      selected = selected > page ? selected - page : 0;
      if (top > page) {
        top -= page;
      } else {
        top = 0;
      }
      break;
    case key::kPgDn:
      selected += page;
      // Top moves by the same page, so the choice keeps its screen row until Clamp meets the end.
      top += page;
      break;
    case key::kHome:
      selected = 0;
      break;
    case key::kEnd:
      selected = count == 0 ? 0 : count - 1;
      break;
    default:
      return false;
  }
  Clamp();
  return true;
}

}  // namespace memkite
