// SPDX-License-Identifier: MIT
// Cross-references over the 2 MiB of RAM, in memory after the one read of
// the range: a picture of code (every fourth word a lui, pairs, calls,
// loads and stores, data words) searched for one address, with and without
// gp. The read itself is 6554 page read commands, as any 2 MiB read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "code/xrefs.h"

namespace memkite::bench {
namespace {

// `near`: every lui is within reach of the target (each is followed: the
// worst case); else one in 32.
std::vector<uchar> CodePicture(bool near) {
  std::vector<uchar> bytes(2u << 20);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    const uint32_t hi = near ? 0x8008 : 0x8000 + (next() & 0x1F);
    const uint32_t words[4] = {
        0x3c010000 | hi,                           // lui at,hi
        0x8c220000 | (next() & 0xFFFC),            // lw v0,lo(at)
        (next() & 1) ? 0x0c000000 | (next() & 0x7FFFF) : 0x27bdffe8,  // jal or addiu sp
        (next() & 3) ? 0xac220000 | (next() & 0xFFFC) : 0x80000000 | (next() & 0x1FFFFC),  // sw or data
    };
    for (int w = 0; w < 4; ++w) {
      for (int b = 0; b < 4; ++b) bytes[at + 4 * w + b] = static_cast<uchar>(words[w] >> (8 * b));
    }
  }
  return bytes;
}

void BM_Xrefs2MiB(benchmark::State& state) {
  const std::vector<uchar> ram = CodePicture(state.range(1) != 0);
  XrefOptions options;
  options.has_gp = state.range(0) != 0;
  options.gp = 0x80108000;
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<Xref> refs = FindXrefs(0x80000000, ram, 0x80081230, options);
    found = refs.size();
    benchmark::DoNotOptimize(refs.data());
  }
  state.counters["references"] = static_cast<double>(found);
  state.counters["words"] = static_cast<double>(ram.size() / 4);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ram.size()));
}
// Args: gp known, every lui near the target.
BENCHMARK(BM_Xrefs2MiB)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace memkite::bench

BENCHMARK_MAIN();
