// SPDX-License-Identifier: MIT
// Names for addresses of the console's code and data: from the program's
// ELF file, or a text map of NAME ADDR lines. A PS-X EXE gives no names but
// its gp.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace memkite {

class SymbolTable {
 public:
  // Loads `path` in place of what was loaded (an ELF file, a PS-X EXE, or a
  // text map). On success returns true; on failure false with the reason,
  // naming the file, in *error, and leaves the table as it was.
  bool Load(const std::string& path, std::string* error);
  // The same from the file's bytes; `name` is for messages.
  bool LoadBytes(std::string_view bytes, const std::string& name, std::string* error);

  // The name of exactly `address`, "" for none.
  std::string NameAt(uint32_t address) const;
  // "name" or "name+0x1c" for the nearest name at or below `address` within
  // 64 KiB, "" for none.
  std::string Describe(uint32_t address) const;
  // The address of `name` (exactly as spelled). False when there is none.
  bool Find(std::string_view name, uint32_t* address) const;
  size_t size() const { return by_address_.size(); }
  // The gp the file gave (an ELF's _gp, a PS-X EXE's header), if any.
  bool has_gp() const { return has_gp_; }
  uint32_t gp() const { return gp_; }
  const std::string& file() const { return file_; }

 private:
  bool LoadElf(std::string_view bytes, std::string* error);
  bool LoadExe(std::string_view bytes, std::string* error);
  bool LoadMap(std::string_view text, std::string* error);
  void Add(const std::string& name, uint32_t address);

  std::map<uint32_t, std::string> by_address_;
  std::map<std::string, uint32_t, std::less<>> by_name_;
  bool has_gp_ = false;
  uint32_t gp_ = 0;
  std::string file_;
};

// The gp of a PS-X EXE image (its header's word at 0x14). False when
// `bytes` does not start with a PS-X EXE header.
bool PsxExeGp(std::string_view bytes, uint32_t* gp);

}  // namespace memkite
