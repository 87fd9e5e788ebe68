// Key reading and the field editors.
#include "input/keys.h"

namespace memkite {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHexDigit(uchar k) { return (k >= '0' && k <= '9') || (k >= 'a' && k <= 'f'); }

uint32_t HexDigitValue(uchar k) {
  return k <= '9' ? static_cast<uint32_t>(k - '0') : static_cast<uint32_t>(k - 'a' + 10);
}

int Clamp(int count, int len) {
  if (count > len) count = len;
  if (count < 1) count = 1;
  return count;
}

}  // namespace

uchar GetKey(Keyboard& keyboard) {
  if (!keyboard.KeyWaiting()) return 0;
  const uchar b = keyboard.ReadByte();
  if (b != 0) return b;
  // An extended key: its scan code follows the 0. A lone 0 (the scan code
  // not there yet) counts as no key rather than blocking the caller's loop.
  return keyboard.KeyWaiting() ? keyboard.ReadByte() : 0;
}

void GetString(Screen& screen, Keyboard& keyboard, uchar* strbuffa, int len, int mode) {
  const int c0 = screen.wherex();
  const int r0 = screen.wherey();
  int count = 1;
  for (;;) {
    const uchar k = GetKey(keyboard);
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
      case key::kLeft:  // also a typed 'K'
        --count;
        break;
      case key::kRight:  // also a typed 'M'
        ++count;
        break;
      default:
        if (mode != 0) {
          const uchar c = (k >= 'a' && k <= 'z') ? static_cast<uchar>(k - 'a' + 'A') : k;
          strbuffa[count - 1] = c;
          screen.putch(c);
          ++count;
        } else if (IsHexDigit(k)) {
          strbuffa[count - 1] = k;
          screen.putch(k);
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
    const uchar k = GetKey(keyboard);
    count = Clamp(count, 8);
    screen.gotoxy(c0 + count - 1, r0);
    if (k == 0) {
      keyboard.WaitForKey();
    } else if (k == key::kEnter) {
      uint32_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 4) | HexDigitValue(hexadr[i]);
      return static_cast<int32_t>(v);
    } else if (k == key::kEsc) {
      return kCancelValue;
    } else if (k == key::kLeft) {
      --count;
    } else if (k == key::kRight) {
      ++count;
    } else if (IsHexDigit(k)) {
      screen.putch(k);
      hexadr[count - 1] = k;
      ++count;
    }
  }
}

}  // namespace memkite
