// SPDX-License-Identifier: MIT
// The built-in simulated console, wired: the console (SimConsole), the
// console side of the link protocol (ProtocolEngine) and the card in front of
// them (SimCard). Fault settings: sim_faults.h.
//
// Memory map (any 32-bit address is safe):
//   RAM, 2 MiB       0x00000000, 0x80000000, 0xA0000000, each repeated through
//                    its first 8 MiB (0x80200000 is 0x80000000 again)
//   scratchpad 1 KiB 0x1F800000, 0x9F800000
//   ROM, 512 KiB     0x1FC00000, 0x9FC00000, 0xBFC00000, read-only; generated
//                    content: "MEMKITE SIMULATED ROM" at the start of every
//                    64 KiB, a fixed pattern between (no firmware image)
//   anything else    reads 0, ignores writes
//
// The demo program, which runs while the console runs (60 frames a second of
// the clock's time; halted, it stands still, and it does not make up the time
// it was halted). Multi-byte values are little-endian, as the console keeps
// them. Fixed unless written:
//   0x80010000  the demo's main loop, 64 instruction words
//   0x80040000  "HELLO WORLD"
//   0x80080000  "Hello World"
//   0x800C0000  DE AD BE EF 12 00 34 12 FF 34 (for hex searches)
//   0x80100000  "MEMKITE DEMO"
//   0x80100020  "PLAYER 1"
//   0x80100040  the bytes 00 to FF, one each (rows 5 to 20 of the first page)
//   0x801FFFF0  "THE END"
// Changing (the first page shown is 0x80100000..0x8010013F):
//   0x80100010  u32 frame counter, +1 every frame
//   0x80100014  u32 score, +10 every 15th frame
//   0x80100018  u16 x, 0..304, +-2 a frame, turning at the edges
//   0x8010001A  u16 y, 0..224, +-1 a frame, turning at the edges
//   0x8010001C  i8 x step (2 or -2), 0x8010001D i8 y step (1 or -1)
//   0x8010001E  u8 lives, 3 (fixed)
//   0x8010001F  u8 level, from 1, +1 each time the timer runs out
//   0x80100028  u16 timer, seconds: 300 down to 1, then 300 again
//   0x8010002A  u8 frame within the second, 0..59
//   0x8010002C  u32 pseudo-random value, new every frame
//   0x80100030  16-character message, the next of "GET READY!", "GO GO GO!",
//               "NICE MOVE!", "HURRY UP!" (blank-padded) every 5 seconds
//   0x80180000  "TIME hh:mm:ss", the time the demo has run, every second
//   0x1F800000  scratchpad: copy of the frame counter
// The demo reads its variables back from RAM every frame, so a value written
// there while it runs is taken up, as a game would.
//
// The status word is the console's program counter: 0x80010000 to 0x800100FC,
// one instruction further every millisecond of running time, circling through
// the main loop; for the first 100 ms after a reset it runs through the ROM
// from the reset address 0xBFC00000. So it changes while the console runs,
// stands still while it is halted (the status command halts it, so two status
// commands in a row give the same word), and shows a reset; it is negative as
// a signed value, as real program counters in the cached segment are.
#pragma once
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/sim/console.h"
#include "platform/sim/protocol_engine.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_faults.h"

namespace memkite {

// Everything wired: a console, its engine and the card in front of them.
class Simulator {
 public:
  explicit Simulator(Clock& clock, int port = 0x0310);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  SimConsole console;
  ProtocolEngine engine;
  SimCard card;
};

}  // namespace memkite
