// SPDX-License-Identifier: MIT
#include "memory/dump_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

// Checks the text, runs and totals of a comparison on small images built in memory, with no
// console involved. The images start as a uniform fill, so each expected difference comes from a
// byte a test sets or from two different fills. Expected output is mostly compared as whole
// strings, which pins column spacing and line order as well as values. The cases go from changes
// inside one range, through ranges that overlap partly or not at all, to dumps of unequal size.
std::vector<uchar> Bytes(size_t n, uchar fill = 0x41) { return std::vector<uchar>(n, fill); }

TEST(DumpDiff, ChangedLinesAsHexdumpWithAStarBetweenDistantOnes) {
  std::vector<uchar> a = Bytes(0x60), b = a;
  b[0x12] = 0x42;          // rose
  b[0x13] = 0x00;          // fell
  b[0x1f] = 0x43, b[0x20] = 0x44;  // one run over two lines
  // 0x7f lies just past the printable range, so it shows as a dot. Its line does not follow
  // 0x80000020 directly, which brings the star.
  b[0x50] = 0x7f;
  DiffSummary sum;
  const ImageSource ia(0x80000000, a), ib(0x80000000, b);
  // The bytes at 0x12 and 0x13 form one run although one rose and the other fell: direction plays
  // no part in grouping.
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
  // The reset comes before the space, so the gap between cells stays uncoloured.
  EXPECT_NE(coloured.find("41 41 \x1b[31m" "42\x1b[0m \x1b[32m" "00\x1b[0m 41"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("|AA\x1b[31mB\x1b[0m\x1b[32m.\x1b[0mAAA"), std::string::npos) << coloured;
}

TEST(DumpDiff, OnlyTheAddressesBothHoldAreCompared) {
  // The overlap is 0x80000008 to 0x8000000f. The line still starts at 0x80000000, with its first
  // eight cells blank even though `b` holds those bytes.
  const ImageSource a(0x80000008, Bytes(0x10)), b(0x80000000, Bytes(0x10, 0x42));
  DiffSummary sum;
  EXPECT_EQ(FormatDiff(a, b, false, &sum),
            "80000000                           42 42 42 42 42 42 42 42  |BBBBBBBB|\n"
            "8 bytes changed in 1 runs of 8 compared\n");
  EXPECT_EQ(FormatDiff(a, a, false, &sum), "0 bytes changed in 0 runs of 16 compared\n");
  // No address in common: nothing is compared, and equal sizes mean no length line.
  const ImageSource far(0x80100000, Bytes(0x10));
  EXPECT_EQ(FormatDiff(a, far, false, &sum), "0 bytes changed in 0 runs of 0 compared\n");
}

// A cut dump is not the same dump: the lengths first, then the common part.
TEST(DumpDiff, DumpsOfDifferentLengthsSaySoFirst) {
  ImageSource whole(0x80000000, Bytes(0x40)), cut(0x80000000, Bytes(0x20));
  whole.set_name("whole.bin");
  // The name carries a terminal control sequence, which must come out as visible text and not act
  // on the screen.
  cut.set_name("cut\x1b[2J.bin");
  std::vector<uchar> changed = Bytes(0x20);
  // Offset 0x11 is on the second line, so the first line written must be 80000010.
  changed[0x11] = 0x7A;
  ImageSource cut_changed(0x80000000, changed);
  cut_changed.set_name("b");
  DiffSummary sum;
  // The 32 bytes only `whole` holds count neither as changed nor as compared.
  EXPECT_EQ(FormatDiff(whole, cut, false, &sum),
            "the dumps differ in length: whole.bin 64 bytes, cut\\e[2J.bin 32 bytes\n"
            "0 bytes changed in 0 runs of 32 compared\n");
  EXPECT_TRUE(sum.lengths_differ);
  EXPECT_EQ(sum.bytes, 0u);
  const std::string text = FormatDiff(whole, cut_changed, false, &sum);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("the dumps differ in length: whole.bin 64 bytes, b 32 bytes\n80000010  ", 0), 0u) << text;
  EXPECT_EQ(sum.bytes, 1u);
  // `sum` still has lengths_differ set from the call before, so this also shows that the flag is
  // cleared.
  FormatDiff(whole, whole, false, &sum);
  EXPECT_FALSE(sum.lengths_differ);
}

}  // namespace
}  // namespace memkite
