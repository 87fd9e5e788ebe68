// SPDX-License-Identifier: MIT
// The memory view: one page of console RAM in hex and ASCII.
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/screen.h"

namespace memkite {


// Paints buf2 (the new page) coloured against buf (the old page; null means
// buf2) into screen rows 4..23 with row labels from `adr`: a byte that rose
// is red, one that fell green (unsigned). With a cursor x, y (1-based, 0/0 for
// none) the cursor cell is light grey on black and nothing is coloured.
// Leaves the background blue, the foreground of the last ASCII cell and the
// cursor at column 1 of row 24. Reads bytes 0..319 only; changes no buffer
// and sends nothing to the console.
// A byte whose marks[k] is non-zero (bytes edited since the grab) shows in
// yellow, unless it rose, fell or is the cursor cell; null marks nothing.
void ShowBuffer(Screen& screen, int32_t adr, const uchar* buf, const uchar* buf2,
                int x, int y, const uchar* marks = nullptr);

}  // namespace memkite
