// SPDX-License-Identifier: MIT
// The page at `adr`, read and shown: the read through the link, the painting
// by the memory view.
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/screen.h"

namespace memkite {

// Reads the page at `adr` into page_out[0..319], sends the resume command
// when link.resume() is set, and paints page_out coloured against `against`
// (no colours when null) on `screen`. Checks nothing: paints what the read
// left. REQUIRES: page_out (and against, unless null) holds at least
// kPageSize bytes.
void DisplayRam(Link& link, Screen& screen, int32_t adr, uchar* page_out, const uchar* against);

}  // namespace memkite
