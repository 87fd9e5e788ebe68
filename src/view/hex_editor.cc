// The hex editor: nibble by nibble over the page buffer in PC memory.
#include "view/hex_editor.h"

#include "input/keys.h"
#include "view/memory_view.h"
#include "view/message_area.h"

namespace memkite {
namespace {

constexpr int kCols = 16;
constexpr int kRows = 20;

// The keys other than the digits: a cursor move, each with its help line.
// `nibble_reset`: the next digit sets a high nibble again (the arrows do,
// Enter does not). ESC leaves.
struct Binding {
  KeyHelp help;
  int dx, dy;
  bool nibble_reset;
  bool next_row;  // to column 1 of the next row
  bool leave;
};

constexpr Binding kBindings[] = {
    {{key::kUp, nullptr, "cursor up (wraps round)"}, 0, -1, true, false, false},
    {{key::kDown, nullptr, "cursor down"}, 0, 1, true, false, false},
    {{key::kLeft, nullptr, "cursor left"}, -1, 0, true, false, false},
    {{key::kRight, nullptr, "cursor right"}, 1, 0, true, false, false},
    {{key::kEnter, nullptr, "start of the next row"}, 0, 0, false, true, false},
    {{key::kEsc, nullptr, "leave; F3 writes edits"}, 0, 0, false, false, true},
    {{'w', nullptr, "watch the cursor's address"}, 0, 0, false, false, false},
};

constexpr KeyHelp kDigitHelp = {0, "0-9 a-f", "high, then low nibble"};

}  // namespace

std::span<const KeyHelp> EditorKeys() {
  static const auto keys = [] {
    struct Table {
      KeyHelp rows[sizeof kBindings / sizeof kBindings[0] + 1];
    } t{};
    t.rows[0] = kDigitHelp;
    for (size_t i = 0; i < sizeof kBindings / sizeof kBindings[0]; ++i) t.rows[i + 1] = kBindings[i].help;
    return t;
  }();
  return keys.rows;
}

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
      if (bound->help.code == 'w') {
        if (watch) watch(static_cast<int32_t>(static_cast<uint32_t>(editadr) + (y - 1) * kCols + (x - 1)));
        continue;
      }
      if (bound->leave) {
        ShowBuffer(screen, editadr, buffa, buffa, 0, 0, changed);
        return;
      }
      if (bound->next_row) {
        ++y;
        x = 1;
      }
      x += bound->dx;
      y += bound->dy;
      if (bound->nibble_reset) nibble = 1;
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
