// SPDX-License-Identifier: MIT
// Cheats: the import of a long code list into the watch list (100 k, 300 k and
// 1 M distinct codes; the time should grow as n log n, not n^2), and the port
// accesses of one code-engine round for two cheat lists against the simulated
// console, with the share of time a real card (about 1 us an access) keeps
// the console halted at the locks' 20 rounds a second:
//
//   ten_plain    10 cheats of plain writes (17 lines) over a game's variables
//   fifty_mixed  50 cheats (87 lines), 10 of them behind conditions
//
// Each list is measured in its steady state (the values hold: the round
// reads and writes nothing but what changed) and at its worst (the game
// undoes every write between rounds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "counting_port.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/sim/simulator.h"
#include "cheats/cheat_codes.h"
#include "cheats/code_engine.h"
#include "watch/watch_list.h"

namespace memkite::bench {
namespace {

std::string CodeList(int64_t n) {
  std::string text;
  text.reserve(static_cast<size_t>(n) * 14);
  char line[20];
  for (int64_t i = 0; i < n; ++i) {
    // Distinct addresses over the whole of RAM: 16-bit codes at even ones.
    std::snprintf(line, sizeof line, "80%06X %04X\n", static_cast<unsigned>((i * 2) & 0x1FFFFE),
                  static_cast<unsigned>(i & 0xFFFF));
    text += line;
  }
  return text;
}

// Import as the command mode and the watch screen do it: parse, then lock
// every code in the list.
void BM_Import(benchmark::State& state) {
  const std::string text = CodeList(state.range(0));
  for (auto _ : state) {
    CodeImport got;
    std::string error;
    if (!ParseCodes(text, &got, &error)) state.SkipWithError(error.c_str());
    WatchList list;
    list.LockAll(got.entries);
    benchmark::DoNotOptimize(list.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Import)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(3);

Cheat MakeCheat(const std::string& name, const std::vector<std::string>& lines) {
  Cheat c;
  c.name = name;
  for (const std::string& text : lines) {
    CodeLine l;
    std::string error;
    if (!ParseCodeLine(text, &l, &error)) {
      std::fprintf(stderr, "cheat_bench: %s: %s\n", text.c_str(), error.c_str());
      std::exit(1);
    }
    c.lines.push_back(l);
  }
  return c;
}

std::string Code(unsigned type, uint32_t address, uint32_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X%06X %04X", type, static_cast<unsigned>(address & 0xFFFFFF),
                static_cast<unsigned>(value));
  return text;
}

// Ten cheats of a game: a party of three (health, magic, status bytes), the
// money, the timer, an item count; 16 lines.
std::vector<Cheat> TenPlain() {
  std::vector<Cheat> list;
  for (uint32_t m = 0; m < 3; ++m) {
    const uint32_t base = 0x800A1000 + 0x80 * m;
    list.push_back(MakeCheat("Member " + std::to_string(m) + " health",
                             {Code(0x80, base + 0x10, 999), Code(0x80, base + 0x12, 999)}));
    list.push_back(MakeCheat("Member " + std::to_string(m) + " magic",
                             {Code(0x80, base + 0x14, 99), Code(0x80, base + 0x16, 99)}));
  }
  list.push_back(MakeCheat("Max money", {Code(0x80, 0x800B2340, 0x967F), Code(0x80, 0x800B2342, 0x0098)}));
  list.push_back(MakeCheat("Timer stops", {Code(0x80, 0x801F0010, 0)}));
  list.push_back(MakeCheat("Potions", {Code(0x30, 0x800B3000, 99)}));
  list.push_back(MakeCheat("No status effects", {Code(0x30, 0x800A1020, 0)}));
  return list;
}

// Fifty cheats: the ten above, an inventory of 30 items (one cheat each), and
// ten behind a test of the game's copy of the pad or of its state (a test
// guards one line, so each write has its own); 87 lines.
std::vector<Cheat> FiftyMixed() {
  std::vector<Cheat> list = TenPlain();
  for (uint32_t k = 0; k < 30; ++k) {
    list.push_back(MakeCheat("Item " + std::to_string(k), {Code(0x30, 0x800B3010 + 2 * k, 99)}));
  }
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t target = 0x800C0000 + 0x40 * k;
    if (k % 2 == 0) {
      // Press a button (the game's pad word) for an effect.
      const std::string pad = Code(0xD0, 0x800F1000, 0xFFFF ^ (1u << k));
      list.push_back(MakeCheat("Button " + std::to_string(k),
                               {pad, Code(0x80, target, 1), pad, Code(0x80, target + 2, 1)}));
    } else {
      // Only in a given stage.
      const std::string stage = Code(0xE0, 0x800F2000, k);
      list.push_back(MakeCheat("Stage " + std::to_string(k),
                               {stage, Code(0x80, target, 0x100), stage, Code(0x80, target + 4, 0x100)}));
    }
  }
  return list;
}

struct Rig {
  FakeClock clock;
  Simulator sim{clock};
  CountingPort port{sim.card};
  Link link{port};
  CodeEngine engine;

