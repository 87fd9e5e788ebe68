// SPDX-License-Identifier: MIT
// The value hunt's first and next scans against a second, simple account:
// every aligned address of the range, its value compared by the plain
// rule, over the simulated console. The candidates after each scan must be
// exactly the account's, in address order. Any difference aborts.
//
// Input: a type byte, an alignment byte (0 natural, 1, 2, 4), a 16-bit
// start offset and a length byte (plus 1), then for each of two scans an op
// byte and two 4-byte values; then the RAM of the range before the first
// scan and the bytes changed before the second.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/sim_link_rig.h"
#include "hunt/hunt.h"
#include "memory/value_type.h"

using namespace memkite;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_hunt: %s\n", what);
  std::abort();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// The ops whose rule is plain: a comparison with the values, or with the
// value at the scan before.
constexpr HuntOp kFirstOps[] = {HuntOp::kUnknown, HuntOp::kEqual,   HuntOp::kNotEqual,
                                HuntOp::kLess,    HuntOp::kGreater, HuntOp::kBetween};
constexpr HuntOp kNextOps[] = {HuntOp::kEqual,     HuntOp::kNotEqual, HuntOp::kLess,
                               HuntOp::kGreater,   HuntOp::kBetween,  HuntOp::kChanged,
                               HuntOp::kUnchanged, HuntOp::kIncreased, HuntOp::kDecreased};

bool Passes(HuntOp op, int64_t a, int64_t b, int64_t now, int64_t before) {
  switch (op) {
    case HuntOp::kUnknown: return true;
    case HuntOp::kEqual: return now == a;
    case HuntOp::kNotEqual: return now != a;
    case HuntOp::kLess: return now < a;
    case HuntOp::kGreater: return now > a;
    case HuntOp::kBetween: return (a <= b) ? (now >= a && now <= b) : (now >= b && now <= a);
    case HuntOp::kChanged: return now != before;
    case HuntOp::kUnchanged: return now == before;
    case HuntOp::kIncreased: return now > before;
    case HuntOp::kDecreased: return now < before;
    default: Fail("an op the account does not know");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const HuntType type = kValueTypes[in.Byte() % 6];
  const uint32_t aligns[] = {0, 1, 2, 4};
  const uint32_t align_choice = aligns[in.Byte() % 4];
  const uint32_t offset = 0x100000u + ((uint32_t{in.Byte()} << 8 | in.Byte()) & 0xFFFF);
  const uint32_t len = 1 + in.Byte();
  struct Scan {
    HuntOp op;
    int64_t a, b;
  };
  Scan scans[2];
  for (int i = 0; i < 2; ++i) {
    const uint8_t op = in.Byte();
    scans[i].op = i == 0 ? kFirstOps[op % 6] : kNextOps[op % 9];
    uint8_t raw[8];
    for (uint8_t& r : raw) r = in.Byte();
    scans[i].a = DecodeNumber(raw, type);
    scans[i].b = DecodeNumber(raw + 4, type);
  }

  // One console for the process (4 MiB), its port trace not kept: it would
  // grow with every run.
  static SimLinkRig* rig = [] {
    auto* r = new SimLinkRig;
    r->trace.SetRecording(false);
    return r;
  }();
  if (!rig->sim.console.Running()) ResumePSX(rig->link);
  rig->link.SetResume(1);
  uint8_t* ram = rig->sim.console.ram();
  for (uint32_t i = 0; i < len + 8; ++i) ram[offset + i] = in.Byte();

  Hunt hunt;
  std::string error;
  const uint32_t start = 0x80000000u + offset, end = start + len - 1;
  if (!hunt.SetRange(start, end, &error) || !hunt.SetAlign(align_choice, &error)) return 0;
  const int bytes = TypeSize(type);
  const uint32_t align = align_choice != 0 ? align_choice : static_cast<uint32_t>(bytes);

  // The account's candidates and their values at the scan before.
  std::vector<std::pair<uint32_t, int64_t>> candidates;
  for (uint32_t adr = start; uint64_t{adr} + bytes - 1 <= end; ++adr) {
    if (adr % align == 0) candidates.emplace_back(adr, 0);
  }
  for (int s = 0; s < 2; ++s) {
    if (s == 1) {
      // Some bytes change between the scans.
      for (uint32_t i = 0; i < len; ++i) {
        const uint8_t change = in.Byte();
        if ((change & 3) == 0) ram[offset + i] = static_cast<uint8_t>(ram[offset + i] + (change >> 2));
      }
    }
    const HuntFilter filter(scans[s].op, scans[s].a, scans[s].b);
    const ReadOutcome r = s == 0 ? hunt.First(rig->link, type, filter) : hunt.Next(rig->link, filter);
    if (r != ReadOutcome::kFinished) Fail("a scan on a clean link did not finish");
    std::vector<std::pair<uint32_t, int64_t>> kept;
    for (const auto& [adr, was] : candidates) {
      const int64_t now = DecodeNumber(ram + (adr - 0x80000000u), type);
      if (Passes(scans[s].op, scans[s].a, scans[s].b, now, was)) kept.emplace_back(adr, now);
    }
    candidates.swap(kept);
    if (hunt.count() != candidates.size()) Fail("not the account's number of candidates");
    for (uint64_t rank = 0; rank < candidates.size(); ++rank) {
      if (hunt.AddressAt(rank) != candidates[rank].first) Fail("not the account's candidates");
      if (hunt.PreviousAt(rank) != candidates[rank].second) Fail("not the account's values");
    }
  }
  return 0;
}
