// SPDX-License-Identifier: MIT
#include "session/hunt_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace memkite {
namespace {

// Drives ScanFirst and ScanNext over eight known bytes and checks the return value, the message,
// the stop and the hunt that is left. Each case begins with StartHunt, a first scan that keeps all
// eight addresses, so it does not depend on the case before. The cases that must fail then narrow
// the hunt to four candidates, so that a hunt left alone can be told from a new one.
constexpr uint32_t kBase = 0x80010000;

// A console whose every read meets a wrong answer.
struct FaultySource : RamSource {
  ReadOutcome ReadRange(uint32_t, uint64_t, uchar*, const ReadProgress&) override {
    return ReadOutcome::Failed(kWrongAnswerDuringRead);
  }
  ReadOutcome ReadRuns(uint32_t, std::span<const ByteRun>, uchar*, const ReadProgress&) override {
    return ReadOutcome::Failed(kWrongAnswerDuringRead);
  }
  // Says yes to any range, so the scan gets past the check for cover and reaches the read that
  // fails.
  bool Covers(uint32_t, uint64_t, std::string*) const override { return true; }
};

// A hunt over the 8 bytes at kBase of u8 values 0, 1, 2, ... 7, and the
// sources a scan may get: all 8 bytes, only 4 of them, a faulty one.
struct HuntRunTest : ::testing::Test {
  HuntRunTest() {
    std::string error;
    // The end is inclusive: kBase to kBase + 7 is 8 bytes, the size of ram.
    EXPECT_TRUE(hunt.SetRange(kBase, kBase + 7, &error)) << error;
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uchar>(i);
  }
  ImageSource Whole() const { return ImageSource(kBase, ram); }
  // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return.
  void StartHunt() {
    ImageSource whole = Whole();
    ASSERT_TRUE(ScanFirst(hunt, whole, u8, HuntFilter(), {}, &message, &stop)) << message;
  }
  Hunt hunt;
  // The parentheses matter: braces around 8 would make one element of value 8, not eight elements.
  std::vector<uchar> ram = std::vector<uchar>(8);
  const ScanType u8 = ScanType::Number(ValueType::kU8);
  std::string message;
  ScanStop stop = ScanStop::kNone;
};

// A scan that finishes says the count, one or many, and the hunt stands.
TEST_F(HuntRunTest, AFinishedScanSaysTheCount) {
  struct Case {
    const char* name;
    bool first;
    HuntFilter filter;
    const char* said;
    uint64_t count;
  };
  // The counts follow from the values 0 to 7: none is greater than 7, and kBetween takes in both
  // ends, so 2 to 3 leaves two.
  const Case cases[] = {
      {"first, any value", true, HuntFilter(), "8 candidates", 8},
      {"first, one match", true, HuntFilter(HuntOp::kEqual, 5), "1 candidate", 1},
      {"first, none", true, HuntFilter(HuntOp::kGreater, 7), "0 candidates", 0},
      {"next, two left", false, HuntFilter(HuntOp::kBetween, 2, 3), "2 candidates", 2},
      {"next, one left", false, HuntFilter(HuntOp::kEqual, 6), "1 candidate", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over from 8 candidates, so a next scan here does not narrow what an earlier case
    // left.
    StartHunt();
    ImageSource whole = Whole();
    const bool done = c.first ? ScanFirst(hunt, whole, u8, c.filter, {}, &message, &stop)
                              : ScanNext(hunt, whole, c.filter, {}, &message, &stop);
    EXPECT_TRUE(done);
    EXPECT_EQ(message, c.said);
    EXPECT_EQ(stop, ScanStop::kNone);
    EXPECT_EQ(hunt.count(), c.count);
  }
}

// A scan that does not finish leaves the hunt as it was and says why:
// refused before a read (the source, the picture to compare with), cancelled
// by its progress, or a fault of the link.
TEST_F(HuntRunTest, AScanThatDoesNotFinishLeavesTheHuntAndSaysWhy) {
  enum Source { kWhole, kShort, kFaulty };
  struct Case {
    const char* name;
    bool first;
    Source source;
    const char* than;
    bool cancel;
    ScanStop stop;
    const char* said;
  };
  const Case cases[] = {
      {"first, a dump too short", true, kShort, "", false, ScanStop::kRefused,
       "the dump holds $80010000-$80010003, not all of $80010000-$80010007"},
      {"next, a dump too short", false, kShort, "", false, ScanStop::kRefused,
       "the dump holds $80010000-$80010003, not all of $80010000-$80010007"},
      {"next, than no snapshot", false, kWhole, "gone", false, ScanStop::kRefused, "no snapshot named gone"},
      {"first, cancelled", true, kWhole, "", true, ScanStop::kCancelled, "scan cancelled, hunt as before"},
      {"next, cancelled", false, kWhole, "", true, ScanStop::kCancelled, "scan cancelled, hunt as before"},
      {"first, link fault", true, kFaulty, "", false, ScanStop::kLinkFault, "wrong answer: scan dropped"},
      {"next, link fault", false, kFaulty, "", false, ScanStop::kLinkFault, "wrong answer: scan dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHunt();
    ImageSource whole = Whole();
    // Keeps the values 0 to 3: four candidates after two scans, the state the checks at the end of
    // the case expect to find again.
    ASSERT_TRUE(ScanNext(hunt, whole, HuntFilter(HuntOp::kLess, 4), {}, &message, &stop));
    // The first four bytes only, so the dump ends at kBase + 3 while the hunt's range goes on to
    // kBase + 7.
    const std::vector<uchar> head(ram.begin(), ram.begin() + 4);
    ImageSource short_dump(kBase, head);
    FaultySource faulty;
    // The casts give the branches one type; the conditional operator cannot find a common base of
    // different source classes by itself.
    RamSource& source = c.source == kWhole ? static_cast<RamSource&>(whole)
                        : c.source == kShort ? static_cast<RamSource&>(short_dump)
                                             : static_cast<RamSource&>(faulty);
    int reads = 0;
    const ReadProgress progress = [&](uint64_t, uint64_t) {
      ++reads;
      return !c.cancel;
    };
    // kChanged needs an earlier picture, so it serves the next scans only; a first scan has
    // nothing to compare with and takes kUnknown.
    const HuntFilter filter(c.first ? HuntOp::kUnknown : HuntOp::kChanged, 0, 0, c.than);
    const bool done = c.first ? ScanFirst(hunt, source, u8, filter, progress, &message, &stop)
                              : ScanNext(hunt, source, filter, progress, &message, &stop);
    EXPECT_FALSE(done);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(message, c.said);
    EXPECT_TRUE(hunt.active());
    EXPECT_EQ(hunt.count(), 4u) << "the hunt as it was";
    // One step for the first scan and one for the next; the scan that failed must not add a third.
    EXPECT_EQ(hunt.undo_depth(), 2u);
    // The progress function counts its calls, so 0 shows that the refusal came before the read
    // began.
    if (c.stop == ScanStop::kRefused) {
      EXPECT_EQ(reads, 0) << "nothing read";
    }
  }
}

}  // namespace
}  // namespace memkite
