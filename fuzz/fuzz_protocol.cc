// SPDX-License-Identifier: MIT
// Arbitrary byte streams into the simulated console's card.
//
// The input's front is written to the card's data register byte by byte, as
// a confused PC would (each answer read once the card is ready); its last
// bytes choose the card's busy time, the demo, and the address and length of
// the commands that follow. Checks, besides no crash and no sanitizer finding:
//  - every exchange ends: the card becomes ready within its busy time;
//  - after the garbage, closing bytes 00 bring the engine out of any command
//    (a write in its data takes as many as its length says);
//  - then status, read, write, read back, resume and reset, each well formed,
//    are answered exactly as the protocol says, the data of the read are the
//    console's bytes, the write lands in memory, and each counts as a
//    completed command.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/simulator.h"

namespace {

using memkite::FakeClock;
using memkite::ProtocolEngine;
using memkite::SimCard;

constexpr uint16_t kPort = 0x0310;

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "fuzz_protocol: %s (%lx, %lx)\n", what, a, b);
  std::abort();
}

// The parts of a simulator. The console (2 MiB of RAM) is made once and kept
// from input to input, since making it costs more than a run; the engine and
// the card, which hold all the link's state, are new for every input.
struct Sim {
  memkite::SimConsole& console;
  ProtocolEngine engine{console};
  SimCard card{engine, kPort};
};

class Driver {
 public:
  Driver(Sim& sim, int busy) : sim_(sim), busy_(busy) {}

  // One exchange: write, wait for the card, read the answer.
  uint8_t Xfer(uint8_t b) {
    sim_.card.Out(kPort, b);
    int polls = 0;
    while (sim_.card.In(kPort + 2) & 1) {
      if (++polls > busy_) Fail("the card stayed busy past its busy time", polls, busy_);
    }
    return sim_.card.In(kPort);
  }

  // An exchange whose answer the protocol fixes.
  void Expect(uint8_t b, uint8_t answer, const char* where) {
    const uint8_t got = Xfer(b);
    if (got != answer) Fail(where, answer, got);
  }

  void Preamble() {
    Xfer(0x00);
    Xfer(0x69);
    Expect(0x69, 0x64, "preamble 69");
    Expect(0x6E, 0x6F, "preamble 6E");
  }

  void Long(uint32_t v, const char* where) {
    for (int i = 0; i < 4; ++i)
      Expect(static_cast<uint8_t>(v >> (24 - 8 * i)), static_cast<uint8_t>(i + 1), where);
  }

  // Runs `body` as one command and checks that it counts as completed.
  template <typename F>
  void Command(const char* name, F body) {
    const uint64_t done = sim_.engine.commands_completed();
    const uint64_t dropped = sim_.engine.commands_dropped();
    Preamble();
    body();
    Xfer(0x00);  // the closing byte
    if (sim_.engine.InsideCommand()) Fail(name, 1, 0);
    if (sim_.engine.commands_completed() != done + 1) Fail("command not completed", 0, 0);
    if (sim_.engine.commands_dropped() != dropped) Fail("well-formed command dropped", 0, 0);
  }

 private:
  Sim& sim_;
  int busy_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int busy = in.ConsumeIntegralInRange<int>(0, 3);
  const bool demo = in.ConsumeBool();
  const uint32_t adr = 0x80000000u | (in.ConsumeIntegral<uint32_t>() & 0x001FFFFFu);
  const auto len = in.ConsumeIntegralInRange<uint16_t>(0, 400);
  const uint8_t seed = in.ConsumeIntegral<uint8_t>();
  const std::vector<uint8_t> garbage = in.ConsumeRemainingBytes<uint8_t>();

  static FakeClock clock;
  static memkite::SimConsole console(clock);
  console.SetDemo(demo);
  Sim sim{console};
  sim.card.faults().busy_polls = busy;
  Driver d(sim, busy);

  for (uint8_t b : garbage) d.Xfer(b);

  // Out of whatever command the garbage left open. Zeros end every command
  // within a few bytes, but a write takes them as data for as long as its
  // length says: its answers count up by one. A write longer than is worth
  // sending here ends the check; shorter ones show any wrong state.
  constexpr int kMaxFlush = 2000;
  int flushed = 0;
  uint8_t last = 0;
  int counting = 0;  // answers in a row that counted up by one
  while (sim.engine.InsideCommand() && flushed < kMaxFlush) {
    const uint8_t a = d.Xfer(0x00);
    counting = (flushed > 0 && a == static_cast<uint8_t>(last + 1)) ? counting + 1 : 0;
    last = a;
    ++flushed;
  }
  if (sim.engine.InsideCommand()) {
    if (counting < kMaxFlush - 100) Fail("closing bytes did not end the command", flushed, counting);
    return 0;
  }

  d.Command("status", [&] {
    d.Expect(0x07, 0x00, "status code");
    uint32_t word = 0;
    for (int k = 1; k <= 4; ++k) word = word << 8 | d.Xfer(static_cast<uint8_t>(k));
    if (word != sim.console.Status()) Fail("status word", sim.console.Status(), word);
    if (sim.console.Running()) Fail("status command left the console running");
  });

  std::vector<uint8_t> got(len);
  auto read = [&](const char* name) {
    d.Command(name, [&] {
      d.Expect(0x01, 0x00, "read code");
      const uint8_t sync[4] = {0x12, 0x34, 0x56, 0x78};
      for (int k = 0; k < 4; ++k) d.Expect(static_cast<uint8_t>(k + 1), sync[k], "sync check");
      d.Long(adr, "read address");
      d.Long(len, "read length");
      uint8_t sum = 0;
      for (size_t k = 0; k < len; ++k) {
        got[k] = d.Xfer(0xFF);
        sum = static_cast<uint8_t>(sum + got[k]);
      }
      d.Expect(0x00, sum, "checksum byte");
      const uint8_t trailer[10] = {1, 2, 3, 4, 1, 2, 3, 4, 0x4F, 0x4B};
      for (uint8_t t : trailer) d.Expect(0x00, t, "closing trailer");
    });
    if (sim.console.Running()) Fail("read command left the console running");
    for (size_t k = 0; k < len; ++k) {
      const uint8_t want = sim.console.ReadByte(adr + static_cast<uint32_t>(k));
      if (got[k] != want) Fail("read data", want, got[k]);
    }
  };
  read("read");

  std::vector<uint8_t> put(len);
  for (size_t k = 0; k < len; ++k) put[k] = static_cast<uint8_t>(seed + 7 * k);
  d.Command("write", [&] {
    d.Expect(0x09, 0x00, "write code");
    d.Long(adr, "write address");
    d.Long(len, "write length");
    d.Expect(0x00, 0x00, "write gap");
    for (size_t k = 0; k < len; ++k) d.Expect(put[k], static_cast<uint8_t>(k), "write data");
  });
  for (size_t k = 0; k < len; ++k) {
    const uint8_t at = sim.console.ReadByte(adr + static_cast<uint32_t>(k));
    if (at != put[k]) Fail("written byte not in memory", put[k], at);
  }
  read("read back");
  for (size_t k = 0; k < len; ++k)
    if (got[k] != put[k]) Fail("read back differs from the write", put[k], got[k]);

  d.Command("resume", [&] { d.Expect(0x0D, 0x00, "resume code"); });
  if (!sim.console.Running()) Fail("resume command left the console halted");

  d.Command("reset", [&] {
    d.Expect(0x14, 0x00, "reset code");
    d.Long(0xBFC00000u, "reset address");
  });
  if (!sim.console.Running()) Fail("reset command left the console halted");
  return 0;
}
