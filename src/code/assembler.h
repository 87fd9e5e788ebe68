// SPDX-License-Identifier: MIT
// One R3000 instruction from its text, through the decoder's own table: what
// a patch is typed as, and what the resident routines are built from.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace memkite {

// Gives the address of a name (a symbol) for a branch or jump target; false
// when it knows none.
using AddressResolver = std::function<bool(std::string_view name, uint32_t* address)>;

// Assembles `text`, one instruction to lie at `pc`, in the form the
// disassembler writes it ("addiu sp,sp,-24", "lw ra,16(sp)", "jal 0x80010000"):
// every instruction of the decoder, the pseudo forms nop, move, li (a value
// that one addiu or ori makes), b, bal, beqz, bnez, neg, negu, not, and
// "jalr rs", "div rs,rt"; GTE commands by name with optional fields
// ("rtps", "mvmva sf=1,mx=rt,v=v0,cv=tr,lm=0"). Mnemonics and registers in
// either case; registers by name or number ("$29", "r29"); immediates in
// decimal or hex with "0x", negative with "-"; targets as hex addresses (with
// or without "0x") or names through `resolver`.
// On success returns true with *word set; on failure returns false with a
// message in *error that names what is wrong ("addiu: -40000 is out of range
// (-32768 to 32767)") and leaves *word.
bool Assemble(std::string_view text, uint32_t pc, uint32_t* word, std::string* error,
              const AddressResolver* resolver = nullptr);

}  // namespace memkite
