// SPDX-License-Identifier: MIT
// What long work shows while it runs (a scan, a dump, a load): a bar, the
// time left, and ESC to cancel.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

// A bar `width` cells wide at the cursor, in the current colours: the share
// done of total filled, all of it when total is 0.
void PutProgressBar(Screen& screen, int width, uint64_t done, uint64_t total);

// Whole seconds left at the pace so far, rounded up; 0 while nothing is done.
uint64_t SecondsLeft(uint64_t elapsed_us, uint64_t done, uint64_t total);

// A progress callback's answer: false (cancel) when an ESC is waiting, which
// it takes; true (go on) otherwise.
bool GoOnUnlessEscape(Keyboard& keyboard);

}  // namespace memkite
