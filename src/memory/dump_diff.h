// SPDX-License-Identifier: MIT
// Two dumps of console memory compared: the runs of bytes that changed, and
// the lines `memkite --diff A B` prints for them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "memory/ram_source.h"

namespace memkite {

struct DiffSummary {
  uint64_t bytes = 0;  // bytes that differ
  uint64_t runs = 0;   // runs of neighbouring bytes that differ
  uint64_t compared = 0;  // bytes compared: where both dumps hold the address
  bool lengths_differ = false;  // the dumps are not the same size
};

// The runs of bytes that differ between `a` and `b` over the addresses both
// hold, as offsets from the first such address.
std::vector<ByteRun> ChangedRuns(const ImageSource& a, const ImageSource& b);

// The lines for the changes from `a` to `b`: every 16-byte line of `b` that
// holds a changed byte, as hexdump -C writes a line ("80000010  00 11 ...
// |..|"), a "*" line between lines that are not neighbours, and a last line
// "N bytes changed in M runs of M compared". Dumps of different sizes first
// get the line "the dumps differ in length: A N bytes, B M bytes" (A and B
// their names, control characters shown as escapes): a cut dump is never
// taken for the same. With `colour`, each changed
// byte's hex and ASCII cells are coloured as the page view colours them
// (red for a byte that rose, green for one that fell), with ANSI escapes.
std::string FormatDiff(const ImageSource& a, const ImageSource& b, bool colour, DiffSummary* summary);

}  // namespace memkite
