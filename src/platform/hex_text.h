// SPDX-License-Identifier: MIT
// Hex digits and hex numbers as every parser of the program reads them: the
// command mode, the dialogs' fields, files, the GDB protocol, the settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace memkite {

// 0-15 for a hex digit in either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 0-15 for '0'-'9' and 'a'-'f' only, the digits the program's own fields keep
// (the search pattern); -1 for any other character, upper-case ones too.
constexpr int LowerHexDigitValue(char c) { return c >= 'A' && c <= 'F' ? -1 : HexDigitValue(c); }

// `c` with the letters a-z upper-cased; every other byte as it is.
constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// How many hex digits (either case) `s` starts with.
size_t HexDigitRun(std::string_view s);

// `digits`: 1 to `max_digits` hex digits (either case) and nothing else,
// worth at most `max`. On success returns true with *out set; on failure
// leaves it.
bool ParseHexDigits(std::string_view digits, size_t max_digits, uint64_t max, uint64_t* out);

}  // namespace memkite
