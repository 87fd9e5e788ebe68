// SPDX-License-Identifier: MIT
// The real Comms-link card, through the PC's I/O ports.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/port.h"

namespace memkite {

// Byte-wide access to the card's three ports, `port` to `port` + 2, on x86
// Linux. The program asks the kernel for exactly these three ports (ioperm),
// which takes root or the CAP_SYS_RAWIO capability.
class CardPort : public Port {
 public:
  // On success returns the port, with access to port..port+2 granted. On
  // failure returns null and sets *error to a message for standard error
  // (main puts "memkite: " before it) naming the ports and the remedy: access refused (not root, no
  // CAP_SYS_RAWIO, a kernel without port access), a base outside 0..0xFFFD,
  // or a build for a machine that is not an x86 PC.
  static std::unique_ptr<CardPort> Open(int port, std::string* error);

  // Gives the ports back.
  ~CardPort() override;

  void Out(uint16_t addr, uint8_t value) override;
  uint8_t In(uint16_t addr) override;
  size_t Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) override;

  int base() const { return base_; }

 private:
  explicit CardPort(int base) : base_(base) {}
  int base_;
};

// The message for a refused ioperm() of port..port+2 with `err` (an errno
// value). Apart from Open so that it can be checked without touching ports.
std::string CardAccessError(int port, int err);

}  // namespace memkite
