// SPDX-License-Identifier: MIT
#include "view/background_work.h"

namespace memkite {

// Takes a key before it runs jobs or tests the deadline, so one already there wins even when the
// time is up.
ScreenKeyCode WaitForScreenKey(Keyboard& keyboard, BackgroundWork* work, uint64_t until_us) {
  for (;;) {
    const ScreenKeyCode k = GetKey(keyboard);
    if (k != 0) return k;
    if (work != nullptr) work->RunDue();
    if (until_us != 0 && keyboard.clock().NowMicros() >= until_us) return 0;
    // A key that came during the jobs is fetched without sleeping.
    if (keyboard.KeyWaiting()) continue;
    if (work != nullptr) {
      work->WaitUntil(until_us);
    } else if (until_us != 0) {
      keyboard.WaitForKeyUntil(until_us);
    } else {
      keyboard.WaitForKey();
    }
  }
}

}  // namespace memkite
