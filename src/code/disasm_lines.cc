// SPDX-License-Identifier: MIT
#include "code/disasm_lines.h"

#include <cstdio>

#include "code/registers.h"

namespace memkite {
namespace {

uint32_t WordAt(std::span<const uchar> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::vector<DisasmLine> ListDisasm(uint32_t start, std::span<const uchar> bytes, const SymbolTable* symbols,
                               bool raw, std::optional<uint32_t> word_before) {
  std::vector<DisasmLine> lines;
  AddressNamer namer;
  if (symbols && symbols->size() > 0) namer = [symbols](uint32_t a) { return symbols->Describe(a); };
  std::optional<Instruction> before;
  if (word_before) before = Decode(*word_before, start - 4);
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const uint32_t address = start + static_cast<uint32_t>(at);
    const Instruction in = Decode(WordAt(bytes, at), address);
    DisasmLine line;
    line.address = address;
    line.word = in.word;
    if (symbols) line.label = symbols->NameAt(address);
    line.text = InstructionLine(FormatInstruction(in, raw, namer ? &namer : nullptr));
    line.delay_slot = before && before->has_delay_slot;
    line.load_delay_use = before && UsesLoadDelay(*before, in);
    line.follows = in.has_target;
    line.target = in.target;
    lines.push_back(line);
    before = in;
  }
  return lines;
}

std::string DisasmNote(const DisasmLine& line, const std::optional<uint32_t>& word_before_line) {
  std::string note;
  if (line.delay_slot) note = "delay slot";
  if (line.load_delay_use && word_before_line) {
    const Instruction load = Decode(*word_before_line, line.address - 4);
    if (!note.empty()) note += "; ";
    note += "load delay: " + std::string(GeneralRegisterName(load.delayed_register)) + " not yet loaded";
  }
  return note;
}

std::string DisasmLinePrinted(const DisasmLine& line, const std::string& note) {
  char head[32];
  std::snprintf(head, sizeof head, "%08x  %08x  ", line.address, line.word);
  std::string out = head + line.text;
  if (!note.empty()) {
    if (out.size() < 52) out.resize(52, ' ');
    out += "   ; " + note;
  }
  return out;
}

}  // namespace memkite
