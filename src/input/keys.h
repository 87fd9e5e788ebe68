// SPDX-License-Identifier: MIT
// Key reading and the field editors.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

using uchar = uint8_t;

// Returned by GetHexValue on ESC; a typed value equal to it is a cancel too.
inline constexpr int32_t kCancelValue = static_cast<int32_t>(0xDEADBEEF);

// The code of the next waiting key, or 0 when none is waiting; never waits.
// A typed character is its byte, an extended key 0x100 | its scan code (the
// key:: constants); every key typed reaches the program, one per call.
KeyCode GetKey(Keyboard& keyboard);

// 0-15 for a hex digit typed in either case ('0'-'9', 'a'-'f', 'A'-'F'); -1
// for any other key.
int HexDigitKey(KeyCode k);

// Edits a field of `len` cells starting at the cursor: a text field when
// `mode` is non-zero (every typed character, letters upper-cased), a hex
// pattern field when 0 (hex digits of either case, kept lower-case, and '-'
// for a "??" wildcard pair). Left and Right move; other extended keys are
// ignored. Only places the cursor inside
// the field and echoes in the current colours. On Enter, strbuffa holds the
// cells before the cursor and a zero byte; on ESC, strbuffa[0] is 0. Cells
// not typed into keep their earlier bytes. Waits for keys while idle.
// REQUIRES: len >= 1, strbuffa holds at least len bytes, and the cursor
// stands on the field's first cell.
void GetString(Screen& screen, Keyboard& keyboard, uchar* strbuffa, int len, int mode);

// Overtypes the 8-digit hex field at the cursor, which starts as `oldadr`
// (the caller has written it there); hex digits of either case, shown
// lower-case. Returns the field's 8 digits as a value
// on Enter, kCancelValue on ESC. Waits for keys while idle.
int32_t GetHexValue(Screen& screen, Keyboard& keyboard, int32_t oldadr);

}  // namespace memkite
