// SPDX-License-Identifier: MIT
#include "code/symbols.h"

#include <cstdio>

#include "code/elf_file.h"
#include "platform/file_read.h"
#include "platform/hex_text.h"
#include "platform/text_lines.h"

namespace memkite {
namespace {

// An ELF file of a large program with its debugging sections.
constexpr ReadBound kSymbolFileBound{uint64_t{64} << 20, "a symbol file"};

// Takes "80010000", "0x80010000" and "$80010000" alike, and writes *v only on success.
bool HexWord(std::string_view text, uint32_t* v) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  uint64_t value = 0;
  if (!ParseHexDigits(text, 8, 0xFFFFFFFFu, &value)) return false;
  *v = static_cast<uint32_t>(value);
  return true;
}

// Consumes the word from *line, so repeated calls walk along it. An empty result means that no
// words are left; the view points into the caller's text.
std::string_view NextWord(std::string_view* line) {
  size_t start = line->find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    *line = {};
    return {};
  }
  line->remove_prefix(start);
  size_t end = line->find_first_of(" \t");
  std::string_view word = line->substr(0, end);
  line->remove_prefix(end == std::string_view::npos ? line->size() : end);
  return word;
}

}  // namespace

bool PsxExeGp(std::string_view bytes, uint32_t* gp) {
  // The whole 0x800-byte header must be present, though only the little-endian word at 0x14 is
  // read. The length test also guards those byte accesses.
  if (bytes.size() < 0x800 || bytes.substr(0, 8) != "PS-X EXE") return false;
  *gp = static_cast<uint32_t>(static_cast<unsigned char>(bytes[0x14])) |
        static_cast<uint32_t>(static_cast<unsigned char>(bytes[0x15])) << 8 |
        static_cast<uint32_t>(static_cast<unsigned char>(bytes[0x16])) << 16 |
        static_cast<uint32_t>(static_cast<unsigned char>(bytes[0x17])) << 24;
  return true;
}

bool SymbolTable::Load(const std::string& path, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error, kSymbolFileBound)) return false;
  return LoadBytes(bytes, path, error);
}

// Chooses the loader by content, not by file extension; whatever is neither ELF nor PS-X EXE is
// read as a text map. The loaders fill a fresh table that replaces this one only on success, so
// they may stop halfway without harm, and a load never merges with earlier symbols.
bool SymbolTable::LoadBytes(std::string_view bytes, const std::string& name, std::string* error) {
  SymbolTable fresh;
  fresh.file_ = name;
  bool ok = ElfFile::Looks(bytes)                 ? fresh.LoadElf(bytes, error)
            : bytes.substr(0, 8) == "PS-X EXE" ? fresh.LoadExe(bytes, error)
                                                  : fresh.LoadMap(bytes, error);
  if (!ok) {
    *error = name + ": " + *error;
    return false;
  }
  *this = std::move(fresh);
  return true;
}

void SymbolTable::Add(const std::string& name, uint32_t address) {
  // The first use of a name wins, and a later one is dropped even at another address. Two names at
  // one address can both be found by name, but NameAt and Describe give the first.
  if (name.empty() || by_name_.count(name)) return;
  by_name_.emplace(name, address);
  by_address_.emplace(address, name);  // the first name of an address is kept
}

bool SymbolTable::LoadElf(std::string_view bytes, std::string* error) {
  ElfFile elf;
  if (!elf.Parse(bytes, error)) return false;
  for (const ElfSymbol& s : elf.symbols()) {
    // Taken before the filter below, because an absolute symbol has section 0xFFF1 and would be
    // skipped there. The gp value is thus kept even when the name is not listed.
    if (s.name == "_gp") {
      has_gp_ = true;
      gp_ = s.value;
    }
    // Functions, data and plain labels with a section; not files, sections
    // or the assembler's local labels.
    if (s.section == 0 || s.section >= 0xFF00 || s.type > 2 || s.name.empty()) continue;
    if (s.name[0] == '$' || s.name.rfind(".L", 0) == 0) continue;
    Add(s.name, s.value);
  }
  // A file whose only useful symbol is _gp still counts as loaded.
  if (by_address_.empty() && !has_gp_) {
    *error = "the ELF file has no symbols (was it stripped?)";
    return false;
  }
  return true;
}

bool SymbolTable::LoadExe(std::string_view bytes, std::string* error) {
  if (!PsxExeGp(bytes, &gp_)) {
    *error = "the PS-X EXE header is cut short";
    return false;
  }
  // A zero in the header is treated as no gp given. This loader adds no names, so lookups in such
  // a table find nothing.
  has_gp_ = gp_ != 0;
  return true;
}

bool SymbolTable::LoadMap(std::string_view text, std::string* error) {
  size_t line_no = 0;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Cutting at "#" before splitting allows a comment after an entry as well as on a line of its
    // own.
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    // The three calls run from left to right, each taking the next word. The third is there only
    // to detect extra words, which make the line an error.
    std::string_view first = NextWord(&line), second = NextWord(&line), more = NextWord(&line);
    if (first.empty()) continue;
    // NAME ADDR is tried first and wins when both words read as hex: "beef 80010000" names
    // 0x80010000 "beef".
    uint32_t address = 0;
    std::string name;
    // NAME ADDR, as asked; ADDR NAME too, as many tools write maps.
    if (!second.empty() && more.empty() && HexWord(second, &address)) {
      name = first;
    } else if (!second.empty() && more.empty() && HexWord(first, &address)) {
      name = second;
    } else {
      *error = "line " + std::to_string(line_no) + " is not NAME ADDR (ADDR in hex)";
      return false;
    }
    // A gp line sets the gp value and is also added below as an ordinary symbol.
    if (name == "_gp" || name == "gp") {
      has_gp_ = true;
      gp_ = address;
    }
    Add(name, address);
  }
  if (by_address_.empty()) {
    *error = "no NAME ADDR lines";
    return false;
  }
  return true;
}

std::string SymbolTable::NameAt(uint32_t address) const {
  auto it = by_address_.find(address);
  return it == by_address_.end() ? std::string() : it->second;
}

std::string SymbolTable::Describe(uint32_t address) const {
  // upper_bound finds the first symbol past the address, so the one before it is the nearest at or
  // below. With "main" at 0x80010000, 0x80010008 gives "main+0x8". At begin() no symbol lies low
  // enough, and stepping back would be invalid.
  auto it = by_address_.upper_bound(address);
  if (it == by_address_.begin()) return "";
  --it;
  const uint32_t delta = address - it->first;
  if (delta == 0) return it->second;
  // Symbols carry no size here, so distance alone decides: 0xFFFF past a symbol is still described
  // by it, 0x10000 is not. The limit also keeps the suffix to four hex digits, well within text.
  if (delta >= 0x10000) return "";
  char text[16];
  std::snprintf(text, sizeof text, "+0x%x", delta);
  return it->second + text;
}

bool SymbolTable::Find(std::string_view name, uint32_t* address) const {
  auto it = by_name_.find(name);
  // On a miss *address keeps its old value, so callers must check the result.
  if (it == by_name_.end()) return false;
  *address = it->second;
  return true;
}

}  // namespace memkite
