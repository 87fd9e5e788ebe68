// SPDX-License-Identifier: MIT
// Key reading and the field editors.
#include "input/keys.h"

#include "platform/hex_text.h"

namespace memkite {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";


int Clamp(int count, int len) {
  if (count > len) count = len;
  if (count < 1) count = 1;
  return count;
}

}  // namespace

KeyCode GetKey(Keyboard& keyboard) {
  if (!keyboard.KeyWaiting()) return 0;
  // A single-byte reader (the search's mode prompt, the walk's key test)
  // took the 0 of an extended key and left its scan code.
  if (keyboard.ScanCodeNext()) return key::Extended(keyboard.ReadByte());
  const uchar b = keyboard.ReadByte();
  if (b != 0) return b;
  // An extended key: its scan code follows the 0. A lone 0 (the scan code
  // not there yet) counts as no key rather than blocking the caller's loop;
  // the keyboard remembers that the scan code is still to come.
  return keyboard.KeyWaiting() ? key::Extended(keyboard.ReadByte()) : 0;
}

int HexDigitKey(KeyCode k) { return k < 0x80 ? HexDigitValue(static_cast<char>(k)) : -1; }

void GetString(Screen& screen, Keyboard& keyboard, uchar* strbuffa, int len, int mode) {
  const int c0 = screen.wherex();
  const int r0 = screen.wherey();
  int count = 1;
  for (;;) {
    const KeyCode k = GetKey(keyboard);
    // Every pass brings the cursor back into the field, also without a key:
    // the moves below may leave count at 0 or len + 1 until then.
    count = Clamp(count, len);
    screen.gotoxy(c0 + count - 1, r0);
    switch (k) {
      case 0:
        keyboard.WaitForKey();  // nothing to do until the next key
        break;
      case key::kBackspace:
        if (count > 1) {
          strbuffa[count - 1] = 0;
          --count;
          screen.gotoxy(c0 + count - 1, r0);
          screen.putch(' ');
        }
        break;
      case key::kEnter:
        strbuffa[count - 1] = 0;  // the string ends at the cursor
        return;
      case key::kEsc:
        strbuffa[0] = 0;
        return;
      case key::kLeft:
        --count;
        break;
      case key::kRight:
        ++count;
        break;
      default:
        if (!key::IsCharacter(k)) break;  // Up, Down, function keys: nothing to type
        if (mode != 0) {
          const auto c = AsciiUpper(static_cast<uchar>(k));
          strbuffa[count - 1] = c;
          screen.putch(c);
          ++count;
        } else if (const int v = HexDigitKey(k); v >= 0) {
          const auto c = static_cast<uchar>(kHexDigits[v]);  // kept lower-case
          strbuffa[count - 1] = c;
          screen.putch(c);
          ++count;
        } else if (k == '-' && count < len && (count & 1) != 0) {
          // A wildcard byte fills the whole pair, so it is taken only on
          // the pair's first cell and only when the second cell exists.
          strbuffa[count - 1] = '?';
          strbuffa[count] = '?';
          screen.cputs("??");
          count += 2;
        }
        break;
    }
  }
}

int32_t GetHexValue(Screen& screen, Keyboard& keyboard, int32_t oldadr) {
  const int c0 = screen.wherex();
  const int r0 = screen.wherey();
  uchar hexadr[10];
  const auto old = static_cast<uint32_t>(oldadr);
  for (int i = 0; i < 8; ++i)
    hexadr[i] = static_cast<uchar>(kHexDigits[(old >> (28 - 4 * i)) & 0x0F]);
  hexadr[8] = 0;
  int count = 1;
  for (;;) {
    const KeyCode k = GetKey(keyboard);
    count = Clamp(count, 8);
    screen.gotoxy(c0 + count - 1, r0);
    if (k == 0) {
      keyboard.WaitForKey();
    } else if (k == key::kEnter) {
      uint32_t v = 0;
      // The field holds lower-case digits only (kHexDigits).
      for (int i = 0; i < 8; ++i) v = (v << 4) | static_cast<uint32_t>(LowerHexDigitValue(static_cast<char>(hexadr[i])));
      return static_cast<int32_t>(v);
    } else if (k == key::kEsc) {
      return kCancelValue;
    } else if (k == key::kLeft) {
      --count;
    } else if (k == key::kRight) {
      ++count;
    } else if (const int v = HexDigitKey(k); v >= 0) {
      const auto c = static_cast<uchar>(kHexDigits[v]);  // shown lower-case
      screen.putch(c);
      hexadr[count - 1] = c;
      ++count;
    }
  }
}

}  // namespace memkite
