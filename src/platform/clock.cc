// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include <chrono>

namespace memkite {

// Counts from the steady clock's arbitrary epoch, so only differences between two readings mean
// anything.
uint64_t SteadyClock::NowMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace memkite