  explicit Rig(const std::vector<Cheat>& cheats) {
    sim.console.SetDemo(false);
    engine.Replace(cheats);
    for (size_t i = 0; i < engine.size(); ++i) {
      std::string error;
      if (!engine.SwitchOn(i, std::nullopt, &error)) {
        std::fprintf(stderr, "cheat_bench: %s: %s\n", engine.cheat(i).name.c_str(), error.c_str());
        std::exit(1);
      }
    }
    // The tests hold: the button pressed, the stage reached.
    sim.console.ram()[0xF1000] = 0xFE;
    sim.console.ram()[0xF1001] = 0xFF;
    sim.console.ram()[0xF2000] = 1;
  }
  // RAM as the game would undo every cheat's write between rounds.
  void Undo() {
    for (uint32_t off : {0xA1000u, 0xB2340u, 0xB3000u, 0xC0000u, 0x1F0010u}) {
      for (uint32_t k = 0; k < 0x200; ++k) sim.console.ram()[off + k] ^= 0x5A;
    }
  }
};

void Figures(const char* name, const std::vector<Cheat>& cheats) {
  Rig rig(cheats);
  size_t lines = 0;
  for (const Cheat& c : cheats) lines += c.lines.size();
  rig.engine.Round(rig.link, nullptr);  // the first round writes everything
  uint64_t before = rig.port.accesses();
  const RoundCounts steady = rig.engine.Round(rig.link, nullptr);
  const uint64_t steady_acc = rig.port.accesses() - before;
  rig.Undo();
  before = rig.port.accesses();
  const RoundCounts worst = rig.engine.Round(rig.link, nullptr);
  const uint64_t worst_acc = rig.port.accesses() - before;
  std::printf("%s_cheats=%zu\n%s_lines=%zu\n", name, cheats.size(), name, lines);
  std::printf("%s_steady_reads=%d\n%s_steady_writes=%d\n%s_steady_port_accesses=%llu\n", name, steady.reads,
              name, steady.writes, name, static_cast<unsigned long long>(steady_acc));
  std::printf("%s_worst_reads=%d\n%s_worst_writes=%d\n%s_worst_port_accesses=%llu\n", name, worst.reads, name,
              worst.writes, name, static_cast<unsigned long long>(worst_acc));
  // 20 rounds a second, 1 us an access.
  std::printf("%s_steady_halted_percent=%.2f\n%s_worst_halted_percent=%.2f\n", name,
              static_cast<double>(steady_acc) * 20 * 1e-6 * 100, name,
              static_cast<double>(worst_acc) * 20 * 1e-6 * 100);
}

}  // namespace
}  // namespace memkite::bench

int main(int argc, char** argv) {
  memkite::bench::Figures("ten_plain", memkite::bench::TenPlain());
  memkite::bench::Figures("fifty_mixed", memkite::bench::FiftyMixed());
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
