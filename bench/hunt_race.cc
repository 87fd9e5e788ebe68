// SPDX-License-Identifier: MIT
// The value hunt on the simulated console doing what the desktop scanner is
// timed doing on a process that holds the same image (bench/hunt_race.sh):
// an exact u16 first scan of 2 MiB and five next scans for the same value,
// 1,000 matches throughout, at every byte offset as the scanner looks (the
// hunt at alignment 1). Figures only.
//
//   hunt_race image FILE    writes the image (the same every time)
//   hunt_race run FILE      one timed hunt over FILE: hunt_ms=..., and the
//                           port accesses it makes
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program_rig.h"
#include "hunt/hunt.h"

namespace memkite::bench {
namespace {

constexpr uint32_t kStart = 0x80000000u, kEnd = 0x801FFFFFu, kLen = 2u << 20;
constexpr uint16_t kValue = 31292;  // 0x7A3C
constexpr int kMatches = 1000, kNextScans = 5;

// Bytes that vary, the value at 1,000 scattered even offsets and nowhere
// else, at any offset (the scanner tries every byte).
std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> ram(kLen);
  uint32_t x = 12345;
  for (uint8_t& b : ram) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (uint8_t& b : ram)
    if (b == 0x3C || b == 0x7A) b = 0x3D;
  for (uint32_t i = 0; i < kMatches; ++i) {
    const uint32_t off = ((i * 2097u + i * i % 600u) & ~1u) % (kLen - 2);
    ram[off] = kValue & 0xFF;
    ram[off + 1] = kValue >> 8;
  }
  return ram;
}

bool Hunt6(Link& link, Hunt* hunt) {
  std::string error;
  hunt->SetRange(kStart, kEnd, &error);
  if (!hunt->SetAlign(1, &error)) return false;
  const HuntFilter equal{HuntOp::kEqual, kValue, 0};
  if (hunt->First(link, HuntType::kU16, equal) != ReadOutcome::kFinished) return false;
  for (int i = 0; i < kNextScans; ++i)
    if (hunt->Next(link, equal) != ReadOutcome::kFinished) return false;
  return true;
}

int Run(const char* path) {
  std::vector<uint8_t> image(kLen);
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr || std::fread(image.data(), 1, kLen, f) != kLen) {
    std::fprintf(stderr, "hunt_race: cannot read %s\n", path);
    return 1;
  }
  std::fclose(f);
  SteadyClock clock;
  ProgramRig rig(clock);
  rig.sim.console.SetDemo(false);
  std::memcpy(rig.sim.console.ram(), image.data(), kLen);
  Hunt hunt;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = Hunt6(rig.link, &hunt);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok || hunt.count() != kMatches) {
    std::fprintf(stderr, "hunt_race: the hunt found %llu, not %d\n",
                 static_cast<unsigned long long>(hunt.count()), kMatches);
    return 1;
  }
  // The port accesses, on a traced console of its own.
  uint64_t accesses = 0, first_accesses = 0;
  {
    TracedPair pair;
    pair.s1.console.SetDemo(false);
    std::memcpy(pair.s1.console.ram(), image.data(), kLen);
    Hunt first;
    std::string error;
    first.SetRange(kStart, kEnd, &error);
    first.SetAlign(1, &error);
    first.First(pair.link, HuntType::kU16, HuntFilter{HuntOp::kEqual, kValue, 0});
    first_accesses = pair.t1.entries().size();
    pair.t1.Clear();
    pair.t1.SetRecording(true);
    Hunt again;
    if (!Hunt6(pair.link, &again)) return 1;
    accesses = pair.t1.entries().size();
  }
  std::printf("hunt_ms=%.3f\nhunt_matches=%llu\nhunt_port_accesses=%llu\n"
              "hunt_first_scan_port_accesses=%llu\n",
              ms, static_cast<unsigned long long>(hunt.count()),
              static_cast<unsigned long long>(accesses),
              static_cast<unsigned long long>(first_accesses));
  return 0;
}

}  // namespace
}  // namespace memkite::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "image") == 0) {
    const std::vector<uint8_t> image = memkite::bench::MakeImage();
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return memkite::bench::Run(argv[2]);
  std::fprintf(stderr, "usage: hunt_race image FILE | hunt_race run FILE\n");
  return 2;
}
