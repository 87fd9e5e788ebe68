// SPDX-License-Identifier: MIT
// Link overhead: the page read and the default-range search through the
// program's layers (Link, view, search, in-memory screen, scripted keyboard)
// against the simulated console, next to the same byte sequences driven
// straight into the simulator (bare_link.h). Link bytes are the writes to
// the card's data register.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bare_link.h"
#include "program_rig.h"
#include "view/search_dialog.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "app/page_display.h"

namespace memkite::bench {
namespace {

constexpr int kPort = 0x0310;
constexpr int32_t kPageAdr = static_cast<int32_t>(0x80100000u);
constexpr int32_t kSearchStart = static_cast<int32_t>(0x80000000u);
constexpr int32_t kSearchEnd = static_cast<int32_t>(0x80200000u);
// Occurs nowhere in the demo's RAM. Its first letter does (the demo's page
// holds every byte value once, and 'z' once more in either case), so the
// walk also makes the further reads of a first-byte match.
constexpr uchar kPattern[kPatternCells] = "ZQXJYV";
constexpr int kPatternLength = 6;
// 00, then ZQXJYV: a first byte that is everywhere in the demo's RAM.
constexpr uchar kCommonPattern[kPatternCells] = "005a51584a5956";

void SetLinkCounters(benchmark::State& state, uint64_t writes) {
  state.counters["link_bytes"] = benchmark::Counter(
      static_cast<double>(writes), benchmark::Counter::kAvgIterations);
  state.counters["link_bytes_per_s"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
}

// Page reads through the program (DisplayRam into the in-memory screen) or
// bare, at the same page each time or (moving) at a page a row further on
// and back, so that every row is painted afresh.
void ProgramPageReads(benchmark::State& state, bool moving) {
  SteadyClock clock;
  ProgramRig rig(clock);
  uchar buffer2[kBufferSize] = {};
  const uint64_t before = rig.sim.card.writes();
  int32_t adr = kPageAdr;
  for (auto _ : state) {
    if (moving) adr = adr == kPageAdr ? kPageAdr + 16 : kPageAdr;
    DisplayRam(rig.link, rig.screen, adr, buffer2, nullptr);
    benchmark::DoNotOptimize(buffer2);
  }
  SetLinkCounters(state, rig.sim.card.writes() - before);
}

void BarePageReads(benchmark::State& state, bool moving) {
  SteadyClock clock;
  Simulator sim(clock, kPort);
  BareLink<SimCard> bare(sim.card, kPort);
  uchar buffer2[kBufferSize] = {};
  const uint64_t before = sim.card.writes();
  int32_t adr = kPageAdr;
  for (auto _ : state) {
    if (moving) adr = adr == kPageAdr ? kPageAdr + 16 : kPageAdr;
    bare.PageRead(static_cast<uint32_t>(adr), buffer2);
    benchmark::DoNotOptimize(buffer2);
  }
  SetLinkCounters(state, sim.card.writes() - before);
}

void BM_PageRead_Program(benchmark::State& state) { ProgramPageReads(state, false); }
void BM_PageRead_Bare(benchmark::State& state) { BarePageReads(state, false); }
void BM_PageReadMoving_Program(benchmark::State& state) { ProgramPageReads(state, true); }
void BM_PageReadMoving_Bare(benchmark::State& state) { BarePageReads(state, true); }

void BM_Search_Bare(benchmark::State& state) {
  SteadyClock clock;
  Simulator sim(clock, kPort);
  BareLink<SimCard> bare(sim.card, kPort);
  const uint64_t before = sim.card.writes();
  for (auto _ : state) {
    bool found = false;
    const int32_t match = bare.TextSearch(kSearchStart, kSearchEnd, kPattern, kPatternLength, &found);
    if (found) state.SkipWithError("the pattern was found");
    benchmark::DoNotOptimize(match);
  }
  SetLinkCounters(state, sim.card.writes() - before);
}

// The default range through the program's search: the walk, or read a page
// at a time (-b); each also with a pattern whose first byte is the commonest.
void SearchWith(benchmark::State& state, bool block, int mode, const uchar* pattern) {
  SteadyClock clock;
  ProgramRig rig(clock);
  const uint64_t before = rig.sim.card.writes();
  for (auto _ : state) {
    int32_t match = 0;
    const bool found =
        block ? BlockSearchString(rig.link, rig.screen, rig.keyboard, kSearchStart, kSearchEnd, mode, pattern, &match)
              : SearchString(rig.link, rig.screen, rig.keyboard, kSearchStart, kSearchEnd, mode, pattern, &match);
    if (found) state.SkipWithError("the pattern was found");
    benchmark::DoNotOptimize(match);
  }
  SetLinkCounters(state, rig.sim.card.writes() - before);
}
void BM_Search_Program(benchmark::State& state) { SearchWith(state, false, kModeText, kPattern); }
void BM_Search_Block(benchmark::State& state) { SearchWith(state, true, kModeText, kPattern); }
void BM_SearchCommon_Program(benchmark::State& state) {
  SearchWith(state, false, kModeHex, kCommonPattern);
}
void BM_SearchCommon_Block(benchmark::State& state) {
  SearchWith(state, true, kModeHex, kCommonPattern);
}

// Repeated, and best run with --benchmark_enable_random_interleaving=true, so
// that the two sides see the same load on a busy machine; compare medians.
BENCHMARK(BM_PageRead_Program)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(10);
BENCHMARK(BM_PageRead_Bare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(10);
BENCHMARK(BM_PageReadMoving_Program)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(10);
BENCHMARK(BM_PageReadMoving_Bare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(10);
// About 63 million link bytes a run: one run per repetition.
BENCHMARK(BM_Search_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Search_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Search_Block)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
// About 400 million link bytes a run: three runs.
BENCHMARK(BM_SearchCommon_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SearchCommon_Block)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The figures compare like with like only if both sides put the same bytes
// on the link: trace both over the same work on identical consoles.
bool SameSequences() {
  bool ok = true;
  {
    TracedPair pair(kPort);
    TracePort &t1 = pair.t1, &t2 = pair.t2;
    Link& link = pair.link;
    uchar b1[kBufferSize] = {}, b2[kBufferSize] = {};
    DisplayRam(link, pair.screen, kPageAdr, b1, nullptr);
    BareLink<RunTracePort> bare(pair.r2, kPort);
    bare.PageRead(static_cast<uint32_t>(kPageAdr), b2);
    if (t1.entries() != t2.entries() || pair.r1.calls() != pair.r2.calls() || pair.r1.runs() == 0) {
      std::fprintf(stderr, "link_bench: the bare page read differs from the program's\n");
      ok = false;
    }
  }
  {
    // A range with the demo's texts and the bytes 00 to FF in it.
    const int32_t from = kPageAdr, to = kPageAdr + 0x200;
    TracedPair pair(kPort);
    TracePort &t1 = pair.t1, &t2 = pair.t2;
    Link& link = pair.link;
    int32_t m1 = 0;
    bool f2 = false;
    const bool f1 = SearchString(link, pair.screen, pair.keyboard, from, to, kModeText, kPattern, &m1);
    BareLink<RunTracePort> bare(pair.r2, kPort);
    const int32_t m2 = bare.TextSearch(from, to, kPattern, kPatternLength, &f2);
    if (t1.entries() != t2.entries() || pair.r1.calls() != pair.r2.calls() || f1 != f2 ||
        m1 != m2) {
      std::fprintf(stderr, "link_bench: the bare search differs from the program's\n");
      ok = false;
    }
    if (t1.Written(static_cast<uint16_t>(kPort)).size() <= 30u * 0x201u) {
      std::fprintf(stderr, "link_bench: the check range made no further reads\n");
      ok = false;
    }
  }
  return ok;
}

}  // namespace
}  // namespace memkite::bench

int main(int argc, char** argv) { return memkite::bench::BenchMain(argc, argv, memkite::bench::SameSequences); }
