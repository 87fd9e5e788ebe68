// SPDX-License-Identifier: MIT
// The hex editor: nibble by nibble over the page buffer in PC memory.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "input/key_help.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace memkite {

using uchar = uint8_t;

// What the message area says while the editor is open.
inline constexpr const char kEditorMessage[] = "EDIT: type 0-f, arrows move, ESC";

// Edits buffa[0..319] in place, painting it with row labels from `editadr`
// and the cursor cell after every key; each hex digit ('0'-'9', 'a'-'f' in
// either case) changes one nibble at once. Returns on ESC, with the page
// repainted without a cursor and every change kept. Sends nothing to the
// console. Waits for keys while idle. While it runs the message area shows
// kEditorMessage; the caller says what follows.
// When `changed` is not null, changed[k] is set for every byte typed into,
// and the bytes so marked show in the marking colour. 'w' hands the console
// address under the cursor to `watch` (when given: the watch list takes it).
// REQUIRES: buffa (and changed, unless null) holds at least 320 bytes.
void EditBuffer(Screen& screen, Keyboard& keyboard, int32_t editadr, uchar* buffa,
                uchar* changed = nullptr,
                const std::function<void(int32_t address)>& watch = {});

// The editor's keys, from the table it runs on.
std::span<const KeyHelp> EditorKeys();

}  // namespace memkite
