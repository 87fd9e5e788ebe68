// SPDX-License-Identifier: MIT
// Time, for the parts of the program that need it (the simulated console's
// demo, the terminal's frame cap).
#pragma once
#include <cstdint>

namespace memkite {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary fixed point; never goes backwards.
  virtual uint64_t NowMicros() = 0;
};

// The machine's monotonic clock.
class SteadyClock : public Clock {
 public:
  uint64_t NowMicros() override;
};

// A clock that moves only when a test moves it.
class FakeClock : public Clock {
 public:
  uint64_t NowMicros() override { return now_; }
  void Advance(uint64_t micros) { now_ += micros; }

 private:
  uint64_t now_ = 0;
};

}  // namespace memkite
