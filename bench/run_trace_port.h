// SPDX-License-Identifier: MIT
// A port that records every call made on it, a run of exchanges as one call
// with its bytes: two drivers whose records are equal put the same accesses
// on the card and hand the simulated card the same runs, so they meet its
// bulk path alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/port.h"

namespace memkite::bench {

struct PortCall {
  char kind = 0;       // 'o' Out, 'i' In, 'x' a run of exchanges
  uint16_t addr = 0;   // the I/O address (the data port for a run)
  std::vector<uint8_t> bytes;  // the byte written or read; a run's writes, then its answers
  size_t done = 0;     // a run: the exchanges it made
  bool operator==(const PortCall&) const = default;
};

// Forwards every call to `inner` as it came (a run stays one call).
class RunTracePort : public Port {
 public:
  explicit RunTracePort(Port& inner) : inner_(inner) {}
  void Out(uint16_t addr, uint8_t value) override {
    calls_.push_back({'o', addr, {value}, 1});
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override {
    const uint8_t v = inner_.In(addr);
    calls_.push_back({'i', addr, {v}, 1});
    return v;
  }
  size_t Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) override {
    const size_t done = inner_.Exchanges(data_port, out, n, answers);
    PortCall c{'x', data_port, std::vector<uint8_t>(out, out + n), done};
    c.bytes.insert(c.bytes.end(), answers, answers + done);
    calls_.push_back(std::move(c));
    return done;
  }
  void AnnounceReads(uint32_t adr, uint64_t len) override { inner_.AnnounceReads(adr, len); }
  const std::vector<PortCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // Runs of exchanges among the calls.
  size_t runs() const {
    size_t n = 0;
    for (const PortCall& c : calls_) n += c.kind == 'x' ? 1 : 0;
    return n;
  }

 private:
  Port& inner_;
  std::vector<PortCall> calls_;
};

}  // namespace memkite::bench
