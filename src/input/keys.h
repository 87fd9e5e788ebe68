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
// An extended key yields its scan code; every key typed reaches the program,
// one per call.
uchar GetKey(Keyboard& keyboard);

// Edits a field of `len` cells starting at the cursor: a text field when
// `mode` is non-zero, a hex pattern field when 0. Returns on Enter or ESC with
// a zero-ended string in strbuffa (empty after ESC). Waits for keys while idle.
void GetString(Screen& screen, Keyboard& keyboard, uchar* strbuffa, int len, int mode);

// Overtypes the 8-digit hex field at the cursor, which starts as `oldadr`.
// Returns the field's value on Enter, kCancelValue on ESC.
int32_t GetHexValue(Screen& screen, Keyboard& keyboard, int32_t oldadr);

}  // namespace memkite
