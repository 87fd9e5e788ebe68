// SPDX-License-Identifier: MIT
/* The test console program of MEMKITE: it keeps a marker text and a counter
 * in RAM so that a link to the console (real or emulated) has something to
 * show, to diff, to freeze, to edit and to search.
 *
 * The block at 0x80100000 (the first page MEMKITE shows):
 *   +0x00  16 bytes  the marker "MEMKITE PSX TEST"
 *   +0x10  u32       counter, increased by step on every loop
 *   +0x14  u32       step, 1 at start; write 0 and the counter stops
 *   +0x18  u32       loops, increased by 1 on every loop whatever step is
 *   +0x1C  u32       0x1234ABCD, a fixed word for byte-order checks
 * All words are little-endian, as the console's processor keeps them.
 */
#include "block.h"

/* The marker is kept with its top bits flipped so that the only copy of the
 * text in RAM is the one in the block, where a search should find it. */
static const unsigned char kMarker[16] = {
#define F(c) (unsigned char)((c) ^ 0x80)
    F('M'), F('E'), F('M'), F('K'), F('I'), F('T'), F('E'), F(' '),
    F('P'), F('S'), F('X'), F(' '), F('T'), F('E'), F('S'), F('T'),
#undef F
};

void main(void) {
  volatile struct Block *b = (volatile struct Block *)BLOCK_ADDR;
  for (int i = 0; i < 16; ++i) b->marker[i] = (unsigned char)(kMarker[i] ^ 0x80);
  b->counter = 0;
  b->step = 1;
  b->loops = 0;
  b->fixed = 0x1234ABCDu;
  for (;;) {
    b->counter += b->step;
    b->loops += 1;
  }
}
