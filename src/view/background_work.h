// SPDX-License-Identifier: MIT
// Work that goes on while a screen of its own (the watch list, a dialog of
// one) waits for keys: the main loop's periodic jobs that may run under a
// screen, such as the locks. The main loop provides it; screens take it as
// a pointer, null for none.
#pragma once
#include <cstdint>
#include <utility>

#include "input/keys.h"
#include "platform/keyboard.h"

namespace memkite {

class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // Runs the jobs that are due now.
  virtual void RunDue() = 0;
  // Sleeps until a key is waiting, the keyboard clock reaches `until_us` (0:
  // no limit of its own) or the next job is due.
  virtual void WaitUntil(uint64_t until_us) = 0;
};

using ScreenKeyCode = decltype(GetKey(std::declval<Keyboard&>()));

// The next key, the background work kept going while none comes; 0 when
// `until_us` (keyboard clock; 0: none) came first.
ScreenKeyCode WaitForScreenKey(Keyboard& keyboard, BackgroundWork* work, uint64_t until_us = 0);

}  // namespace memkite
