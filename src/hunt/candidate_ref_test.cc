// SPDX-License-Identifier: MIT
#include "hunt/candidate_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

using Addresses = std::vector<uint32_t>;
using Ranks = std::vector<uint64_t>;

// The image's first byte; the expected addresses in the tables are offsets from it.
constexpr uint32_t kBase = 0x80020000;

// A 64-byte image with the u8 value 7 at +3, +17 and +40: the hunt for 7
// finds exactly those three, in that order.
struct CandidateRefTest : ::testing::Test, SimLinkRig {
  // A failed ASSERT returns from this function only, so a test that calls it still runs on
  // afterwards.
  void Hunt7() {
    // Cleared first, so that the three sevens written next are the only ones in the range.
    std::memset(Ram(kBase), 0, 64);
    for (uint32_t off : {3u, 17u, 40u}) *Ram(kBase + off) = 7;
    std::string error;
    // The end is inclusive: +0 to +63 are the 64 bytes cleared above.
    ASSERT_TRUE(hunt.SetRange(kBase, kBase + 63, &error)) << error;
    ASSERT_EQ(hunt.First(link, HuntType::kU8, HuntFilter{HuntOp::kEqual, 7, 0}),
              ReadOutcome::kFinished);
    ASSERT_EQ(hunt.count(), 3u);
  }
  Hunt hunt;
};

// Covers each form of word, with limits that are just met as well: "@all" and "@1..3" name three
// candidates under a limit of 3, and "@2..2" is a range of one under a limit of 1.
TEST_F(CandidateRefTest, WordsNameTheListedCandidatesOrAnAddress) {
  Hunt7();
  struct Case {
    const char* word;
    uint64_t max_all;
    Addresses addresses;
    // Counted from 0, one below the number in the word; empty for a plain address.
    Ranks ranks;
  } cases[] = {
      {"@1", 10, {kBase + 3}, {0}},
      {"@3", 10, {kBase + 40}, {2}},
      {"@all", 10, {kBase + 3, kBase + 17, kBase + 40}, {0, 1, 2}},
      {"@all", 3, {kBase + 3, kBase + 17, kBase + 40}, {0, 1, 2}},
      {"@1..2", 10, {kBase + 3, kBase + 17}, {0, 1}},
      {"@2..3", 2, {kBase + 17, kBase + 40}, {1, 2}},
      {"@2..2", 1, {kBase + 17}, {1}},
      {"@1..3", 3, {kBase + 3, kBase + 17, kBase + 40}, {0, 1, 2}},
      {"80100010", 10, {0x80100010}, {}},
      {"$1f800000", 10, {0x1F800000}, {}},
      {"0xbfc00000", 10, {0xBFC00000}, {}},
  };
  for (const Case& c : cases) {
    AddressTargets t;
    std::string error;
    ASSERT_TRUE(ResolveAddressWord(c.word, hunt, c.max_all, &t, &error)) << c.word << ": " << error;
    EXPECT_EQ(t.addresses, c.addresses) << c.word;
    EXPECT_EQ(t.ranks, c.ranks) << c.word;
    // A plain address must not pass for a candidate, and candidates() tells them apart by the
    // ranks alone.
    EXPECT_EQ(t.candidates(), !c.ranks.empty()) << c.word;
  }
}

