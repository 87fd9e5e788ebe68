// SPDX-License-Identifier: MIT
// The hex editor: nibble by nibble over the page buffer in PC memory.
#include "view/hex_editor.h"

#include <array>
#include <iterator>

#include "input/keys.h"
#include "view/memory_view.h"
#include "view/message_area.h"

namespace memkite {
namespace {

constexpr int kCols = 16;
constexpr int kRows = 20;

// The keys other than the digits, each with its help line; the editor runs
// on this table and the help overlay lists it.
enum class EditAction { kMove, kNextRow, kLeave, kWatch };

struct Binding {
  KeyHelp help;
  EditAction action;
  int dx, dy;  // kMove: the cursor's step; the next digit sets a high nibble again
};

constexpr Binding kBindings[] = {
    {{key::kUp, nullptr, "cursor up (wraps round)"}, EditAction::kMove, 0, -1},
    {{key::kDown, nullptr, "cursor down"}, EditAction::kMove, 0, 1},
    {{key::kLeft, nullptr, "cursor left"}, EditAction::kMove, -1, 0},
    {{key::kRight, nullptr, "cursor right"}, EditAction::kMove, 1, 0},
    // Enter keeps the nibble: a digit after it may set a low one.
    {{key::kEnter, nullptr, "start of the next row"}, EditAction::kNextRow, 0, 0},
    {{key::kEsc, nullptr, "leave; F3 writes edits"}, EditAction::kLeave, 0, 0},
    {{'w', nullptr, "watch the cursor's address"}, EditAction::kWatch, 0, 0},
};

constexpr auto kEditorKeys = [] {
  std::array<KeyHelp, std::size(kBindings) + 1> rows{};
  rows[0] = KeyHelp{0, "0-9 a-f", "high, then low (A-F too)"};
  for (size_t i = 0; i < std::size(kBindings); ++i) rows[i + 1] = kBindings[i].help;
  return rows;
}();

}  // namespace

std::span<const KeyHelp> EditorKeys() { return kEditorKeys; }

void EditBuffer(Screen& screen, Keyboard& keyboard, int32_t editadr, uchar* buffa,
                uchar* changed, const std::function<void(int32_t address)>& watch) {
  int x = 1;
  int y = 1;
  int nibble = 1;  // 1: the next digit sets the high nibble
  int wx = 0;      // columns to advance after the digit just typed
  KeyCode che = 1;  // non-zero, so the first pass paints
  uchar oldbc = 0;
  ShowMessage(screen, kEditorMessage);
  for (;;) {
    // The order matters: a row change from x comes before y wraps, so the
    // cursor runs from the last byte to the first and back.
    if (x < 1) { x = kCols; --y; }
    if (x > kCols) { x = 1; ++y; }
    if (y < 1) y = kRows;
    if (y > kRows) y = 1;

    if (che != 0) {
      ShowBuffer(screen, editadr, buffa, buffa, x, y, changed);
      oldbc = buffa[(y - 1) * kCols + (x - 1)];
    }

    che = GetKey(keyboard);
    if (che == 0) {
      keyboard.WaitForKey();  // no repaint without a key, so nothing to do
      continue;
    }
    const Binding* bound = nullptr;
    for (const Binding& b : kBindings) {
      if (b.help.code == che) bound = &b;
    }
    if (bound != nullptr) {
      switch (bound->action) {
        case EditAction::kLeave:
          ShowBuffer(screen, editadr, buffa, buffa, 0, 0, changed);
          return;
        case EditAction::kWatch:
          if (watch) watch(static_cast<int32_t>(static_cast<uint32_t>(editadr) + (y - 1) * kCols + (x - 1)));
          break;
        case EditAction::kNextRow:
          ++y;
          x = 1;
          break;
        case EditAction::kMove:
          x += bound->dx;
          y += bound->dy;
          nibble = 1;
          break;
      }
      continue;
    }
    const int v = HexDigitKey(che);
    if (v < 0) continue;  // any other key changes nothing
    int now;
    if (nibble == 1) {
      now = v * 16 + (oldbc & 0x0F);
      nibble = 0;
      wx = 0;
    } else {
      now = (oldbc & 0xF0) + v;
      nibble = 1;
      wx = 1;
    }
    const int k = (y - 1) * kCols + (x - 1);
    buffa[k] = static_cast<uchar>(now);
    if (changed != nullptr) changed[k] = 1;
    x += wx;
  }
}

}  // namespace memkite
