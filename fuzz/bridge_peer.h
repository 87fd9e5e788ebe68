// SPDX-License-Identifier: MIT
// The emulator's side of a bridge, played from a fuzz input on a fake clock,
// and the run that puts the program's link through it. Shared by
// fuzz_bridge_gdb and fuzz_bridge_pcsxr.
//
// Input: three header bytes, then the emulator's script.
//   [0]  ESC arrives after 1 + 251 * [0] keyboard looks (it always comes, so
//        a card that stays busy ends the run too)
//   [1]  which link commands run (bits), and whether the console is left
//        frozen (no resume after reads and writes)
//   [2]  what the emulator does once the script has run out: & 3 = 0 keeps
//        silent, 1 hangs up, 2 and 3 answer every request well
// The script is a list of steps, each an op byte and its arguments:
//   op % 8 = 0  bytes: n = next + 1, then n bytes as they stand
//            1  silence: the bytes after it come next * 25 ms later
//            2  a run: byte, then a 16-bit count: count * 16 copies
//            3  the well-formed answer to the oldest request not answered
//            4  well-formed answers to every request not answered
//            5  an ack (GDB) or a notice line (pcsxr)
//            6  hang up
//            7  the well-formed answer to the oldest request, its byte at
//               next % length flipped
// Time passes only while the program waits, and 2 us for every byte
// received, so deadlines come in microseconds of real time.
//
// Checks, besides no crash, no sanitizer finding and no hang:
//  - every wait of the program lasts at most TcpStream::kHookIntervalMicros,
//    and the wait hook ran before it (the keyboard and the signals are
//    looked at during every wait);
//  - no byte the link writes to the card takes longer, in fake time, than a
//    few requests' deadlines, however the emulator spends them;
//  - while a reply comes, the memory held stays within 1.5 MiB of what it
//    was once the link was open (runs, one after another, make a long reply);
//  - the run ends only by ESC (status 255) or by running to its end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bridge_fuzz {

enum class Kind { kGdb, kPcsxr };

// Plays one input against a fresh bridge of `kind`; aborts on a failed check.
void Run(Kind kind, const uint8_t* data, size_t size);

}  // namespace bridge_fuzz
