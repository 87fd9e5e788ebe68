// SPDX-License-Identifier: MIT
// A port that counts every access on its way to another one: the figure a
// real card's time follows (about a microsecond per access).
#pragma once
#include <cstdint>

#include "platform/port.h"

namespace memkite::bench {

// Forwards to `inner`; runs of exchanges go through Out and In one by one
// (the Port default), so each access is counted.
class CountingPort : public Port {
 public:
  explicit CountingPort(Port& inner) : inner_(inner) {}
  void Out(uint16_t addr, uint8_t value) override {
    ++accesses_;
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override {
    ++accesses_;
    return inner_.In(addr);
  }
  // Passed on; no access.
  void AnnounceReads(uint32_t adr, uint64_t len) override { inner_.AnnounceReads(adr, len); }
  uint64_t accesses() const { return accesses_; }

 private:
  Port& inner_;
  uint64_t accesses_ = 0;
};

}  // namespace memkite::bench
