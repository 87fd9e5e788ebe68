// SPDX-License-Identifier: MIT
// The parts of a 32-bit little-endian ELF file (the console programs' own
// build output) that the code view uses: its sections, its symbols, and its
// REL relocations.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memkite {

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t address = 0;  // where it lies once loaded (0 in an object file)
  uint32_t offset = 0;   // in the file
  uint32_t size = 0;
  uint32_t link = 0, info = 0;
};

struct ElfSymbol {
  std::string name;  // a section symbol takes its section's name
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;      // STT_*: 0 none, 1 object, 2 function, 3 section
  uint8_t binding = 0;   // STB_*: 0 local, 1 global, 2 weak
  uint16_t section = 0;  // its section's index; 0 undefined
};

struct ElfRelocation {
  uint32_t offset = 0;   // into the section it applies to (an address in a linked file)
  uint32_t type = 0;     // R_MIPS_*: 5 HI16, 6 LO16, 4 26, 2 32
  uint32_t symbol = 0;   // index into symbols()
  uint16_t section = 0;  // the section it applies to
};

inline constexpr uint32_t kRMipsHi16 = 5;
inline constexpr uint32_t kRMipsLo16 = 6;

class ElfFile {
 public:
  // True when `bytes` starts as an ELF file does.
  static bool Looks(std::string_view bytes);
  // Parses a 32-bit little-endian ELF file. On success returns true; on
  // failure false with the reason in *error ("not a 32-bit little-endian
  // ELF file", "section 3 runs past the end of the file").
  bool Parse(std::string_view bytes, std::string* error);

  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }
  const std::vector<ElfRelocation>& relocations() const { return relocations_; }
  bool executable() const { return type_ == 2; }
  // The section's bytes; empty for one without (.bss) or out of range.
  std::string_view Contents(size_t section) const;

 private:
  bool ReadSymbols(const ElfSection& table, std::string* error);
  bool ReadRelocations(const ElfSection& table, std::string* error);

  std::string_view bytes_;
  uint16_t type_ = 0;
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
  std::vector<ElfRelocation> relocations_;
};

}  // namespace memkite
