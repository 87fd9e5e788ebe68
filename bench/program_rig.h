// SPDX-License-Identifier: MIT
// What the Google Benchmark binaries share: the program's own stack over a
// fresh simulated console, a traced pair of consoles, and a main that
// measures only once the program's traffic has been found equal to the bare
// driver's.
#pragma once
#include <benchmark/benchmark.h>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "run_trace_port.h"

namespace memkite::bench {

// The program's stack over a fresh simulated console at `port`.
struct ProgramRig {
  explicit ProgramRig(Clock& clock, int port = 0x0310)
      : sim(clock, port), link(sim.card, port) {}
  Simulator sim;
  Screen screen;
  ScriptedKeyboard keyboard;  // no key: a key test finds none
  Link link;
};

// Two identical consoles with every port access traced, for the check that
// the program and the bare driver put the same accesses on the ports and
// make the same calls (the same runs of exchanges): the program's link over
// r1 (over t1), the bare driver on r2 (over t2).
struct TracedPair {
  explicit TracedPair(int port = 0x0310)
      : s1(c1, port), s2(c2, port), t1(s1.card), t2(s2.card), r1(t1), r2(t2), link(r1, port) {
    t1.SetRecording(true);
    t2.SetRecording(true);
  }
  FakeClock c1, c2;
  Simulator s1, s2;
  TracePort t1, t2;
  RunTracePort r1, r2;
  Screen screen;
  ScriptedKeyboard keyboard;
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
