// SPDX-License-Identifier: MIT
#include "cheats/cheat_codes.h"

#include <cstdio>

#include "cheats/cheat_file.h"
#include "platform/number_text.h"

namespace memkite {

namespace {

// Turns watch entries into code text and reads code text back as locked entries. On export,
// ValueToCodes makes the code strings for an entry, ParseCodeLine turns them into lines of a
// Cheat, and WriteCheats lays out the final text. On import, ReadCheats does the parsing and
// PlainWrites decides for each cheat whether it becomes locks or is passed on whole. A code
// carries the low 24 bits of an address, so import puts kRamStart back on.
std::string Code(unsigned type, uint32_t address, unsigned value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X%06X %04X", type, static_cast<unsigned>(address & 0xFFFFFF),
                value & 0xFFFF);
  return text;
}

}  // namespace

bool ValueToCodes(uint32_t address, WatchType type, uint32_t bits, std::vector<std::string>* codes,
                  std::string* error) {
  const uint32_t size = static_cast<uint32_t>(TypeSize(type));
  // The size test subtracts from kRamEnd instead of adding to the address, so it cannot wrap, and
  // it relies on the two tests before it. A 4-byte value at $801FFFFE has 2 bytes left and is
  // refused.
  if (address < kRamStart || address >= kRamEnd || kRamEnd - address < size) {
    *error = DollarHex8(address) + " is outside RAM ($80000000-$801fffff): codes reach only RAM";
    return false;
  }
  // Bytes leave before the parity check because a 30 code may stand at an odd address.
  if (size == 1) {
    codes->push_back(Code(0x30, address, bits & 0xFF));
    return true;
  }
  if (address % 2 != 0) {
    *error = DollarHex8(address) + " is odd: a 16-bit code needs an even address";
    return false;
  }
  codes->push_back(Code(0x80, address, bits & 0xFFFF));
  if (size == 4) codes->push_back(Code(0x80, address + 2, bits >> 16));
  return true;
}

bool ExportCodes(const std::vector<WatchEntry>& entries, bool locked_only,
                 const std::vector<uint32_t>& values_now, bool titles, std::string* text,
                 std::string* error) {
  // Each entry a cheat of the plain list format (its name, its codes);
  // without titles one cheat of every code.
  std::vector<Cheat> cheats;
  // Without titles this one cheat collects every code, so cheats.back() below is valid from the
  // first entry on.
  if (!titles) cheats.emplace_back();
  for (size_t i = 0; i < entries.size(); ++i) {
    const WatchEntry& e = entries[i];
    if (locked_only && !e.locked) continue;
    // A locked entry does not touch values_now, so a locked-only export may pass it empty; at()
    // throws if an unlocked entry has no value there.
    const uint32_t bits = e.locked ? e.value : values_now.at(i);
    std::vector<std::string> codes;
    std::string why;
    // Tested before ValueToCodes, which would judge e.address although the chain decides where the
    // value lives.
    if (!e.chain.empty()) {
      *error = (e.name.empty() ? std::string("entry ") + std::to_string(i + 1) : e.name) + " (" +
               FormatChain(e.chain) +
               "): a pointer chain has no code: a code writes one fixed address, and the chain's "
               "address moves";
      return false;
    }
    if (!ValueToCodes(e.address, e.type, bits, &codes, &why)) {
      *error = (e.name.empty() ? std::string("entry ") + std::to_string(i + 1) : e.name) + " (" +
               DollarHex8(e.address) + "): " + why;
      return false;
    }
    if (titles) {
      cheats.emplace_back();
      cheats.back().name = e.name;
    }
    for (const std::string& c : codes) {
      CodeLine line;
      ParseCodeLine(c, &line, &why);  // the codes made here are codes
      cheats.back().lines.push_back(line);
    }
  }
  if (!titles && cheats.back().lines.empty()) cheats.clear();
  *text = WriteCheats(cheats, CheatFormat::kPlain);
  return true;
}

bool PlainWrites(const Cheat& cheat) {
  // A cheat without lines would pass the loop below untested, so it is turned away here.
  if (!cheat.broken.empty() || cheat.lines.empty() || RunsOnce(cheat)) return false;
  for (const CodeLine& l : cheat.lines) {
    // The low 24 bits reach up to $80FFFFFF, past the end of RAM: 30200000 gives $80200000 and is
    // refused.
    const uint32_t address = kRamStart | (l.head & 0xFFFFFF);
    if (l.wild != 0 || l.digits != 4 || address >= kRamEnd) return false;
    if (l.type() == 0x30) {
      if (l.value > 0xFF) return false;
    } else if (l.type() != 0x80 || address % 2 != 0) {
      return false;
    }
  }
  return true;
}

CodeImport ParseCodes(std::string_view text) {
  CheatFileRead r = ReadCheats(text);
  CodeImport result;
  result.problems = std::move(r.problems);
  result.problem_count = r.problem_count;
  for (Cheat& c : r.cheats) {
    if (!PlainWrites(c)) {
      if (c.name.empty()) c.name = "codes at line " + std::to_string(c.lines.empty() ? 0 : c.lines[0].line);
      c.on = false;
      result.cheats.push_back(std::move(c));
      continue;
    }
    for (const CodeLine& l : c.lines) {
      WatchEntry e;
      e.address = kRamStart | (l.head & 0xFFFFFF);
      e.type = l.type() == 0x30 ? WatchType::kU8 : WatchType::kU16;
      e.name = c.name;
      e.locked = true;
      // The value fits the type, since PlainWrites let through at most FF for a byte and four
      // digits for a halfword.
      e.value = l.value;
      result.entries.push_back(std::move(e));
    }
  }
  return result;
}

}  // namespace memkite
