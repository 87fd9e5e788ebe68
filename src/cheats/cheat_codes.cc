// SPDX-License-Identifier: MIT
#include "cheats/cheat_codes.h"

#include <cstdio>

#include "cheats/cheat_file.h"
#include "platform/number_text.h"

namespace memkite {

namespace {

std::string Code(unsigned type, uint32_t address, unsigned value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X%06X %04X", type, static_cast<unsigned>(address & 0xFFFFFF),
                value & 0xFFFF);
  return text;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// "TTAAAAAA VVVV" (one or more blanks between, '-' or ':' taken too):
// 8 hex digits, then 4.
bool SplitCode(std::string_view line, uint32_t* head, uint32_t* value) {
  uint64_t h, v;
  if (line.size() < 13 || !ParseHexDigits(line.substr(0, 8), 8, 0xFFFFFFFF, &h)) return false;
  size_t k = 8;
  if (k < line.size() && (line[k] == '-' || line[k] == ':')) {
    ++k;
  } else {
    while (k < line.size() && Blank(line[k])) ++k;
  }
  if (k == 8 || line.size() - k != 4 || !ParseHexDigits(line.substr(k), 4, 0xFFFF, &v)) return false;
  *head = static_cast<uint32_t>(h);
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ValueToCodes(uint32_t address, WatchType type, uint32_t bits, std::vector<std::string>* codes,
                  std::string* error) {
  const uint32_t size = static_cast<uint32_t>(TypeSize(type));
  if (address < kRamStart || address >= kRamEnd || kRamEnd - address < size) {
    *error = DollarHex8(address) + " is outside RAM ($80000000-$801fffff): codes reach only RAM";
    return false;
  }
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
  if (!titles) cheats.emplace_back();
  for (size_t i = 0; i < entries.size(); ++i) {
    const WatchEntry& e = entries[i];
    if (locked_only && !e.locked) continue;
    const uint32_t bits = e.locked ? e.value : values_now.at(i);
    std::vector<std::string> codes;
    std::string why;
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

namespace {

// A sectioned or key-value list: its cheats' 30 and 80 lines become locks
// named for their cheat; lines of other types are skipped as in a plain list;
// keys and comments are the format's, never names.
bool ParseListCodes(std::string_view text, CodeImport* out, std::string* error) {
  const CheatFileRead r = ReadCheats(text);
  CodeImport result;
  for (const Cheat& c : r.cheats) {
    for (const CodeLine& l : c.lines) {
      const std::string where = "line " + std::to_string(l.line) + ": ";
      const unsigned type = l.type();
      const uint32_t address = kRamStart | (l.head & 0xFFFFFF);
      if ((type != 0x30 && type != 0x80) || l.wild != 0 || l.digits != 4) {
        char code_type[8];
        std::snprintf(code_type, sizeof code_type, "%02X", type);
        result.skipped.push_back(where + (l.wild != 0 ? std::string("a code with ? digits skipped: it needs a value chosen (c)")
                                                      : "code type " + std::string(code_type) +
                                                            " skipped: only 30 (byte) and 80 (16-bit) codes can be locks"));
        result.skipped_lines.push_back(l.line);
        continue;
      }
      if (address >= kRamEnd) {
        *error = where + DollarHex8(address) + " is outside RAM ($80000000-$801fffff)";
        return false;
      }
      if (type == 0x30 && l.value > 0xFF) {
        *error = where + "a 30 code writes one byte: its value is 00VV, not " + FormatCodeLine(l).substr(9);
        return false;
      }
      if (type == 0x80 && address % 2 != 0) {
        *error = where + DollarHex8(address) + " is odd: an 80 code needs an even address";
        return false;
      }
      WatchEntry e;
      e.address = address;
      e.type = type == 0x30 ? WatchType::kU8 : WatchType::kU16;
      e.name = c.name;
      e.locked = true;
      e.value = l.value;
      result.entries.push_back(std::move(e));
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace

bool ParseCodes(std::string_view text, CodeImport* out, std::string* error) {
  if (DetectCheatFormat(text) != CheatFormat::kPlain) return ParseListCodes(text, out, error);
  CodeImport result;
  std::string title;
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    if (line.empty()) {
      title.clear();  // a blank line ends a cheat
      continue;
    }
    if (line[0] == '#') continue;
    uint32_t head, value;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!SplitCode(line, &head, &value)) {
      if (LooksLikeCode(line)) {
        // A code of 8-digit value, one with '?' digits or a broken one: no
        // lock, and no name for the codes after it either.
        CodeLine parsed;
        std::string why;
        result.skipped.push_back(where + (line.find('?') != std::string_view::npos
                                              ? std::string("a code with ? digits skipped: it needs a value chosen (c)")
                                          : ParseCodeLine(line, &parsed, &why)
                                              ? "code type " + FormatCodeLine(parsed).substr(0, 2) +
                                                    " skipped: only 30 (byte) and 80 (16-bit) codes can be locks"
                                              : why + " (skipped)"));
        result.skipped_lines.push_back(number);
        continue;
      }
      title = std::string(line);
      continue;
    }
    const unsigned type = head >> 24;
    const uint32_t address = kRamStart | (head & 0xFFFFFF);
    if (type != 0x30 && type != 0x80) {
      char code_type[8];
      std::snprintf(code_type, sizeof code_type, "%02X", type);
      result.skipped.push_back(where + "code type " + code_type +
                               " skipped: only 30 (byte) and 80 (16-bit) codes can be locks");
      result.skipped_lines.push_back(number);
      continue;
    }
    if (address >= kRamEnd) {
      *error = where + DollarHex8(address) + " is outside RAM ($80000000-$801fffff)";
      return false;
    }
    WatchEntry e;
    e.address = address;
    e.name = title;
    e.locked = true;
    if (type == 0x30) {
      if (value > 0xFF) {
        *error = where + "a 30 code writes one byte: its value is 00VV, not " +
                 std::string(line.substr(line.size() - 4));
        return false;
      }
      e.type = WatchType::kU8;
    } else {
      if (address % 2 != 0) {
        *error = where + DollarHex8(address) + " is odd: an 80 code needs an even address";
        return false;
      }
      e.type = WatchType::kU16;
    }
    e.value = value;
    result.entries.push_back(std::move(e));
  }
  *out = std::move(result);
  return true;
}

}  // namespace memkite
