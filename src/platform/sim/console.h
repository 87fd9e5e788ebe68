// SPDX-License-Identifier: MIT
// The console that the link's far end serves: the built-in simulator, or a
// bridge to an emulated console.
#pragma once
#include <cstddef>
#include <cstdint>

namespace memkite {

// What a protocol engine needs of a console. Addresses are the console's
// 32-bit addresses as the link carries them.
class Console {
 public:
  virtual ~Console() = default;
  virtual uint8_t ReadByte(uint32_t addr) = 0;
  virtual void WriteByte(uint32_t addr, uint8_t value) = 0;
  // Halted: the console's program stands still (RAM does not change by it).
  virtual void Halt() = 0;
  virtual void Resume() = 0;
  // Restarts the console from its reset address, running.
  virtual void Reset() = 0;
  virtual uint32_t Status() = 0;
  virtual bool Running() const = 0;
  // Bytes that ReadByte would give at addr, addr + 1, ... with nothing else
  // done or changed (no request to anyone, no clock, no fault noted): up to
  // n of them into out, stopping where that no longer holds. Returns how
  // many; 0 is always right (the default), the caller then uses ReadByte.
  virtual size_t ReadHeld(uint32_t addr, size_t n, uint8_t* out) {
    (void)addr;
    (void)n;
    (void)out;
    return 0;
  }
};

}  // namespace memkite