// Each row fails at one particular check, and the exact message shows which. "@0..2" and "@1..4"
// fail at the bounds, "@3..2" at the order of its ends, and the 20-digit number already at
// parsing.
TEST_F(CandidateRefTest, WrongWordsSayWhy) {
  struct Case {
    const char* word;
    bool hunt;
    uint64_t max_all;
    const char* error;
  } cases[] = {
      {"@1", false, 10, "@1: no hunt under way (`first` starts one)"},
      {"@all", false, 10, "@all: no hunt under way (`first` starts one)"},
      {"@0", true, 10, "@0: the candidates are @1 to @3"},
      {"@4", true, 10, "@4: the candidates are @1 to @3"},
      {"@99999999999999999999", true, 10,
       "'@99999999999999999999' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@", true, 10, "'@' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@x1", true, 10, "'@x1' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@-1", true, 10, "'@-1' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@all", true, 2, "@all is 3 candidates, more than 2 at once: narrow the hunt first"},
      {"@1..3", true, 2, "@1..3 is 3 candidates, more than 2 at once: narrow the hunt first"},
      {"@3..2", true, 10, "@3..2: the first candidate of a range comes before the last (@2..5)"},
      {"@1..4", true, 10, "@1..4: the candidates are @1 to @3"},
      {"@0..2", true, 10, "@0..2: the candidates are @1 to @3"},
      {"@1..2", false, 10, "@1..2: no hunt under way (`first` starts one)"},
      {"@1..", true, 10,
       "'@1..' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@..2", true, 10,
       "'@..2' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"@1...2", true, 10,
       "'@1...2' names no candidate: @1 is the first that `list` shows, @2..5 the second to the fifth, @all every one"},
      {"8010001g", true, 10, "the address '8010001g' is not a hex number from 0 to ffffffff (or @N, @N..M, @all)"},
      {"100000000", true, 10,
       "the address '100000000' is not a hex number from 0 to ffffffff (or @N, @N..M, @all)"},
      {"", true, 10, "the address '' is not a hex number from 0 to ffffffff (or @N, @N..M, @all)"},
  };
  for (const Case& c : cases) {
    // A row with `hunt` false needs a hunt that was never started, and the row before may have
    // left one under way.
    hunt = Hunt{};
    if (c.hunt) Hunt7();
    // Marker values: an address that no row could produce, so that a write to the output on a
    // failing path shows.
    AddressTargets t{{0x1234}, {9}};
    std::string error;
    EXPECT_FALSE(ResolveAddressWord(c.word, hunt, c.max_all, &t, &error)) << c.word;
    // Compared whole, since the wording tells the user how to go on.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.addresses, Addresses{0x1234}) << c.word << ": untouched on failure";
  }
}

// A slot for one address takes a hex address or a word that names one
// candidate, and says which slot a wrong word was in.
TEST_F(CandidateRefTest, OneAddressSlotsTakeOneCandidate) {
  // Three candidates are needed here, so that "@all" and "@1..2" name more than the slot can take.
  Hunt7();
  struct Case {
    const char* word;
    bool ok;
    uint32_t want;
    const char* error;
  } cases[] = {
      {"@2", true, kBase + 17, ""},
      {"@3..3", true, kBase + 40, ""},
      {"$80100000", true, 0x80100000, ""},
      {"@all", false, 0, "@all names 3 candidates; the start is one (@N)"},
      {"@1..2", false, 0, "@1..2 names 2 candidates; the start is one (@N)"},
      {"@4", false, 0, "@4: the candidates are @1 to @3"},
      {"zz", false, 0, "the start 'zz' is not a hex number from 0 to ffffffff (or @N)"},
  };
  for (const Case& c : cases) {
    // The marker has to survive the failing rows, which shows that the output is set on success
    // alone.
    uint32_t got = 0x1234;
    std::string error;
    // The slot's name goes into the messages for a bad hex word and for too many candidates. "@4"
    // fails inside ResolveAddressWord, whose message does not carry it.
    EXPECT_EQ(ResolveOneAddress(c.word, hunt, "the start", &got, &error), c.ok) << c.word;
    EXPECT_EQ(got, c.ok ? c.want : 0x1234u) << c.word;
    EXPECT_EQ(error, c.error) << c.word;
  }
}

// After a candidate is dropped, the numbers close up: @2 is the one that
// was @3, as the next `list` shows it. A hunt narrowed to nothing names none.
TEST_F(CandidateRefTest, NumbersFollowTheHuntAsItChanges) {
  Hunt7();
  // Drop takes a rank from 0, so 1 is the candidate listed as @2, at +17.
  hunt.Drop(1);
  AddressTargets t;
  std::string error;
  ASSERT_TRUE(ResolveAddressWord("@2", hunt, 10, &t, &error)) << error;
  EXPECT_EQ(t.addresses, Addresses{kBase + 40});
  // The upper bound follows the count, now 2, so a number that was good before the drop is
  // refused.
  EXPECT_FALSE(ResolveAddressWord("@3", hunt, 10, &t, &error));
  EXPECT_EQ(error, "@3: the candidates are @1 to @2");

  *Ram(kBase + 3) = 8;
  *Ram(kBase + 40) = 8;
  // Both remaining candidates went from 7 to 8, so neither passes as unchanged and the count falls
  // to 0.
  ASSERT_EQ(hunt.Next(link, HuntFilter{HuntOp::kUnchanged, 0, 0}), ReadOutcome::kFinished);
  ASSERT_EQ(hunt.count(), 0u);
  // The hunt is still active though it is empty, so the message points to `undo` and not to
  // `first`.
  EXPECT_FALSE(ResolveAddressWord("@all", hunt, 10, &t, &error));
  EXPECT_EQ(error, "@all: the hunt has no candidates left (`undo` goes back a scan)");
}

}  // namespace
}  // namespace memkite
