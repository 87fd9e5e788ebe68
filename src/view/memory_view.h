// SPDX-License-Identifier: MIT
// The memory view: one page of console RAM in hex and ASCII.
#pragma once
#include <cstdint>

#include "link/link.h"

namespace memkite {

inline constexpr int kPageSize = 320;     // 20 rows of 16
inline constexpr int kBufferSize = 512;   // the page buffers; bytes 0..319 used

// Reads the page at `adr` into buf2[0..319], sends the resume command when
// link.resume is set, and paints buf2 coloured against buf (no colours when
// buf is null) on link.screen(). Checks nothing: paints what the read left.
// REQUIRES: buf2 (and buf, unless null) holds at least kPageSize bytes.
void DisplayRam(Link& link, int32_t adr, uchar* buf2, const uchar* buf);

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
