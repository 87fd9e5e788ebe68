// SPDX-License-Identifier: MIT
#include "link/memory_map.h"

#include <gtest/gtest.h>

#include <string>

namespace memkite {
namespace {

// Checks both address queries with tables of cases, each row giving an address, a length and an
// access. The first test pins the byte count from MappedBytes around region edges, in gaps and for
// writes to the ROM. The second pins the verdict of CheckMapped and, for a refusal, its exact
// text. A failed expectation does not stop the loop, so one run reports every bad row.
constexpr MemoryAccess R = MemoryAccess::kRead, W = MemoryAccess::kWrite;

// At 0xA01FFFFC four bytes of RAM remain, so asking for 8 gives 4; at 0x80100000 a length of 0
// gives 0 although the address is served.
TEST(MemoryMap, ServedBytesEndAtTheRegionsEnd) {
  struct Case {
    uint32_t addr, len;
    MemoryAccess access;
    uint32_t want;
  } cases[] = {
      {0x80000000, 16, R, 16},     {0x801FFFFF, 16, R, 1},  {0x80200000, 1, R, 0},
      {0x00000000, 4, W, 4},       {0xA01FFFFC, 8, W, 4},   {0x7FFFFFFF, 4, R, 0},
      {0x1F800000, 2048, W, 1024}, {0x9F8003FF, 2, R, 1},   {0xBF800000, 1, R, 0},
      {0x1F801000, 4, R, 0},       {0x1F801810, 4, W, 0},   {0xBFC00000, 4, R, 4},
      {0xBFC00000, 4, W, 0},       {0x9FC7FFFF, 4, R, 1},   {0x1FC80000, 1, R, 0},
      {0xFFFFFFFF, 1, R, 0},       {0x80100000, 0, R, 0},
  };
  for (const Case& c : cases) {
    // std::hex stays in force for the length too, so a length of 16 prints as 10.
    EXPECT_EQ(MappedBytes(c.addr, c.len, c.access), c.want)
        << std::hex << c.addr << " " << c.len << " " << (c.access == W ? "write" : "read");
  }
}

// The command mode's rule: a whole range in one region, or a reason that
// names the addresses and what lies there.
TEST(MemoryMap, RangesAreCheckedWholeWithTheReason) {
  struct Case {
    const char* name;
    uint32_t addr;
    // 64 bits wide so that the row with 1 << 32 keeps its value; cut to 32 bits it would be 0.
    uint64_t len;
    MemoryAccess access;
    const char* reason;  // "" : allowed
  } cases[] = {
      {"RAM, all of it", 0x80000000, 0x200000, W, ""},
      {"RAM's uncached mirror", 0xA0100000, 16, W, ""},
      {"RAM's user mirror", 0x00001000, 4, R, ""},
      {"the last byte of RAM", 0x801FFFFF, 1, W, ""},
      {"a read past RAM's end", 0x801FFFF0, 0x20, R,
       "$801ffff0-$8020000f runs past the end of RAM at $801fffff"},
      {"beyond RAM", 0x80200000, 1, R, "$80200000 is outside RAM, the scratchpad and the ROM"},
      {"the scratchpad", 0x1F800000, 1024, W, ""},
      {"the scratchpad's KSEG0 mirror", 0x9F8003FC, 4, W, ""},
      {"past the scratchpad", 0x1F8003FF, 2, R,
       "$1f8003ff-$1f800400 runs past the end of the scratchpad at $1f8003ff"},
      {"the ROM read", 0xBFC00000, 0x80000, R, ""},
      {"the ROM written", 0xBFC00100, 4, W, "$bfc00100 is in the ROM, which is read only"},
      {"the interrupt mask register", 0x1F801074, 4, W, "$1f801074 is an I/O register"},
      {"an I/O register read", 0xBF801810, 4, R, "$bf801810 is an I/O register"},
      {"the KSEG0 I/O mirror", 0x9F801070, 1, R, "$9f801070 is an I/O register"},
      {"the cache control", 0xFFFE0130, 4, W,
       "$fffe0130 is outside RAM, the scratchpad and the ROM"},
      {"the top of memory", 0xFFFFFFFF, 1, R,
       "$ffffffff is outside RAM, the scratchpad and the ROM"},
      {"a length past 4 GiB", 0x80000000, uint64_t{1} << 32, R,
       "$80000000-$17fffffff runs past the end of RAM at $801fffff"},
  };
  for (const Case& c : cases) {
    std::string reason = "untouched";
    const bool ok = CheckMapped(c.addr, c.len, c.access, &reason);
    // The expected verdict is derived from the expected text, which is compared only after a
    // refusal.
    EXPECT_EQ(ok, c.reason[0] == '\0') << c.name;
    if (!ok) {
      EXPECT_EQ(reason, c.reason) << c.name;
    }
  }
}

}  // namespace
}  // namespace memkite
