// The card's I/O ports, one byte at a time.
#pragma once
#include <cstdint>

namespace memkite {

// Byte-wide I/O port access. Abstract so the link runs unchanged against the
// real Comms-link card (CardPort), the simulated console (SimCard) and the
// trace wrapper (TracePort).
class Port {
 public:
  virtual ~Port() = default;
  // Writes `value` to the I/O address `addr`.
  virtual void Out(uint16_t addr, uint8_t value) = 0;
  // Reads one byte from the I/O address `addr`.
  virtual uint8_t In(uint16_t addr) = 0;
};

}  // namespace memkite
