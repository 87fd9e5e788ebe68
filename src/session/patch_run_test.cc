// SPDX-License-Identifier: MIT
#include "session/patch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

// Runs PatchCode and UnpatchCode on a simulated console with one known instruction at kAt. Each
// case resets the list and the word, brings about the state it needs, runs one verb, and then
// checks the message, the word in RAM and the length of the list. The tests set and read RAM
// directly, so a change meant to be the game's reaches neither the link nor the list.
constexpr uint32_t kAt = 0x80010000;
constexpr uint32_t kLi = 0x24020001;   // li v0,1: what the game runs at kAt
constexpr uint32_t kNop = 0x00000000;

struct PatchRunTest : ::testing::Test, SimLinkRig {
  PatchRunTest() { Word(kAt, kLi);
  }
  uint32_t WordAt(uint32_t adr) {
    uint32_t v = 0;
    std::memcpy(&v, Ram(adr), 4);
    return v;
  }
  void Word(uint32_t adr, uint32_t v) { std::memcpy(Ram(adr), &v, 4); }
  PatchList patches;
  std::string message;
};

// Each way a patch or an undo ends: the message, the word in RAM, the list.
TEST_F(PatchRunTest, PatchAndUndoSayWhatTheyDidOrWhyNot) {
  struct Case {
    const char* name;
    bool patch;            // else an undo
    uint32_t at;
    bool patched_before;   // a nop patched at kAt first
    bool game_changed;     // then the game wrote its own word there
    bool wrong_answer;     // the console answers the verb's first read wrong
    bool ok;
    std::string message;
    uint32_t word_after;   // at kAt
    size_t patches_after;
  };
  // In the wrong answer case the verb fails, yet the nop is in RAM and the list holds the patch:
  // the write went through and stays on record, so it can be undone.
  const Case cases[] = {
      {"a nop over li", true, kAt, false, false, false, true, "patched $80010000 (was li      v0,1)", kNop, 1},
      {"again over the patch, the first word kept", true, kAt, true, false, false, true,
       "patched $80010000 (was li      v0,1)", kNop, 1},
      {"not a multiple of 4", true, kAt + 2, false, false, false, false,
       "$80010002 is not a multiple of 4: an instruction lies at one", kLi, 0},
      {"the game changed the patched word", true, kAt, true, true, false, false,
       "$80010000 holds 2403ffff, not the 00000000 the patch left there: the game changed it", 0x2403FFFF, 1},
      {"a wrong answer", true, kAt, false, false, true, false, kPatchWrongAnswer, kNop, 1},
      {"undo puts the word back", false, kAt, true, false, false, true, "unpatched $80010000", kLi, 0},
      {"undo with no patch", false, kAt, false, false, false, false, "no patch at $80010000", kLi, 0},
      {"undo over the game's word", false, kAt, true, true, false, false,
       "$80010000 holds 2403ffff (li      v1,-1), not the 00000000 the patch left there: the game overwrote or "
       "moved the code",
       0x2403FFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list, so patches_after counts only what this case made.
    patches = PatchList();
    Word(kAt, kLi);
    if (c.patched_before) {
      // Patched through the verb itself, so the list knows both the li it found and the nop it
      // left.
      ASSERT_TRUE(PatchCode(patches, link, kAt, kNop, &message)) << message;
    }
    // Has to come after the patch: before it, the list would take the game's new word for the
    // original and see no change.
    if (c.game_changed) Word(kAt, 0x2403FFFF);
    // Counted from the writes made so far, so it has to be set after the patch above, whose own
    // writes would otherwise use up the 2.
    if (c.wrong_answer) sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 2;
    trace.Clear();
    const bool ok = c.patch ? PatchCode(patches, link, c.at, kNop, &message)
                            : UnpatchCode(patches, link, c.at, &message);
    // Switched off before the next case, whose first patch needs right answers.
    sim.card.faults().wrong_answer_at = -1;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(WordAt(kAt), c.word_after);
    EXPECT_EQ(patches.patches().size(), c.patches_after);
    // The wrong answer case is left out because its write did reach the console. A refused verb
    // may read but must not send a write command.
    if (!c.ok && !c.wrong_answer) {
      const auto codes = CommandCodes(Written());
      EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdWrite), 0) << "nothing written when refused";
    }
  }
}

}  // namespace
}  // namespace memkite
