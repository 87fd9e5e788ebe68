// SPDX-License-Identifier: MIT
#include "memory/ram_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/tools_test_util.h"

namespace memkite {
namespace {

// Loads a four-byte dump and reads it back whole and in runs, then goes through the ways a read or
// a load can end without data. The `image` loaded at the start serves all the reads, and its file
// name appears in the expected messages. The file cases at the end check that a refused load gives
// its reason and leaves the target as it was.
TEST(RamSource, ADumpFileIsReadWholeAndBounded) {
  TempFolder dir;
  WriteTestFile(dir.File("ram.bin"), std::string("\x01\x02\x03\x04", 4));
  WriteTestFile(dir.File("empty.bin"), "");
  // One byte over the bound, the smallest size that must be refused.
  WriteTestFile(dir.File("big.bin"), std::string(kMaxImageBytes + 1, '\0'));
  mkdir(dir.File("folder").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ImageSource image;
  std::string error;
  ASSERT_TRUE(LoadImage(dir.File("ram.bin"), 0x80000000, &image, &error)) << error;
  EXPECT_EQ(image.bytes(), (std::vector<uchar>{1, 2, 3, 4}));
  uchar out[3] = {};
  const std::vector<ByteRun> runs = {{1, 1}, {3, 1}};
  // The 9s mark bytes that no run covers: offsets 0 and 2 must keep them.
  uchar two[4] = {9, 9, 9, 9};
  ASSERT_EQ(image.ReadRuns(0x80000000, runs, two, {}), ReadOutcome::kFinished);
  EXPECT_EQ(std::vector<uchar>(two, two + 4), (std::vector<uchar>{9, 2, 9, 4})) << "only the runs";
  // Offset 2 plus 3 bytes is 5, one more than the picture's 4.
  EXPECT_EQ(image.ReadRange(0x80000002, 3, out, {}), ReadOutcome::kFailed) << "past its end";
  // The range itself is covered (1 + 3 = 4), so it is the callback's answer that ends this read.
  EXPECT_EQ(image.ReadRange(0x80000001, 3, out, [](uint64_t, uint64_t) { return false; }),
            ReadOutcome::kCancelled);

  // A range the picture does not hold fails with the reason Covers gives,
  // read whole or in runs; a cancel says nothing.
  const struct {
    const char* name;
    ReadOutcome r;
    ReadOutcome::End end;
    std::string error;
  } ends[] = {
      {"past its end", image.ReadRange(0x80000002, 3, out, {}), ReadOutcome::kFailed,
       dir.File("ram.bin") + " holds $80000000-$80000003, not all of $80000002-$80000004"},
      {"below its start", image.ReadRange(0x7FFFFFFF, 2, out, {}), ReadOutcome::kFailed,
       dir.File("ram.bin") + " holds $80000000-$80000003, not all of $7fffffff-$80000000"},
      {"a run past its end", image.ReadRuns(0x80000000, std::vector<ByteRun>{{1, 1}, {3, 2}}, two, {}),
       ReadOutcome::kFailed, dir.File("ram.bin") + " holds $80000000-$80000003, not all of $80000003-$80000004"},
      {"cancelled", image.ReadRuns(0x80000000, runs, two, [](uint64_t, uint64_t) { return false; }),
       ReadOutcome::kCancelled, ""},
  };
  for (const auto& c : ends) {
    // Compares through ReadOutcome's operator==, which looks at the end alone; the reason needs
    // its own check below.
    EXPECT_EQ(c.r, c.end) << c.name;
    EXPECT_EQ(c.r.error, c.error) << c.name;
  }

  struct Case {
    std::string file;
    uint32_t base;
    std::string why;
  } cases[] = {
      {"missing.bin", 0x80000000, "No such file or directory"},
      {"empty.bin", 0x80000000, "the file is empty"},
      {"big.bin", 0x80000000, "it is larger than 8 MiB (8388608 bytes), the most MEMKITE reads from a dump"},
      {"folder", 0x80000000, "it is a folder, not a file"},
      {"fifo", 0x80000000, "it is a FIFO, not a file"},  // at once, with no writer
      {"ram.bin", 0xFFFFFFFE, "from $fffffffe it runs past $ffffffff"},
  };
  for (const Case& c : cases) {
    // A picture with known content, so that a load which wrote to its target before failing would
    // show.
    ImageSource kept(1, {7});
    EXPECT_FALSE(LoadImage(dir.File(c.file), c.base, &kept, &error)) << c.file;
    EXPECT_EQ(error, "cannot read " + dir.File(c.file) + ": " + c.why);
    EXPECT_EQ(kept.bytes(), std::vector<uchar>{7});
  }
  std::remove(dir.File("folder").c_str());
  std::remove(dir.File("fifo").c_str());
}

}  // namespace
}  // namespace memkite
