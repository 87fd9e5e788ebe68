// SPDX-License-Identifier: MIT
// The pointer scan: for a value whose address the game changes between
// levels, the chains of words in RAM that lead to it (see PointerChain), found
// in one picture of RAM; and the chains of an earlier scan kept only where
// they still lead to the value in a later picture (after the game moved its
// data), which leaves the ones the game itself follows.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "memory/pointer_chain.h"
#include "memory/ram_source.h"

namespace memkite {

struct PointerScanOptions {
  // A word points "near" an address when it is at most this far before it:
  // the offset into the structure the word points to.
  uint32_t max_offset = 0x1000;
  // The most words a chain reads (1 to 4).
  int depth = 2;
  // The most chains kept; past it the scan stops and says so.
  size_t max_chains = 100000;
};

struct PointerScanResult {
  // Shortest first, then by smaller offsets, then by base address.
  std::vector<PointerChain> chains;
  bool truncated = false;  // max_chains was reached
};

// The words of `image` (4-byte aligned) that hold an address in RAM, by
// value: the index every level of a scan looks in. Built once per picture.
class PointerIndex {
 public:
  explicit PointerIndex(const ImageSource& image);
  // Calls each(address of the word, its value) for every word whose value
  // is in [lo, hi], in value order.
  template <class F>
  void ForEachIn(uint32_t lo, uint32_t hi, F&& each) const;
  size_t size() const { return words_.size(); }

 private:
  struct Word {
    uint32_t value;
    uint32_t address;
  };
  std::vector<Word> words_;
};

// Every chain of up to options.depth words in `image` that leads to
// `target`, each word pointing at most options.max_offset before the next
// step. REQUIRES: 1 <= options.depth <= 4.
PointerScanResult FindPointerChains(const ImageSource& image, uint32_t target,
                                    const PointerScanOptions& options);

// The chains that lead to `target` when followed through `image`.
std::vector<PointerChain> KeepChains(const std::vector<PointerChain>& chains,
                                     const ImageSource& image, uint32_t target);

// Follows a chain through a picture of RAM (as ResolveChain does through the
// console). Returns false when it leads outside RAM or outside the picture.
bool ResolveInImage(const PointerChain& chain, const ImageSource& image, uint32_t* out);

// A picture of the console's main RAM ($80000000, 2 MiB) from `source` for a
// pointer scan: one read of the whole of it (progress and cancel as for the
// range reader). On kFinished *out holds it.
ReadOutcome ReadRamImage(RamSource& source, ImageSource* out, const ReadProgress& progress = {});

template <class F>
void PointerIndex::ForEachIn(uint32_t lo, uint32_t hi, F&& each) const {
  auto it = std::lower_bound(words_.begin(), words_.end(), lo,
                             [](const Word& w, uint32_t v) { return w.value < v; });
  for (; it != words_.end() && it->value <= hi; ++it) each(it->address, it->value);
}

}  // namespace memkite
