// SPDX-License-Identifier: MIT
// The card's I/O ports, one byte at a time.
#pragma once
#include <cstddef>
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

  // Up to n exchanges with the card at `data_port`, made as the link makes
  // them while the card answers at once: for each i, writes out[i] to
  // data_port, reads the status register (data_port + 2) once and, when its
  // bit 0 is clear, reads the answer from data_port into answers[i]. Returns
  // the number of exchanges done; when a status read finds the card busy,
  // stops there and returns that exchange's index, its write and that one
  // status read made, its answer not read. The accesses are exactly those of
  // Out and In one by one (the default does just that); a port may make them
  // with less overhead, one call for a whole run of bytes instead of three
  // virtual calls per byte.
  virtual size_t Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) {
    const auto status_port = static_cast<uint16_t>(data_port + 2);
    for (size_t i = 0; i < n; ++i) {
      Out(data_port, out[i]);
      if ((In(status_port) & 1) != 0) return i;
      answers[i] = In(data_port);
    }
    return n;
  }

  // The link is about to read [adr, adr + len) of console memory (addresses
  // wrapping modulo 2^32) in read commands with the console halted from the
  // first to the last; the reads may skip parts of it. A hint only: it
  // changes no access and no answer. The card ignores it (the default); a
  // far end that fetches memory in large requests may fetch ahead by it.
  virtual void AnnounceReads(uint32_t adr, uint64_t len) {
    (void)adr;
    (void)len;
  }
};

}  // namespace memkite
