// SPDX-License-Identifier: MIT
#include "memory/dump_diff.h"

#include <algorithm>
#include <cstdio>

#include "platform/shown_text.h"

namespace memkite {
namespace {

// The addresses both dumps hold: [start, start + len).
void Common(const ImageSource& a, const ImageSource& b, uint64_t* start, uint64_t* len) {
  // With bases 0x80000008 and 0x80000000 and 16 bytes each, lo is 0x80000008 and hi is 0x80000010,
  // so 8 addresses are shared.
  const uint64_t lo = std::max<uint64_t>(a.base(), b.base());
  const uint64_t hi = std::min<uint64_t>(a.base() + a.bytes().size(), b.base() + b.bytes().size());
  *start = lo;
  *len = hi > lo ? hi - lo : 0;
}

constexpr char kRose[] = "\x1b[31m", kFell[] = "\x1b[32m", kPlain[] = "\x1b[0m";

}  // namespace

std::vector<ByteRun> ChangedRuns(const ImageSource& a, const ImageSource& b) {
  uint64_t start = 0, len = 0;
  Common(a, b, &start, &len);
  const uchar* pa = a.bytes().data() + (start - a.base());
  const uchar* pb = b.bytes().data() + (start - b.base());
  std::vector<ByteRun> runs;
  for (uint64_t i = 0; i < len; ++i) {
    if (pa[i] == pb[i]) continue;
    // A run grows only while its end meets `i`, so one equal byte closes it. Changes at 0x1f and
    // 0x20 give {0x1f, 2}.
    if (!runs.empty() && runs.back().offset + runs.back().len == i) {
      ++runs.back().len;
    } else {
      runs.push_back({i, 1});
    }
  }
  return runs;
}

std::string FormatDiff(const ImageSource& a, const ImageSource& b, bool colour, DiffSummary* summary) {
  uint64_t start = 0, len = 0;
  Common(a, b, &start, &len);
  // Run offsets count from the same `start` that Common gave above, so start + run.offset is an
  // address and also indexes `pa` and `pb`.
  const std::vector<ByteRun> runs = ChangedRuns(a, b);
  const uchar* pa = a.bytes().data() + (start - a.base());
  const uchar* pb = b.bytes().data() + (start - b.base());
  DiffSummary sum;
  sum.runs = runs.size();
  sum.compared = len;
  std::string out;
  // Only the sizes are compared: two dumps of equal size at different bases get no such line.
  if (a.bytes().size() != b.bytes().size()) {
    sum.lengths_differ = true;
    out = "the dumps differ in length: " + ShownText(a.name()) + " " +
          std::to_string(a.bytes().size()) + " bytes, " + ShownText(b.name()) + " " +
          std::to_string(b.bytes().size()) + " bytes\n";
  }
  uint64_t last_line = UINT64_MAX;  // the address of the last line written
  for (const ByteRun& run : runs) {
    // Counted before the line loop, which may not run at all when the run lies wholly in a line
    // already written.
    sum.bytes += run.len;
    const uint64_t first = (start + run.offset) & ~uint64_t{15};
    // Runs ascend, so starting no earlier than last_line + 16 keeps a line shared by two runs from
    // being written twice.
    for (uint64_t line = std::max(first, last_line == UINT64_MAX ? first : last_line + 16);
         line < start + run.offset + run.len; line += 16) {
      if (last_line != UINT64_MAX && line != last_line + 16) out += "*\n";
      last_line = line;
      char head[32];
      std::snprintf(head, sizeof head, "%08llx  ", static_cast<unsigned long long>(line));
      out += head;
      std::string ascii;
      for (int k = 0; k < 16; ++k) {
        const uint64_t adr = line + static_cast<uint64_t>(k);
        if (k == 8) out += ' ';
        // An address outside the common range takes three blanks, the width of a hex cell, to keep
        // the columns aligned. The ASCII column gets nothing for it and comes out shorter.
        if (adr < start || adr >= start + len) {
          out += "   ";
          continue;
        }
        const uchar was = pa[adr - start], now = pb[adr - start];
        // The bytes compare as unsigned, so 0x7f to 0x80 is a rise.
        const char* mark = !colour || was == now ? nullptr : (now > was ? kRose : kFell);
        char cell[8];
        std::snprintf(cell, sizeof cell, "%02x", now);
        const char shown = now >= 0x20 && now < 0x7F ? static_cast<char>(now) : '.';
        if (mark != nullptr) {
          out += std::string(mark) + cell + kPlain + " ";
          ascii += std::string(mark) + shown + kPlain;
        } else {
          out += std::string(cell) + " ";
          ascii += shown;
        }
      }
      out += " |" + ascii + "|\n";
    }
  }
  out += std::to_string(sum.bytes) + " bytes changed in " + std::to_string(sum.runs) + " runs of " +
         std::to_string(sum.compared) + " compared\n";
  // Assigned whole, so nothing from an earlier call survives in the caller's struct.
  if (summary != nullptr) *summary = sum;
  return out;
}

}  // namespace memkite
