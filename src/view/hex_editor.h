// The hex editor: nibble by nibble over the page buffer in PC memory.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

using uchar = uint8_t;

// Edits buffa[0..319] in place, painting it with row labels from `editadr`
// and the cursor cell after every key; each hex digit ('0'-'9', 'a'-'f')
// changes one nibble at once. Returns on ESC, with the page repainted without
// a cursor and every change kept. Sends nothing to the console. Waits for keys
// while idle. 'w' hands the console address under the cursor to `watch`
// (when given: the watch list takes it). REQUIRES: buffa holds at least 320
// bytes.
void EditBuffer(Screen& screen, Keyboard& keyboard, int32_t editadr, uchar* buffa,
                const std::function<void(int32_t address)>& watch = {});

}  // namespace memkite
