// SPDX-License-Identifier: MIT
// The value hunt's first scan of 2 MiB through the program's layers (Hunt,
// the range reader, Link) against the simulated console, next to the same
// read commands driven straight into the simulator (bare_link.h): page reads
// of 320 bytes over the range and one resume at the end. Also counts the port
// accesses of each scan, for the real card's estimate (about 1 us each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bare_link.h"
#include "program_rig.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "hunt/hunt.h"
#include "memory/pointer_scan.h"

namespace memkite::bench {
namespace {

constexpr int kPort = 0x0310;
constexpr uint32_t kStart = 0x80000000u, kEnd = 0x801FFFFFu;
constexpr uint64_t kLen = uint64_t{kEnd} - kStart + 1;

// The bare side: the range in page reads, then the resume command.
template <typename P>
void BareScan(BareLink<P>& bare, std::vector<uint8_t>& out) {
  for (uint64_t off = 0; off < kLen; off += 320) {
    const auto n = static_cast<uint32_t>(kLen - off < 320 ? kLen - off : 320);
    bare.Read(static_cast<uint32_t>(kStart + off), n, out.data() + off);
  }
  bare.Resume();
}

void SetCounters(benchmark::State& state, uint64_t writes) {
  state.counters["link_bytes"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
}

// The type and filter of the program's scan: 0 unknown u8 at every byte
// (2 Mi candidates), 1 u32 = 0x12345678 (every 4th byte compared).
HuntFilter Filter(int which) {
  return which == 0 ? HuntFilter{HuntOp::kUnknown, 0, 0} : HuntFilter{HuntOp::kEqual, 0x12345678, 0};
}
HuntType Type(int which) { return which == 0 ? HuntType::kU8 : HuntType::kU32; }

void BM_FirstScan_Program(benchmark::State& state) {
  SteadyClock clock;
  ProgramRig rig(clock);
  Hunt hunt;
  std::string error;
  hunt.SetRange(kStart, kEnd, &error);
  hunt.SetAlign(state.range(0) == 0 ? 1 : 0, &error);
  const uint64_t before = rig.sim.card.writes();
  for (auto _ : state) {
    if (hunt.First(rig.link, Type(static_cast<int>(state.range(0))), Filter(static_cast<int>(state.range(0)))) !=
        ReadOutcome::kFinished) {
      state.SkipWithError("the scan did not finish");
    }
    benchmark::DoNotOptimize(hunt.count());
  }
  SetCounters(state, rig.sim.card.writes() - before);
}

void BM_FirstScan_Bare(benchmark::State& state) {
  SteadyClock clock;
  Simulator sim(clock, kPort);
  BareLink<SimCard> bare(sim.card, kPort);
  std::vector<uint8_t> out(kLen);
  const uint64_t before = sim.card.writes();
  for (auto _ : state) {
    BareScan(bare, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, sim.card.writes() - before);
}

// Fifteen repetitions each, interleaved (run.sh): bursts of load on a shared
// machine then move the medians little.
BENCHMARK(BM_FirstScan_Program)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(15);
BENCHMARK(BM_FirstScan_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(15);

// A picture of 2 MiB for the pointer scan: a word in eight points somewhere
// into RAM (the rest small numbers), as a game's tables of records do, and a
// chain of two words to the target planted among them.
ImageSource PointerImage() {
  std::vector<uchar> ram(kLen, 0);
  uint32_t x = 12345;
  for (uint64_t off = 0; off < kLen; off += 4) {
    x = x * 1103515245u + 12345u;
    const uint32_t v = (x >> 3) % 8 == 0 ? kStart + ((x >> 8) % static_cast<uint32_t>(kLen / 4)) * 4 : (x >> 16) & 0xFF;
    std::memcpy(ram.data() + off, &v, 4);
  }
  const uint32_t block = 0x80100000, record = 0x80150000;
  std::memcpy(ram.data() + 0x10000, &block, 4);
  std::memcpy(ram.data() + 0x100010, &record, 4);
  return ImageSource(kStart, std::move(ram));
}

// The pointer scan's PC time for 2 MiB at depth 2 and offsets up to $1000,
// after the one read of RAM (not timed: it costs the first scan's accesses).
void BM_PointerScan(benchmark::State& state) {
  const ImageSource image = PointerImage();
  PointerScanOptions options;
  options.depth = static_cast<int>(state.range(0));
  size_t chains = 0;
  bool truncated = false;
  for (auto _ : state) {
    const PointerScanResult r = FindPointerChains(image, 0x80150004, options);
    chains = r.chains.size();
    truncated = r.truncated;
    benchmark::DoNotOptimize(r.chains.data());
  }
  state.counters["chains"] = static_cast<double>(chains);
  state.counters["truncated"] = truncated ? 1 : 0;
}
BENCHMARK(BM_PointerScan)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7);

// Both sides must put the same accesses on the ports; counted here once, with
// the split into writes and reads for the table.
bool SameAccesses() {
  TracedPair pair(kPort);
  TracePort &t1 = pair.t1, &t2 = pair.t2;
  Link& link = pair.link;
  Simulator& s1 = pair.s1;
  Hunt hunt;
  std::string error;
  hunt.SetRange(kStart, kEnd, &error);
  hunt.First(link, HuntType::kU32, HuntFilter{});
  BareLink<RunTracePort> bare(pair.r2, kPort);
  std::vector<uint8_t> out(kLen);
  BareScan(bare, out);
  if (t1.entries() != t2.entries() || pair.r1.calls() != pair.r2.calls() || pair.r1.runs() == 0) {
    std::fprintf(stderr, "hunt_bench: the bare scan differs from the program's\n");
    return false;
  }
  uint64_t outs = 0;
  for (const TraceEntry& e : t1.entries()) outs += e.out ? 1 : 0;
  const uint64_t all = t1.entries().size();
  std::printf("first_scan_bytes=%llu\nfirst_scan_port_writes=%llu\nfirst_scan_port_reads=%llu\n"
              "first_scan_port_accesses=%llu\nfirst_scan_card_estimate_s=%.3f\n",
              static_cast<unsigned long long>(kLen), static_cast<unsigned long long>(outs),
              static_cast<unsigned long long>(all - outs), static_cast<unsigned long long>(all),
              static_cast<double>(all) * 1e-6);

  // A next scan with a few candidates left reads only their pages.
  Hunt few;
  few.SetRange(kStart, kEnd, &error);
  s1.console.ram()[0x100010] ^= 0xFF;  // a value that changes, among the fixed ones
  t1.Clear();
  few.First(link, HuntType::kU32, HuntFilter{});
  s1.console.ram()[0x100010] ^= 0xFF;
  s1.console.ram()[0x180004] ^= 0xFF;
  t1.Clear();
  few.Next(link, HuntFilter{HuntOp::kChanged, 0, 0});
  std::printf("next_scan_candidates_left=%llu\nnext_scan_all_pages_port_accesses=%llu\n",
              static_cast<unsigned long long>(few.count()),
              static_cast<unsigned long long>(t1.entries().size()));
  t1.Clear();
  few.Next(link, HuntFilter{HuntOp::kUnchanged, 0, 0});
  std::printf("next_scan_two_left_port_accesses=%llu\n",
              static_cast<unsigned long long>(t1.entries().size()));

  // 1,000 scattered u16 candidates: the next scan's runs of their bytes,
  // against reading every page that holds one.
  std::memset(s1.console.ram(), 0, kLen);
  std::vector<bool> page(kLen / 320 + 1, false);
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t off = (i * 2097u + i * i % 600u) & ~1u;
    s1.console.ram()[off] = 0x77;
    page[off / 320] = page[(off + 1) / 320] = true;
  }
  Hunt scattered;
  scattered.SetRange(kStart, kEnd, &error);
  scattered.First(link, HuntType::kU16, HuntFilter{HuntOp::kEqual, 0x77, 0});
  t1.Clear();
  scattered.Next(link, HuntFilter{HuntOp::kUnchanged, 0, 0});
  const uint64_t sparse = t1.entries().size();
  t1.Clear();
  ReadRangeInto(link, kStart, kLen, out.data(), {}, [&page](uint64_t off) { return page[off / 320]; });
  // The floor: one read command (80 accesses and 3 a byte) for each cluster
  // of candidates closer than 27 bytes (a command over a wider gap spends
  // more on it than a command's framing), and the resume.
  {
    std::vector<uint32_t> offs;
    for (uint32_t i = 0; i < 1000; ++i) offs.push_back((i * 2097u + i * i % 600u) & ~1u);
    std::sort(offs.begin(), offs.end());
    offs.erase(std::unique(offs.begin(), offs.end()), offs.end());
    uint64_t floor = 12;
    for (size_t i = 0; i < offs.size();) {
      uint32_t end = offs[i] + 2, bytes = 2;
      for (++i; i < offs.size() && offs[i] < end + 27; ++i) {
        bytes += offs[i] + 2 - std::max(end, offs[i]);
        end = offs[i] + 2;
      }
      floor += 80 + 3 * uint64_t{bytes};
    }
    std::printf("next_scan_1000_u16_floor_port_accesses=%llu\n", static_cast<unsigned long long>(floor));
  }
  std::printf("next_scan_1000_u16_candidates=%llu\nnext_scan_1000_u16_port_accesses=%llu\n"
              "next_scan_1000_u16_page_reads_port_accesses=%llu\n",
              static_cast<unsigned long long>(scattered.count()),
              static_cast<unsigned long long>(sparse),
              static_cast<unsigned long long>(t1.entries().size()));

  // Memory per snapshot of the whole range, and what taking one costs on
  // the link: one read of the range, the first scan's accesses.
  Hunt snaps;
  snaps.SetRange(kStart, kEnd, &error);
  LinkSource source(link);
  const uint64_t before = snaps.snapshot_bytes();
  t1.Clear();
  snaps.Snap(source, "one");
  const uint64_t one = snaps.snapshot_bytes() - before;
  const uint64_t snap_accesses = t1.entries().size();
  snaps.Snap(source, "two");
  std::printf("snapshot_range_bytes=%llu\nsnapshot_memory_bytes=%llu\nsnapshot_second_memory_bytes=%llu\n"
              "snapshot_port_accesses=%llu\n",
              static_cast<unsigned long long>(kLen), static_cast<unsigned long long>(one),
              static_cast<unsigned long long>(snaps.snapshot_bytes() - before - one),
              static_cast<unsigned long long>(snap_accesses));
  std::fflush(stdout);
  return true;
}

}  // namespace
}  // namespace memkite::bench

int main(int argc, char** argv) { return memkite::bench::BenchMain(argc, argv, memkite::bench::SameAccesses); }
