// The hex editor: nibble by nibble over the page buffer in PC memory.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

using uchar = uint8_t;

// Edits buffa[0..319] in place, painting it with row labels from `editadr`;
// returns on ESC. Sends nothing to the console. Waits for keys while idle.
void EditBuffer(Screen& screen, Keyboard& keyboard, int32_t editadr, uchar* buffa);

}  // namespace memkite
