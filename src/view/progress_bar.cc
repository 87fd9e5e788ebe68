// SPDX-License-Identifier: MIT
#include "view/progress_bar.h"

namespace memkite {

void PutProgressBar(Screen& screen, int width, uint64_t done, uint64_t total) {
  // Multiplying before dividing keeps the fraction: 3 of 8 in 10 cells is 30 / 8 = 3 full cells.
  const int full = total == 0 ? width : static_cast<int>(done * static_cast<uint64_t>(width) / total);
  for (int i = 0; i < width; ++i) screen.putch(i < full ? 0xDB : 0xB0);
}

uint64_t SecondsLeft(uint64_t elapsed_us, uint64_t done, uint64_t total) {
  const uint64_t left_us = done == 0 ? 0 : elapsed_us * (total - done) / done;
  // Adding 999'999 before the division rounds up: 1 us left gives 1 second, and so does 1'000'000
  // us.
  return (left_us + 999'999) / 1'000'000;
}

bool GoOnUnlessEscape(Keyboard& keyboard) {
  if (!keyboard.EscapeWaiting()) return true;
  keyboard.TakeEscape();
  return false;
}

}  // namespace memkite
