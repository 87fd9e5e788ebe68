// SPDX-License-Identifier: MIT
// Numbers as the user types them in the tools' dialogs and the command mode
// (hex with or without "$" or "0x" in front), and addresses as they are shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hex_text.h"  // HexDigitValue, ParseHexDigits

namespace memkite {

// `text` without a leading "$" or "0x" ("0X"). *had_prefix, when given, says
// whether there was one.
std::string_view StripHexPrefix(std::string_view text, bool* had_prefix = nullptr);

// A count in decimal digits only ("16"), worth at most `max`. On success
// returns true with *out set; on failure (empty, not a digit, over `max`)
// leaves it.
bool ParseDecimalText(std::string_view text, uint64_t max, uint64_t* out);

// A length or a count as the command mode takes it: decimal ("16" is
// sixteen), or hex with "$" or "0x" in front ("0x10", "$10"), worth at most
// `max`. Addresses are hex without a prefix and do not come here.
// On success returns true with *out set; on failure leaves it.
bool ParseCountText(std::string_view text, uint64_t max, uint64_t* out);

// A length as every front end prints it: "0x" and lower-case hex digits
// ("0x30d40", "0x0"), so that the text typed back where a length goes
// (ParseCountText, or a hex field) means the same number. File names made
// from a length use it too ("dump-80100000-0x100.bin").
std::string LengthText(uint64_t len);

// An address as the program writes it: at least 8 lower-case hex digits,
// "80100000" (the command mode), or after a "$", "$80100000" (messages).
std::string Hex8(uint64_t v);
std::string DollarHex8(uint64_t v);

// The most characters of a word a message quotes.
inline constexpr size_t kMaxQuoted = 60;

// `word` in single quotes for a message: at most kMaxQuoted characters of it
// ("..." ends a word cut short, never in the middle of a UTF-8 character),
// and a control character shown as "?", so that a line of megabytes or of
// terminal escapes gives a message of one short line.
std::string Quoted(std::string_view word);
// The same without the quotes.
std::string Excerpt(std::string_view word);

}  // namespace memkite
