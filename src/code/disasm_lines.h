// SPDX-License-Identifier: MIT
// Lines of disassembly for a run of words: what the disasm command prints
// and the code view shows, with delay slots and load-delay uses marked and
// names from the symbols.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "code/instruction.h"
#include "code/symbols.h"
#include "link/link.h"  // uchar

namespace memkite {

struct DisasmLine {
  uint32_t address = 0;
  uint32_t word = 0;
  std::string label;  // the symbol at exactly this address, "" for none
  std::string text;   // "addiu   sp,sp,-24", targets with their names
  bool delay_slot = false;      // the word after a branch or jump: it runs first
  bool load_delay_use = false;  // reads the register the load before it has not yet written
  bool follows = false;         // a branch or j/jal: Enter goes to its target
  uint32_t target = 0;          // where it goes, for follows
};

// The words of `bytes` (whole words from `start`, which is a multiple of 4)
// as lines. `word_before`, when known, is the word at start - 4, so that the
// first line's delay slot and load delay are marked too. `symbols` may be
// null.
std::vector<DisasmLine> ListDisasm(uint32_t start, std::span<const uchar> bytes, const SymbolTable* symbols,
                               bool raw, std::optional<uint32_t> word_before = std::nullopt);

// The marks of a line as its note: "delay slot", "load delay: v0 not yet
// loaded", both joined with "; ", or "".
std::string DisasmNote(const DisasmLine& line, const std::optional<uint32_t>& word_before_line);

// A line as the disasm command prints it:
// "80010000  27bdffe8  addiu   sp,sp,-24" with "   ; note" after.
std::string DisasmLinePrinted(const DisasmLine& line, const std::string& note);

}  // namespace memkite
