// SPDX-License-Identifier: MIT
#include "app/page_display.h"

#include "view/memory_view.h"

namespace memkite {

// Reads the page, then paints it; without a compare buffer it is compared with itself, so no byte
// differs.
void DisplayRam(Link& link, Screen& screen, int32_t adr, uchar* page_out, const uchar* against) {
  ReadPage(link, adr, page_out);
  ShowBuffer(screen, adr, against != nullptr ? against : page_out, page_out, 0, 0);
}

}  // namespace memkite
