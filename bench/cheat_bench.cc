// SPDX-License-Identifier: MIT
// Cheats: the import of a long code list into the watch list (100 k, 300 k and
// 1 M distinct codes; the time should grow as n log n, not n^2), and the port
// accesses of one code-engine round for two cheat lists against the simulated
// console, with the share of time a real card (about 1 us an access) keeps
// the console halted at the locks' 20 rounds a second:
//
//   ten_plain          10 cheats of plain writes (17 lines) over a game's variables
//   fifty_mixed        50 cheats (87 lines), 10 of them behind conditions, clustered
//                      as a game's lists are (30 of the items in 60 bytes)
//   fifty_scattered    50 cheats of one 16-bit write each, scattered over RAM
//   fifty_scattered_conditions  the same, 10 of them behind a test of their own
//
// Beside each, its floor: one write command for each run of adjacent bytes
// the round writes and one read command for each run of adjacent bytes it
// tests (a command cannot carry bytes that are not adjacent), and the resume.
//
// Each list is measured in its steady state (the values hold: the round
// reads and writes nothing but what changed) and at its worst (the game
// undoes every write between rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    const CodeImport got = ParseCodes(text);
    if (!got.problems.empty()) state.SkipWithError(got.problems.front().c_str());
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

// Fifty cheats of one 16-bit write each, 40,000 bytes apart over RAM; with
// `conditions`, every fifth behind a test of a word of its own (a pad word,
// a stage) 0x100 bytes before its target.
std::vector<Cheat> FiftyScattered(bool conditions) {
  std::vector<Cheat> list;
  for (uint32_t k = 0; k < 50; ++k) {
    const uint32_t target = 0x80010000 + 40000 * k;
    if (conditions && k % 5 == 0) {
      list.push_back(MakeCheat("Tested " + std::to_string(k),
                               {Code(0xD0, target - 0x100, 0), Code(0x80, target, 0x100 + k)}));
    } else {
      list.push_back(MakeCheat("Value " + std::to_string(k), {Code(0x80, target, 0x100 + k)}));
    }
  }
  return list;
}

// The floors of a round in port accesses (see the top of this file): the
// bytes the round tests and writes (a line behind a test that fails, as RAM
// stands, writes nothing) fall into clusters, spans joined across gaps of
// fewer than 27 bytes: a command that reached over a wider gap would spend
// more on it than a command's framing. Each cluster needs a command of its
// own at least (a write command is 39 accesses and 3 a byte, a read command
// 80 and 3 a byte; the resume 12): one that tests reads (and, while the
// values hold, may take the written bytes along), one that only writes
// writes; when the game undid every write, a cluster that tests also writes.
// A floor, not a plan: a cluster of bytes with gaps between them costs more.
struct Floors {
  uint64_t steady = 0, worst = 0;
};
Floors RoundFloors(const std::vector<Cheat>& cheats, const uint8_t* ram) {
  std::vector<std::pair<uint32_t, uint32_t>> writes, tests;  // [from, to)
  for (const Cheat& c : cheats) {
    bool guarded_off = false;  // the line before was a test that fails: this one is not run
    for (const CodeLine& l : c.lines) {
      const uint32_t adr = 0x80000000u | (l.head & 0xFFFFFF);
      const bool off = guarded_off;
      guarded_off = false;
      const uint32_t at = adr & 0x1FFFFF;
      switch (l.type()) {
        case 0x30: if (!off) writes.emplace_back(adr, adr + 1); break;
        case 0x80: if (!off) writes.emplace_back(adr, adr + 2); break;
        case 0xD0:
          tests.emplace_back(adr, adr + 2);
          guarded_off = (ram[at] | ram[at + 1] << 8) != static_cast<int>(l.value & 0xFFFF);
          break;
        case 0xE0:
          tests.emplace_back(adr, adr + 1);
          guarded_off = ram[at] != (l.value & 0xFF);
          break;
        default:
          std::fprintf(stderr, "cheat_bench: no floor for code type %02X\n", l.type());
          std::exit(1);
      }
    }
  }
  struct Span {
    uint32_t from, to;
    bool test;
  };
  std::vector<Span> spans;
  for (const auto& w : writes) spans.push_back({w.first, w.second, false});
  for (const auto& t : tests) spans.push_back({t.first, t.second, true});
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
  Floors f{12, 12};
  for (size_t i = 0; i < spans.size();) {
    std::vector<uint8_t> tested(1), written(1);
    const uint32_t from = spans[i].from;
    uint32_t to = from;
    for (; i < spans.size() && spans[i].from < to + 27; ++i) {
      to = std::max(to, spans[i].to);
      tested.resize(to - from);
      written.resize(to - from);
      for (uint32_t a = spans[i].from; a < spans[i].to; ++a) (spans[i].test ? tested : written)[a - from] = 1;
    }
    const uint64_t t = static_cast<uint64_t>(std::count(tested.begin(), tested.end(), 1));
    const uint64_t w = static_cast<uint64_t>(std::count(written.begin(), written.end(), 1));
    if (t > 0) {
      f.steady += 80 + 3 * (t + w);
      f.worst += 80 + 3 * t + (w > 0 ? 39 + 3 * w : 0);
    } else {
      f.steady += 39 + 3 * w;
      f.worst += 39 + 3 * w;
    }
  }
  return f;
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
    // The tests hold: the button pressed, the stage reached (the scattered
    // lists test words that are 0).
    sim.console.ram()[0xF1000] = 0xFE;
    sim.console.ram()[0xF1001] = 0xFF;
    sim.console.ram()[0xF2000] = 1;
  }
  // RAM as the game would undo every cheat's write between rounds.
  void Undo(const std::vector<Cheat>& cheats) {
    for (const Cheat& c : cheats) {
      for (const CodeLine& l : c.lines) {
        if (l.type() == 0x30 || l.type() == 0x80) sim.console.ram()[l.head & 0x1FFFFF] ^= 0x5A;
      }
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
  rig.Undo(cheats);
  before = rig.port.accesses();
  const RoundCounts worst = rig.engine.Round(rig.link, nullptr);
  const uint64_t worst_acc = rig.port.accesses() - before;
  std::printf("%s_cheats=%zu\n%s_lines=%zu\n", name, cheats.size(), name, lines);
  std::printf("%s_steady_reads=%d\n%s_steady_writes=%d\n%s_steady_port_accesses=%llu\n", name, steady.reads,
              name, steady.writes, name, static_cast<unsigned long long>(steady_acc));
  std::printf("%s_worst_reads=%d\n%s_worst_writes=%d\n%s_worst_port_accesses=%llu\n", name, worst.reads, name,
              worst.writes, name, static_cast<unsigned long long>(worst_acc));
  const Floors floor = RoundFloors(cheats, rig.sim.console.ram());
  std::printf("%s_steady_floor_port_accesses=%llu\n%s_worst_floor_port_accesses=%llu\n", name,
              static_cast<unsigned long long>(floor.steady), name, static_cast<unsigned long long>(floor.worst));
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
  memkite::bench::Figures("fifty_scattered", memkite::bench::FiftyScattered(false));
  memkite::bench::Figures("fifty_scattered_conditions", memkite::bench::FiftyScattered(true));
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
