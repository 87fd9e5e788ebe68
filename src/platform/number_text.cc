// SPDX-License-Identifier: MIT
#include "platform/number_text.h"

#include <cstdio>

namespace memkite {

// Turns typed numbers into values and values into text for messages. ParseCountText strips the
// prefix first, and whether there was one decides between the hex and the decimal parser; a bare
// "$" leaves no digits and fails. Quoted wraps what Excerpt has shortened and cleaned.
std::string_view StripHexPrefix(std::string_view text, bool* had_prefix) {
  size_t skip = 0;
  if (!text.empty() && text[0] == '$') {
    skip = 1;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    skip = 2;
  }
  if (had_prefix != nullptr) *had_prefix = skip != 0;
  return text.substr(skip);
}

bool ParseDecimalText(std::string_view digits, uint64_t max, uint64_t* out) {
  if (digits.empty() || digits.size() > 20) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests v * 10 + d against max without computing it, so nothing wraps. With max 1000, the last
    // digit of "1001" has v = 100 and (1000 - 1) / 10 = 99, so it is refused; "1000" gives 100 and
    // passes.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

bool ParseCountText(std::string_view text, uint64_t max, uint64_t* out) {
  bool hex = false;
  const std::string_view digits = StripHexPrefix(text, &hex);
  return hex ? ParseHexDigits(digits, 16, max, out) : ParseDecimalText(digits, max, out);
}

std::string Hex8(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(v));
  return text;
}

std::string LengthText(uint64_t len) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(len));
  return text;
}

std::string DollarHex8(uint64_t v) { return "$" + Hex8(v); }

std::string Quoted(std::string_view word) { return "'" + Excerpt(word) + "'"; }

std::string Excerpt(std::string_view word) {
  size_t keep = word.size();
  const bool cut = keep > kMaxQuoted;
  if (cut) {
    // Room for the dots: 57 bytes and "..." make 60.
    keep = kMaxQuoted - 3;
    // Not inside a UTF-8 character: back to the byte that starts one.
    while (keep > 0 && (static_cast<unsigned char>(word[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  for (size_t i = 0; i < keep; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (cut) out += "...";
  return out;
}

}  // namespace memkite
