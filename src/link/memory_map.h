// SPDX-License-Identifier: MIT
// The console's memory map as the program's headless front ends judge an
// address by it: what may be read and written without touching a register.
// The GDB server and the command mode share this one rule; the screen's page
// view goes anywhere, as it always has.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace memkite {

// Console main RAM as the engines see it (the watch list, the cheat codes,
// the dumps, the pointer scan).
inline constexpr uint32_t kRamStart = 0x80000000u;
inline constexpr uint32_t kRamSize = 0x00200000u;  // 2 MiB
inline constexpr uint32_t kRamEnd = kRamStart + kRamSize;  // one past the last byte

enum class MemoryAccess { kRead, kWrite };

// One served region at one of its addresses: main RAM, the scratchpad and the
// ROM come again at each segment they are seen through.
struct MemoryRegion {
  uint32_t start;
  uint32_t size;
  bool writable;
  const char* name;  // "RAM", "the scratchpad", "the ROM"
};

// Every served region: RAM, the scratchpad, then the ROM.
std::span<const MemoryRegion> MemoryRegions();

// How many of the `len` bytes from `addr` the console serves, counted from
// `addr` up to the end of the region it lies in (0: `addr` is not served).
// Served: main RAM (2 MiB at 0x00000000, 0x80000000 and 0xA0000000), the
// scratchpad (1 KiB at 0x1F800000 and 0x9F800000) and, for reads only, the
// ROM (512 KiB at 0x1FC00000, 0x9FC00000 and 0xBFC00000). The I/O registers
// and everything else are never served: reading some of them has effects.
uint32_t MappedBytes(uint32_t addr, uint32_t len, MemoryAccess access);

// Whether all of [addr, addr + len) is served for `access` (len >= 1; a range
// may not run from one region into another). On failure returns false with
// the reason in *reason, naming the addresses as $xxxxxxxx and what lies
// there: "$1f801070 is an I/O register", "$bfc00000 is in the ROM, which is
// read only", "$801ffff0-$8020000f runs past the end of RAM at $801fffff".
bool CheckMapped(uint32_t addr, uint64_t len, MemoryAccess access, std::string* reason);

}  // namespace memkite
