// SPDX-License-Identifier: MIT
// Test helpers: drive the simulated card the way the link does, and build
// the byte scripts of whole commands. For the sim tests only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/simulator.h"

namespace memkite::simtest {

// How the link handles one byte.
enum class Op {
  kSend,     // plain write: no wait, no read
  kExchange, // write, wait until ready, read the answer
  kGetNow,   // plain write, then one read at once (the read's checksum byte)
};

// One byte of a script: what is written, how, and the answer it must get
// (`any` leaves it unchecked).
struct Step {
  Op op;
  uint8_t out;
  uint8_t answer = 0;
  bool any = false;
};
using Script = std::vector<Step>;

inline Step Send(uint8_t b) { return {Op::kSend, b, 0, true}; }
inline Step Ex(uint8_t b, uint8_t a) { return {Op::kExchange, b, a, false}; }
inline Step Any(uint8_t b) { return {Op::kExchange, b, 0, true}; }

// The four preamble steps and the command code, answered as they must be.
inline Script Opening(uint8_t code) {
  return {Send(0x00), Send(0x69), Ex(0x69, 0x64), Ex(0x6E, 0x6F), Ex(code, 0x00)};
}
// A 32-bit value MSB first, each byte acknowledged 01..04.
inline Script Long(uint32_t v) {
  return {Ex(static_cast<uint8_t>(v >> 24), 1), Ex(static_cast<uint8_t>(v >> 16), 2),
          Ex(static_cast<uint8_t>(v >> 8), 3), Ex(static_cast<uint8_t>(v), 4)};
}
inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Script operator+(Script a, const Step& b) {
  a.push_back(b);
  return a;
}

// The whole read command for `data` (the bytes it must return) at `addr`.
inline Script ReadCommand(uint32_t addr, const std::vector<uint8_t>& data) {
  Script s = Opening(0x01) + Ex(1, 0x12) + Ex(2, 0x34) + Ex(3, 0x56) + Ex(4, 0x78) + Long(addr) +
             Long(static_cast<uint32_t>(data.size()));
  uint8_t sum = 0;
  for (uint8_t d : data) {
    s.push_back(Ex(0xFF, d));
    sum = static_cast<uint8_t>(sum + d);
  }
  s.push_back({Op::kGetNow, 0x00, sum, false});
  return s + Long(0) + Long(0) + Ex(0, 0x4F) + Ex(0, 0x4B) + Send(0);
}
// The whole write command of `data` at `addr`.
inline Script WriteCommand(uint32_t addr, const std::vector<uint8_t>& data) {
  Script s = Opening(0x09) + Long(addr) + Long(static_cast<uint32_t>(data.size())) + Ex(0, 0);
  for (size_t k = 0; k < data.size(); ++k) s.push_back(Ex(data[k], static_cast<uint8_t>(k % 256)));
  return s + Send(0);
}
inline Script StatusCommand(uint32_t word) {
  return Opening(0x07) + Ex(1, static_cast<uint8_t>(word >> 24)) +
         Ex(2, static_cast<uint8_t>(word >> 16)) + Ex(3, static_cast<uint8_t>(word >> 8)) +
         Ex(4, static_cast<uint8_t>(word)) + Send(0);
}
inline Script ResumeCommand() { return Opening(0x0D) + Send(0); }
inline Script ResetCommand() { return Opening(0x14) + Long(0xBFC00000u) + Send(0); }
// Bytes written with no regard to answers.
inline Script Raw(const std::vector<uint8_t>& bytes) {
  Script s;
  for (uint8_t b : bytes) s.push_back(Send(b));
  return s;
}

// Runs `script` on `card` at `port`. Returns "" when every checked answer
// came, else a description of the first step that went wrong.
inline std::string RunScript(SimCard& card, const Script& script, uint16_t port = 0x0310) {
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& s = script[i];
    card.Out(port, s.out);
    uint8_t got = 0;
    if (s.op == Op::kSend) continue;
    if (s.op == Op::kExchange) {
      int polls = 0;
      while (card.In(static_cast<uint16_t>(port + 2)) & 1) {
        if (++polls > 1000000) return "step " + std::to_string(i) + ": card never ready";
      }
    }
    got = card.In(port);
    if (!s.any && got != s.answer) {
      char text[96];
      std::snprintf(text, sizeof text, "step %zu: wrote %02x, expected %02x, got %02x", i, s.out,
                    s.answer, got);
      return text;
    }
  }
  return "";
}

}  // namespace memkite::simtest
