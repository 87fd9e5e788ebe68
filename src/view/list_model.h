// SPDX-License-Identifier: MIT
// The model of a list screen: how many rows there are, which one is chosen
// and which one is at the top, apart from any drawing.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"

namespace memkite {

struct ListModel {
  uint64_t count = 0;     // rows in the list
  uint64_t selected = 0;  // the chosen row (0 when the list is empty)
  uint64_t top = 0;       // the row shown first
  int visible = 1;        // rows the screen shows at once, at least 1

  // Up, Down, PgUp, PgDn, Home and End move the choice, and the top with it
  // so that the choice stays in view. Returns true when the key was one of
  // them.
  bool Move(KeyCode key);
  // After count changed: keeps selected and top inside the list and the
  // choice in view.
  void Clamp();
  // Chooses row `row` (clamped) and scrolls it into view.
  void Select(uint64_t row);
};

}  // namespace memkite
