// SPDX-License-Identifier: MIT
#include "link/memory_map.h"

#include <algorithm>
#include <cstdio>

namespace memkite {

namespace {

// Judges console addresses against a fixed table of served regions. Both queries first look the
// address up with RegionOf, then work from its offset in that region: MappedBytes clips a length
// to what is left, while CheckMapped wants the whole range to fit and words the refusal. No state
// is kept between calls.
constexpr uint32_t kRam = 2u << 20, kScratch = 1024, kRom = 512u << 10;
// The I/O registers (and the second expansion area behind them) in each
// segment, named in messages only: they are never served.
constexpr uint32_t kIo = 0x2000;

constexpr MemoryRegion kRegions[] = {
    {0x00000000, kRam, true, "RAM"},           {0x80000000, kRam, true, "RAM"},
    {0xA0000000, kRam, true, "RAM"},           {0x1F800000, kScratch, true, "the scratchpad"},
    {0x9F800000, kScratch, true, "the scratchpad"}, {0x1FC00000, kRom, false, "the ROM"},
    {0x9FC00000, kRom, false, "the ROM"},      {0xBFC00000, kRom, false, "the ROM"},
};

constexpr uint32_t kIoStarts[] = {0x1F801000, 0x9F801000, 0xBF801000};

const MemoryRegion* RegionOf(uint32_t addr) {
  for (const MemoryRegion& r : kRegions) {
    // Unsigned subtraction wraps, so one comparison tests both ends: 0x7FFFFFFF less a start of
    // 0x80000000 gives 0xFFFFFFFF, above every size.
    if (addr - r.start < r.size) return &r;
  }
  return nullptr;
}

std::string Dollar(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "$%08llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

std::span<const MemoryRegion> MemoryRegions() { return kRegions; }

uint32_t MappedBytes(uint32_t addr, uint32_t len, MemoryAccess access) {
  const MemoryRegion* r = RegionOf(addr);
  if (r == nullptr || (access == MemoryAccess::kWrite && !r->writable)) return 0;
  return std::min(len, r->size - (addr - r->start));
}

bool CheckMapped(uint32_t addr, uint64_t len, MemoryAccess access, std::string* reason) {
  const MemoryRegion* r = RegionOf(addr);
  if (r == nullptr) {
    // The address is refused either way; this only picks the wording.
    const bool io = std::any_of(std::begin(kIoStarts), std::end(kIoStarts),
                                [addr](uint32_t s) { return addr - s < kIo; });
    *reason = Dollar(addr) + (io ? " is an I/O register"
                                 : " is outside RAM, the scratchpad and the ROM");
    return false;
  }
  if (access == MemoryAccess::kWrite && !r->writable) {
    *reason = Dollar(addr) + " is in " + r->name + ", which is read only";
    return false;
  }
  // RegionOf keeps the offset below the size, so room is at least 1. At 0x801FFFF0 it is 0x10, and
  // a len of 0x20 is refused.
  const uint64_t room = r->size - (addr - r->start);
  if (len > room) {
    *reason = Dollar(addr) + "-" + Dollar(addr + len - 1) + " runs past the end of " + r->name +
              " at " + Dollar(uint64_t{r->start} + r->size - 1);
    return false;
  }
  return true;
}

}  // namespace memkite
