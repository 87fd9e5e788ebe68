// SPDX-License-Identifier: MIT
// The resident stub: a routine of ours in console RAM that a breakpoint's
// jump hands control to. It saves every register, HI and LO into a block in
// RAM, counts the hit, and waits in the game's own context until the PC
// clears a flag, or until it has heard nothing from the PC for a set time;
// then it restores the registers and returns through the displaced
// instructions. It is assembled here from the assembler's tables, never by a
// tool at run time.
//
// The block must lie in the first 32 KiB of RAM: the stub reaches it by
// stores relative to $zero, so that it saves a register before it changes
// any (k0 and k1 belong to the interrupt handler at any time).
//
// Layout from the place P (a KSEG0 address; the stub is reached through the
// mirror of the breakpoint's own segment):
//   P+0x000  the block (data, below)
//   P+0x200  16 trampolines of 4 words: slot n's jump lands on its own
//   P+0x300  the common code: save, count, wait, flush, restore, return;
//            then the hook routine
//   P+0x600  18 return slots of 8 words, rewritten as breakpoints come and
//            go: 0-13 the breakpoints' displaced words, 14 a step's
//            instruction run out of line, 15 a resume at an address, 16 the
//            hook's return
//   P+0x840  4 KiB of nop and a return: run from the start it evicts every
//            line of the instruction cache; run from a return slot's
//            address + 4096 it evicts that slot's lines, which the stub does
//            before it returns through one
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace memkite {

namespace stub {

inline constexpr uint32_t kMagic = 0x42444B4Du;  // "MKDB"
inline constexpr uint32_t kVersion = 1;

// The block, offsets from the place.
inline constexpr uint32_t kMagicAt = 0x000;
inline constexpr uint32_t kVersionAt = 0x004;
inline constexpr uint32_t kHits = 0x008;       // stops so far
inline constexpr uint32_t kFlag = 0x00C;       // 1 while stopped; the PC writes 0 to let go
inline constexpr uint32_t kBeat = 0x010;       // the PC changes it while it watches a stop
inline constexpr uint32_t kWaited = 0x014;     // spins of the wait since the last beat
inline constexpr uint32_t kLimit = 0x018;      // spins with no beat after which the stub lets go
inline constexpr uint32_t kWhich = 0x01C;      // the slot of the stop
inline constexpr uint32_t kRet = 0x020;        // the return slot the release goes through
inline constexpr uint32_t kPc = 0x024;         // the stop's address (from the PC table)
inline constexpr uint32_t kTimeouts = 0x028;   // stops let go for want of a word from the PC
inline constexpr uint32_t kFlushReq = 0x02C;   // the PC asks for a flush by changing it
inline constexpr uint32_t kFlushDone = 0x030;  // the flush request last done
inline constexpr uint32_t kStopReq = 0x034;    // non-zero: the hook stops at its next call
inline constexpr uint32_t kOldHook = 0x038;    // what the hook word held: called on
inline constexpr uint32_t kHookRa = 0x03C;     // the hook's own scratch
inline constexpr uint32_t kHookT0 = 0x040;
inline constexpr uint32_t kInside = 0x044;     // non-zero from a stop's save until its return
inline constexpr uint32_t kGone = 0x048;       // set when a stop timed out: hits do not stop
                                               // until the PC clears it
inline constexpr uint32_t kPcTable = 0x080;    // 16 words: each slot's address
inline constexpr uint32_t kRetTable = 0x0C0;   // 16 words: each slot's return slot
inline constexpr uint32_t kRegs = 0x100;       // r0..r31, then HI, LO
inline constexpr uint32_t kHi = kRegs + 32 * 4;
inline constexpr uint32_t kLo = kHi + 4;
inline constexpr uint32_t kBlockSize = 0x200;

inline constexpr uint32_t kTrampolines = 0x200;
inline constexpr uint32_t kCommon = 0x300;
inline constexpr uint32_t kReturnSlots = 0x600;
inline constexpr uint32_t kReturnSlotSize = 32;
inline constexpr uint32_t kSled = 0x840;
inline constexpr uint32_t kSledBytes = 4096;
inline constexpr uint32_t kSize = kSled + kSledBytes + 8;

// Slots: the breakpoints', then a step's and the hook's.
inline constexpr int kBreakSlots = 14;
inline constexpr int kStepSlot = 14;
inline constexpr int kHookSlot = 15;
// Return slots beyond the breakpoints'.
inline constexpr int kXolReturn = 14;     // a step's instruction, run out of line
inline constexpr int kResumeReturn = 15;  // a resume at an address that is no breakpoint
inline constexpr int kHookReturn = 16;    // the hook's way back after a stop in it

// The first address above the block that $zero-relative stores reach.
inline constexpr uint32_t kZeroReach = 0x8000;

// Where the stub goes unless the user chooses: unused by the emulators'
// kernels, checked to hold only zeros before anything is written.
inline constexpr uint32_t kDefaultPlace = 0x80005000u;

// The address of the place's copy in the segment of `addr` (KUSEG, KSEG0 or
// KSEG1), or 0 when code at `addr` cannot reach the stub with a jump.
uint32_t PlaceInSegmentOf(uint32_t place, uint32_t addr);

// Whether `place` can take the stub: a KSEG0 address, word aligned, the
// block below 32 KiB, all of it in the 2 MiB of RAM. On failure returns false
// with the reason in *error.
bool CheckPlace(uint32_t place, std::string* error);

// The stub's code from P+kTrampolines to the end (the block is data the PC
// writes), assembled for the place `place`, and where its hook routine and
// the hook's way on begin.
struct Image {
  std::vector<uint32_t> words;
  uint32_t hook = 0;
  uint32_t hook_tail = 0;
};
// On failure (an instruction the assembler does not take) returns false with
// the reason in *error.
bool Build(uint32_t place, Image* image, std::string* error);

// The address of return slot `n` (KSEG0).
inline uint32_t ReturnSlot(uint32_t place, int n) {
  return place + kReturnSlots + kReturnSlotSize * static_cast<uint32_t>(n);
}

// Return slots' words, each for the slot at `slot_addr`: a breakpoint's
// displaced words, then a jump back to `back` (in back's segment).
std::vector<uint32_t> DisplacedReturn(uint32_t place, uint32_t slot_addr, uint32_t first,
                                      uint32_t second, uint32_t back);
// A step's instruction run out of line, then the step slot's trampoline.
std::vector<uint32_t> OutOfLine(uint32_t place, uint32_t slot_addr, uint32_t instruction);
// A resume at `at`, which holds no patched word.
std::vector<uint32_t> ResumeAt(uint32_t place, uint32_t slot_addr, uint32_t at);
// The hook's way on after a stop in it.
std::vector<uint32_t> HookReturn(uint32_t place, uint32_t slot_addr, uint32_t hook_tail);
// The patch over a breakpoint's two words at `addr`: a jump to slot n's
// trampoline and, in its delay slot, the store of $at.
void Patch(uint32_t place, int slot, uint32_t addr, uint32_t out[2]);

}  // namespace stub

}  // namespace memkite
