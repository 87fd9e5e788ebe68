// The hex editor: nibble by nibble over the page buffer in PC memory.
#include "view/hex_editor.h"

#include "input/keys.h"
#include "view/memory_view.h"

namespace memkite {
namespace {

constexpr int kCols = 16;
constexpr int kRows = 20;

}  // namespace

void EditBuffer(Screen& screen, Keyboard& keyboard, int32_t editadr, uchar* buffa,
                const std::function<void(int32_t address)>& watch) {
  int x = 1;
  int y = 1;
  int nibble = 1;  // 1: the next digit sets the high nibble
  int wx = 0;      // columns to advance after the digit just typed
  KeyCode che = 1;  // non-zero, so the first pass paints
  uchar oldbc = 0;
  for (;;) {
    // The order matters: a row change from x comes before y wraps, so the
    // cursor runs from the last byte to the first and back.
    if (x < 1) { x = kCols; --y; }
    if (x > kCols) { x = 1; ++y; }
    if (y < 1) y = kRows;
    if (y > kRows) y = 1;

    if (che != 0) {
      ShowBuffer(screen, editadr, buffa, buffa, x, y);
      oldbc = buffa[(y - 1) * kCols + (x - 1)];
    }

    che = GetKey(keyboard);
    switch (che) {
      case 0:
        keyboard.WaitForKey();  // no repaint without a key, so nothing to do
        break;
      case key::kEnter:
        ++y;
        x = 1;
        break;
      case key::kEsc:
        ShowBuffer(screen, editadr, buffa, buffa, 0, 0);
        return;
      case key::kUp:
        --y;
        nibble = 1;
        break;
      case key::kLeft:
        --x;
        nibble = 1;
        break;
      case key::kRight:
        ++x;
        nibble = 1;
        break;
      case key::kDown:
        ++y;
        nibble = 1;
        break;
      case 'w':
        if (watch) {
          watch(static_cast<int32_t>(static_cast<uint32_t>(editadr) + (y - 1) * kCols + (x - 1)));
        }
        break;
      default: {
        const int v = HexDigitKey(che);
        if (v < 0) break;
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
        buffa[(y - 1) * kCols + (x - 1)] = static_cast<uchar>(now);
        x += wx;
        break;
      }
    }
  }
}

}  // namespace memkite
