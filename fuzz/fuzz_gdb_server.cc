// SPDX-License-Identifier: MIT
// Arbitrary client bytes into the GDB server's session over the simulated
// console, as a debugger gone wrong would send them.
//
// The input's first byte chooses the card's faults (busy polls, a wrong
// answer somewhere, a card that never answers); the rest is fed to the
// session in pieces whose sizes come from the input too. Checks, besides no
// crash and no sanitizer finding:
//  - the console is written only by M or X: without an 'M', 'X' or '}' in
//    the input, no write command reaches the link and RAM is as it was;
//  - no reset command ever reaches the link;
//  - the replies stay bounded: at most one reply (of at most a packet) and
//    its ack for each byte received;
//  - a link that failed in a request leaves no request open and the link's
//    resume setting as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdb/gdb_session.h"
#include "gdb/gdb_target.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"

namespace {

using namespace memkite;

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "fuzz_gdb_server: %s (%lx, %lx)\n", what, a, b);
  std::abort();
}

// Counts the commands on the link as they go by: each opens with 00 69 69 6E
// and its code.
class CommandCounter : public Port {
 public:
  explicit CommandCounter(Port& inner) : inner_(inner) {}
  void Out(uint16_t addr, uint8_t value) override {
    if (addr == 0x310) {
      if (seen_ == 4) {
        if (value == kCmdWrite) ++writes;
        if (value == kCmdReset) ++resets;
        seen_ = 0;
      }
      static constexpr uint8_t kOpen[4] = {0x00, 0x69, 0x69, 0x6E};
      seen_ = value == kOpen[seen_] ? seen_ + 1 : (value == 0x00 ? 1 : 0);
    }
    inner_.Out(addr, value);
  }
  uint8_t In(uint16_t addr) override { return inner_.In(addr); }
  uint64_t writes = 0, resets = 0;

 private:
  Port& inner_;
  int seen_ = 0;
};

// The console (2 MiB of RAM) is made once; each input gets it back in its
// first state and a fresh link, target and session.
struct Rig {
  Rig() {
    sim.console.SetDemo(false);
    for (uint32_t i = 0; i < SimConsole::kRamSize; ++i) {
      sim.console.ram()[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    }
    first.assign(sim.console.ram(), sim.console.ram() + SimConsole::kRamSize);
  }
  FakeClock clock;
  Simulator sim{clock};
  std::vector<uint8_t> first;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();
  if (size == 0) return 0;
  FuzzedDataProvider in(data, size);
  const uint8_t faults = in.ConsumeIntegral<uint8_t>();
  std::string bytes = in.ConsumeBytesAsString(in.remaining_bytes());
  // Pieces: the bytes fed in chunks of 1 to 64, the sizes taken from the
  // bytes themselves (deterministic for a given input).
  SimFaults& f = rig->sim.card.faults();
  f = SimFaults{};
  f.busy_polls = faults & 3;
  if (faults & 0x04) f.wrong_answer_at = (faults >> 3) * 37;
  // A card that never answers costs every request its whole timeout: only
  // for short inputs.
  f.never_ready = (faults & 0xF8) == 0xF8 && bytes.size() < 256;
  std::memcpy(rig->sim.console.ram(), rig->first.data(), rig->first.size());
  rig->sim.console.Resume();

  CommandCounter counter(rig->sim.card);
  Link link(counter);
  link.SetResume((faults & 0x80) ? 0 : 1);
  const int resume = link.resume();
  GdbLinkLog messages{[](const std::string&) {}};
  link.SetObserver(&messages);
  GdbTarget target(link, messages);
  GdbSession session(target);

  std::string out;
  size_t fed = 0;
  for (size_t at = 0; at < bytes.size() && session.state() == GdbSession::State::kOpen;) {
    const size_t n = std::min<size_t>(1 + static_cast<uint8_t>(bytes[at]) % 64, bytes.size() - at);
    out.clear();
    session.Receive(bytes.data() + at, n, &out);
    fed += n;
    // An ack and one framed reply per byte at most.
    if (out.size() > n * (2 * kGdbPacketSize + 8)) Fail("replies grew past the input", out.size(), n);
    at += n;
  }
  if (target.in_request()) Fail("a request left open");
  if (link.resume() != resume) Fail("the link's resume setting changed", link.resume(), resume);
  // Only `monitor reset` resets (a qRcmd packet with the command in hex).
  if (counter.resets != 0 && bytes.find("qRcmd") == std::string::npos) {
    Fail("a reset command reached the link");
  }
  // 'M' and 'X' may also come escaped: '}' then 'm' or 'x'.
  const bool may_write = bytes.find_first_of("MX}") != std::string::npos;
  if (!may_write) {
    if (counter.writes != 0) Fail("a write command without M or X", static_cast<long>(counter.writes));
    if (std::memcmp(rig->sim.console.ram(), rig->first.data(), rig->first.size()) != 0) {
      Fail("RAM changed without M or X");
    }
  }
  (void)fed;
  return 0;
}
