// SPDX-License-Identifier: MIT
#include "code/elf_file.h"

namespace memkite {
namespace {

uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

bool Fits(std::string_view b, uint64_t at, uint64_t len) { return at <= b.size() && len <= b.size() - at; }

// The NUL-ended name at `at` in the string table `strings`.
std::string Name(std::string_view strings, uint32_t at) {
  if (at >= strings.size()) return "";
  size_t end = strings.find('\0', at);
  return std::string(strings.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtRel = 9;

}  // namespace

bool ElfFile::Looks(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "\x7f" "ELF"; }

bool ElfFile::Parse(std::string_view bytes, std::string* error) {
  bytes_ = bytes;
  sections_.clear();
  symbols_.clear();
  relocations_.clear();
  if (!Looks(bytes) || bytes.size() < 52 || bytes[4] != 1 || bytes[5] != 1) {
    *error = "not a 32-bit little-endian ELF file";
    return false;
  }
  type_ = U16(bytes, 16);
  const uint32_t shoff = U32(bytes, 32);
  const uint16_t shentsize = U16(bytes, 46), shnum = U16(bytes, 48), shstrndx = U16(bytes, 50);
  if (shnum == 0) return true;
  if (shentsize < 40 || !Fits(bytes, shoff, uint64_t{shentsize} * shnum)) {
    *error = "its section table runs past the end of the file";
    return false;
  }
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t at = shoff + size_t{i} * shentsize;
    ElfSection s;
    s.type = U32(bytes, at + 4);
    s.address = U32(bytes, at + 12);
    s.offset = U32(bytes, at + 16);
    s.size = U32(bytes, at + 20);
    s.link = U32(bytes, at + 24);
    s.info = U32(bytes, at + 28);
    if (s.type != 8 && !Fits(bytes, s.offset, s.size)) {  // 8: SHT_NOBITS
      *error = "section " + std::to_string(i) + " runs past the end of the file";
      return false;
    }
    s.name = std::to_string(U32(bytes, at));  // resolved below
    sections_.push_back(s);
  }
  std::string_view names = shstrndx < sections_.size() ? Contents(shstrndx) : std::string_view();
  for (ElfSection& s : sections_) s.name = Name(names, static_cast<uint32_t>(std::stoul(s.name)));
  for (const ElfSection& s : sections_) {
    if (s.type == kShtSymtab && !ReadSymbols(s, error)) return false;
  }
  for (const ElfSection& s : sections_) {
    if (s.type == kShtRel && !ReadRelocations(s, error)) return false;
  }
  return true;
}

std::string_view ElfFile::Contents(size_t section) const {
  if (section >= sections_.size() || sections_[section].type == 8) return {};
  return bytes_.substr(sections_[section].offset, sections_[section].size);
}

bool ElfFile::ReadSymbols(const ElfSection& table, std::string* error) {
  std::string_view body = bytes_.substr(table.offset, table.size);
  std::string_view strings = Contents(table.link);
  for (size_t at = 0; at + 16 <= body.size(); at += 16) {
    ElfSymbol sym;
    sym.value = U32(body, at + 4);
    sym.size = U32(body, at + 8);
    sym.type = static_cast<uint8_t>(body[at + 12] & 0xF);
    sym.binding = static_cast<uint8_t>((static_cast<unsigned char>(body[at + 12]) >> 4) & 0xF);
    sym.section = U16(body, at + 14);
    sym.name = Name(strings, U32(body, at));
    if (sym.type == 3 && sym.section < sections_.size()) sym.name = sections_[sym.section].name;
    symbols_.push_back(sym);
  }
  (void)error;
  return true;
}

bool ElfFile::ReadRelocations(const ElfSection& table, std::string* error) {
  std::string_view body = bytes_.substr(table.offset, table.size);
  for (size_t at = 0; at + 8 <= body.size(); at += 8) {
    ElfRelocation r;
    r.offset = U32(body, at);
    const uint32_t info = U32(body, at + 4);
    r.type = info & 0xFF;
    r.symbol = info >> 8;
    r.section = static_cast<uint16_t>(table.info);
    if (r.symbol >= symbols_.size()) {
      *error = "a relocation names symbol " + std::to_string(r.symbol) + ", which is not there";
      return false;
    }
    relocations_.push_back(r);
  }
  return true;
}

}  // namespace memkite
