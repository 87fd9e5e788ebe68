// SPDX-License-Identifier: MIT
#include "memory/dump_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

std::vector<uchar> Bytes(size_t n, uchar fill = 0x41) { return std::vector<uchar>(n, fill); }

TEST(DumpDiff, ChangedLinesAsHexdumpWithAStarBetweenDistantOnes) {
  std::vector<uchar> a = Bytes(0x60), b = a;
  b[0x12] = 0x42;          // rose
  b[0x13] = 0x00;          // fell
  b[0x1f] = 0x43, b[0x20] = 0x44;  // one run over two lines
  b[0x50] = 0x7f;
  DiffSummary sum;
  const ImageSource ia(0x80000000, a), ib(0x80000000, b);
  EXPECT_EQ(ChangedRuns(ia, ib), (std::vector<ByteRun>{{0x12, 2}, {0x1f, 2}, {0x50, 1}}));
  EXPECT_EQ(FormatDiff(ia, ib, false, &sum),
            "80000010  41 41 42 00 41 41 41 41  41 41 41 41 41 41 41 43  |AAB.AAAAAAAAAAAC|\n"
            "80000020  44 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |DAAAAAAAAAAAAAAA|\n"
            "*\n"
            "80000050  7f 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |.AAAAAAAAAAAAAAA|\n"
            "5 bytes changed in 3 runs of 96 compared\n");
  EXPECT_EQ(sum.bytes, 5u);
  EXPECT_EQ(sum.runs, 3u);

  // In colour: a byte that rose red, one that fell green, in both columns.
  const std::string coloured = FormatDiff(ia, ib, true, nullptr);
  EXPECT_NE(coloured.find("41 41 \x1b[31m" "42\x1b[0m \x1b[32m" "00\x1b[0m 41"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("|AA\x1b[31mB\x1b[0m\x1b[32m.\x1b[0mAAA"), std::string::npos) << coloured;
}

TEST(DumpDiff, OnlyTheAddressesBothHoldAreCompared) {
  const ImageSource a(0x80000008, Bytes(0x10)), b(0x80000000, Bytes(0x10, 0x42));
  DiffSummary sum;
  EXPECT_EQ(FormatDiff(a, b, false, &sum),
            "80000000                           42 42 42 42 42 42 42 42  |BBBBBBBB|\n"
            "8 bytes changed in 1 runs of 8 compared\n");
  EXPECT_EQ(FormatDiff(a, a, false, &sum), "0 bytes changed in 0 runs of 16 compared\n");
  const ImageSource far(0x80100000, Bytes(4));
  EXPECT_EQ(FormatDiff(a, far, false, &sum), "0 bytes changed in 0 runs of 0 compared\n");
}

}  // namespace
}  // namespace memkite
