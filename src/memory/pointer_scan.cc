// SPDX-License-Identifier: MIT
#include "memory/pointer_scan.h"

#include <algorithm>
#include <tuple>

#include "link/memory_map.h"
#include "memory/value_type.h"

namespace memkite {
namespace {

// Searches a picture of RAM backwards, from a target address to the words that could lead to it.
// An index of pointer words sorted by value tells which words point at or shortly before an
// address; each hit becomes a finished chain and, until the depth is used up, an address to reach
// on the next level. Chains already found are checked the other way, followed forwards through a
// later picture.
bool WordAt(const ImageSource& image, uint32_t adr, uint32_t* word) {
  if (!image.Covers(adr, 4, nullptr)) return false;
  *word = DecodeValue(image.bytes().data() + (adr - image.base()), ValueType::kU32);
  return true;
}

}  // namespace

PointerIndex::PointerIndex(const ImageSource& image) {
  const std::vector<uchar>& bytes = image.bytes();
  // Words on 4-byte boundaries of console memory, as the processor reads them.
  const uint32_t skip = (4 - image.base() % 4) % 4;
  // A base 2 bytes past a boundary skips 2. Adding to off, not subtracting from the size, keeps a
  // picture shorter than 4 bytes from wrapping the unsigned bound.
  for (size_t off = skip; off + 4 <= bytes.size(); off += 4) {
    const uint32_t v = DecodeValue(bytes.data() + off, ValueType::kU32);
    if (InRam(v)) words_.push_back({v, static_cast<uint32_t>(image.base() + off)});
  }
  // ForEachIn's binary search needs the order by value; the address settles ties, so a scan cut
  // off by the cap keeps the same chains each time.
  std::sort(words_.begin(), words_.end(), [](const Word& a, const Word& b) {
    return std::tie(a.value, a.address) < std::tie(b.value, b.address);
  });
}

PointerScanResult FindPointerChains(const ImageSource& image, uint32_t target,
                                    const PointerScanOptions& options) {
  PointerScanResult result;
  const PointerIndex index(image);
  // Level by level: the addresses to reach, each with the offsets that lead
  // from it to the target (innermost last).
  struct Step {
    uint32_t at;
    std::vector<uint32_t> offsets;
  };
  std::vector<Step> level = {{target, {}}};
  for (int d = 1; d <= options.depth && !level.empty() && !result.truncated; ++d) {
    std::vector<Step> next;
    for (const Step& step : level) {
      // The low end stops at the start of RAM, so a target near it cannot push the range below:
      // 80000010 with offsets up to 1000 searches from 80000000.
      const uint32_t lo = step.at >= kRamStart + options.max_offset ? step.at - options.max_offset : kRamStart;
      index.ForEachIn(lo, step.at, [&](uint32_t adr, uint32_t value) {
        if (result.truncated) return;
        // Tested before adding, so exactly max_chains chains do not count as truncated; one more
        // does.
        if (result.chains.size() >= options.max_chains) {
          result.truncated = true;
          return;
        }
        // The new word is read before the others, so its offset goes in front: {4} reached through
        // a word 10 before its address becomes {10, 4}.
        Step up{adr, {step.at - value}};
        up.offsets.insert(up.offsets.end(), step.offsets.begin(), step.offsets.end());
        result.chains.push_back(PointerChain{adr, up.offsets});
        if (d < options.depth) next.push_back(std::move(up));
      });
      if (result.truncated) break;
    }
    level.swap(next);
  }
  std::stable_sort(result.chains.begin(), result.chains.end(),
                   [](const PointerChain& a, const PointerChain& b) {
                     if (a.offsets.size() != b.offsets.size()) return a.offsets.size() < b.offsets.size();
                     uint64_t sa = 0, sb = 0;
                     for (uint32_t o : a.offsets) sa += o;
                     for (uint32_t o : b.offsets) sb += o;
                     if (sa != sb) return sa < sb;
                     return a.base < b.base;
                   });
  return result;
}

bool ResolveInImage(const PointerChain& chain, const ImageSource& image, uint32_t* out) {
  return ResolveChain(chain, [&image](uint32_t adr, uint32_t* word) { return WordAt(image, adr, word); },
                      out);
}

std::vector<PointerChain> KeepChains(const std::vector<PointerChain>& chains,
                                     const ImageSource& image, uint32_t target) {
  std::vector<PointerChain> kept;
  for (const PointerChain& c : chains) {
    uint32_t at = 0;
    if (ResolveInImage(c, image, &at) && at == target) kept.push_back(c);
  }
  return kept;
}

ReadOutcome ReadRamImage(RamSource& source, ImageSource* out, const ReadProgress& progress) {
  std::vector<uchar> bytes(kRamSize);
  const ReadOutcome r = source.ReadRange(kRamStart, kRamSize, bytes.data(), progress);
  // A cancelled or failed read leaves the caller's earlier picture in place.
  if (r == ReadOutcome::kFinished) *out = ImageSource(kRamStart, std::move(bytes));
  return r;
}

}  // namespace memkite
