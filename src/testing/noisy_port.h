// SPDX-License-Identifier: MIT
// For tests: a link whose answer to a data request for one byte value comes
// back wrong, differently each time, the first `times` times (-1: always).
// Only the data can be spoiled unseen: the framing's answers are checked.
#pragma once
#include <cstdint>

#include "platform/port.h"

namespace memkite {

class NoisyPort : public Port {
 public:
  NoisyPort(Port& inner, uint8_t value, int times) : inner_(inner), value_(value), times_(times) {}
  void Out(uint16_t addr, uint8_t v) override { inner_.Out(addr, v); }
  uint8_t In(uint16_t addr) override {
    const uint8_t v = inner_.In(addr);
    if (addr != 0x310 || v != value_ || times_ == 0) return v;
    if (times_ > 0) --times_;
    return static_cast<uint8_t>(v ^ ++spoiled_);
  }
  int spoiled() const { return spoiled_; }

 private:
  Port& inner_;
  uint8_t value_;
  int times_;
  int spoiled_ = 0;
};

}  // namespace memkite
