// SPDX-License-Identifier: MIT
// Cross-references: the code and data in a picture of memory that point at
// an address: lui + addiu/ori and lui + load/store pairs, gp-relative
// accesses, j/jal, and data words holding it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "link/link.h"  // uchar

namespace memkite {

enum class XrefKind : uint8_t {
  kPair,  // lui r,hi then addiu/ori/a load/a store on r (at `address`; the lui at lui_address)
  kGp,    // addiu/ori/a load/a store relative to gp
  kJump,  // j or jal to it
  kData,  // a word in data equal to it
};

// "pair", "gp", "jump", "data".
std::string_view XrefKindName(XrefKind kind);

struct Xref {
  uint32_t address = 0;  // the instruction (or data word) that forms the address
  XrefKind kind = XrefKind::kPair;
  uint32_t lui_address = 0;  // kPair: its lui
  uint32_t word = 0;
};

// How many instructions after a lui its register is followed.
inline constexpr int kXrefFollow = 8;

struct XrefOptions {
  bool has_gp = false;
  uint32_t gp = 0;
  int follow = kXrefFollow;
};

// The references to `target` in `bytes` (a picture of memory from `base`,
// read whole words from the first multiple of 4), in address order. RAM is
// one place under its mirrors (0x00..., 0x80..., 0xA0...): a pair that forms
// 0xA0100010 is a reference to 0x80100010. A lui's register is followed for
// `follow` instructions, through a branch's delay slot on the way not taken,
// until the register is written again or an unconditional jump's delay slot
// has passed.
std::vector<Xref> FindXrefs(uint32_t base, std::span<const uchar> bytes, uint32_t target,
                            const XrefOptions& options = {});

// Whether `a` and `b` name the same byte (RAM through its mirrors).
bool SameConsoleAddress(uint32_t a, uint32_t b);

}  // namespace memkite
