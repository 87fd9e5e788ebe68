// SPDX-License-Identifier: MIT
// For tests: the link to the simulated console with every port access
// recorded, an in-memory screen and a scripted keyboard.
#pragma once
#include <cstdint>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"

namespace memkite {

// The demo is off, so RAM changes only when a test changes it.
struct SimLinkRig {
  SimLinkRig() {
    trace.SetRecording(true);
    sim.console.SetDemo(false);
  }
  // The bytes written to the data register, in order.
  std::vector<uint8_t> Written() const { return trace.Written(0x310); }
  // Console RAM at `adr` (any of its mirrors), and the 16-bit value there.
  uint8_t* Ram(uint32_t adr) { return sim.console.ram() + (adr & 0x1FFFFF); }
  uint16_t Ram16(uint32_t adr) { return static_cast<uint16_t>(Ram(adr)[0] | Ram(adr)[1] << 8); }

  FakeClock clock;
  Simulator sim{clock};
  TracePort trace{sim.card};
  Screen screen;
  ScriptedKeyboard keyboard{&clock};
  Link link{trace, screen, keyboard};
};

// The command codes on the link, in order: each command opens with 00 69 69 6E.
inline std::vector<uint8_t> CommandCodes(const std::vector<uint8_t>& w) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i + 4 < w.size(); ++i) {
    if (w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E) {
      codes.push_back(w[i + 4]);
      i += 4;
    }
  }
  return codes;
}

}  // namespace memkite
