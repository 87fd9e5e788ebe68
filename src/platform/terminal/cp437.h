// SPDX-License-Identifier: MIT
// Code page 437, the PC's character set, as the terminal shows it.
#pragma once
#include <cstdint>

namespace memkite {

// The Unicode code point of the glyph of code page 437 byte `c`: box drawing,
// accented letters, Greek and the symbols of 0x01-0x1F and 0x7F as the PC's
// character ROM draws them. 0x00 is a blank and 0xFF the no-break space.
char32_t Cp437ToUnicode(uint8_t c);

// A printable ASCII character (0x20-0x7E) that stands in for the glyph of `c`
// where the terminal cannot show Unicode: the letter without its accent, '-'
// '|' '+' '=' for lines and corners, '#' for blocks. ASCII bytes 0x20-0x7E
// stand for themselves.
char Cp437ToAscii(uint8_t c);

// The code page 437 byte whose glyph is `u`, for keys typed as Unicode
// characters. On success returns true and sets *c; returns false when code
// page 437 has no such glyph (and for the controls and 0x00, which are not
// typed as glyphs).
bool UnicodeToCp437(char32_t u, uint8_t* c);

}  // namespace memkite
