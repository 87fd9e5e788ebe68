// What the Google Benchmark binaries share: the program's own stack over a
// fresh simulated console, and a main that measures only once the program's
// traffic has been found equal to the bare driver's.
#pragma once
#include <benchmark/benchmark.h>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"

namespace memkite::bench {

// The program's stack over a fresh simulated console at `port`.
struct ProgramRig {
  explicit ProgramRig(Clock& clock, int port = 0x0310)
      : sim(clock, port), link(sim.card, screen, keyboard, port) {}
  Simulator sim;
  Screen screen;
  ScriptedKeyboard keyboard;  // no key: a key test finds none
  Link link;
};

// Runs the benchmarks after `same` returned true; 1 when it did not.
inline int BenchMain(int argc, char** argv, bool (*same)()) {
  if (!same()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace memkite::bench
