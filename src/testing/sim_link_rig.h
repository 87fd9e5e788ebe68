// SPDX-License-Identifier: MIT
// For tests: the link to the simulated console with every port access
// recorded and what the link reports recorded too, an in-memory screen and a
// scripted keyboard.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"

namespace memkite {

// Records what the link reports. With a keyboard, ESC waiting there cancels
// a wait as a user's ESC would (ExitRequest 255, the ESC taken), without any
// message: the screen's own observer is tested in view/.
struct RecordingObserver : LinkObserver {
  explicit RecordingObserver(Keyboard* keyboard = nullptr) : keys(keyboard) {}
  void Busy(uint64_t polls) override { longest_wait = polls > longest_wait ? polls : longest_wait; }
  void Timeout() override { ++timeouts; }
  void Mismatch(uchar expected, uchar received) override { wrong.emplace_back(expected, received); }
  bool CancelNow(uint64_t, bool held) override {
    return keys != nullptr && keys->KeyWaiting() && keys->EscapeWaiting() && !held;
  }
  void Cancel() override {
    keys->TakeEscape();
    ++cancels;
    ExitProgram(255);
  }
  // Whether the link reported nothing: no late and no wrong answer.
  bool quiet() const { return timeouts == 0 && wrong.empty(); }

  Keyboard* keys;
  uint64_t longest_wait = 0;
  int timeouts = 0;
  int cancels = 0;
  std::vector<std::pair<uchar, uchar>> wrong;  // (expected, received)
};

// The demo is off, so RAM changes only when a test changes it.
struct SimLinkRig {
  SimLinkRig() {
    trace.SetRecording(true);
    sim.console.SetDemo(false);
    link.SetObserver(&events);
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
  Link link{trace};
  RecordingObserver events{&keyboard};
};

// Key queues that must still let ESC through to a link wait: ordinary keys
// and extended keys (F2) typed before the ESC, up to a full queue.
struct FullQueueCase {
  const char* name;
  int typed;     // ordinary keys typed before ESC
  int extended;  // then extended keys (F2)
};
inline constexpr FullQueueCase kFullQueueCases[] = {
    {"a paste of 300 keys", 300, 0},
    {"128 presses of F2", 0, 128},
    {"255 keys, one place left", 255, 0},
    {"254 keys and F2", 254, 1},
};
// Types the case's keys, then ESC.
inline void TypeBeforeEscape(ScriptedKeyboard& kb, const FullQueueCase& c) {
  for (int i = 0; i < c.typed; ++i) kb.PushKey('a');
  for (int i = 0; i < c.extended; ++i) kb.PushExtended(scan::kF2);
  kb.PushKey(key::kEsc);
}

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
