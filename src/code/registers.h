// SPDX-License-Identifier: MIT
// The console CPU's register names, as the disassembler prints them and the
// assembler reads them: the 32 general registers, the named coprocessor 0
// registers, and the geometry coprocessor's (GTE) data and control registers.
#pragma once
#include <string>
#include <string_view>

namespace memkite {

// "zero", "at", "v0", ... "fp", "ra" for 0-31.
std::string_view GeneralRegisterName(int r);

// The coprocessor 0 register's name ("bpc", "bda", "tar", "dcic", "badvaddr",
// "bdam", "bpcm", "sr", "cause", "epc", "prid"), or "$N" for one without.
std::string Cop0RegisterName(int r);

// The GTE's data registers ("vxy0" ... "lzcr") and control registers
// ("rt11rt12" ... "flag"), 0-31.
std::string_view GteDataRegisterName(int r);
std::string_view GteControlRegisterName(int r);

// Register text as the assembler takes it, in either case, with or without a
// "$" in front: a general register by name ("sp", "s8" for fp too) or number
// ("$29", "r29"); a coprocessor register by name or number ("$12", "12").
// On success returns true with *r set (0-31); on failure leaves it.
bool ParseGeneralRegister(std::string_view text, int* r);
bool ParseCop0Register(std::string_view text, int* r);
bool ParseGteDataRegister(std::string_view text, int* r);
bool ParseGteControlRegister(std::string_view text, int* r);

}  // namespace memkite
