// SPDX-License-Identifier: MIT
#include "platform/hex_text.h"

namespace memkite {

// Measures leading hex digits and parses an all-hex string within a digit count and a maximum,
// leaving it to HexDigitValue what counts as a digit.
size_t HexDigitRun(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && HexDigitValue(s[n]) >= 0) ++n;
  return n;
}

bool ParseHexDigits(std::string_view digits, size_t max_digits, uint64_t max, uint64_t* out) {
  if (digits.empty() || digits.size() > max_digits) return false;
  uint64_t v = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    // Once v passes max >> 4, another digit must exceed max; stopping here also keeps v * 16 from
    // wrapping.
    if (d < 0 || v > (max >> 4)) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  if (v > max) return false;
  *out = v;
  return true;
}

}  // namespace memkite
