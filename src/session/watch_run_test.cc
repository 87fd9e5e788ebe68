// SPDX-License-Identifier: MIT
#include "session/watch_run.h"

#include <gtest/gtest.h>

#include "testing/sim_link_rig.h"

namespace memkite {
namespace {

constexpr uint32_t kTimer = 0x80100028;

struct WatchRunTest : ::testing::Test, SimLinkRig {
  Session s;
  std::string message;
};

// A lock is kept in the watch list's file, so locking and unlocking mark the
// list not saved, by key or by command. The key's lock (no link) leaves the
// write to the lock round; the command's writes the value at once.
TEST_F(WatchRunTest, LockingMarksTheListNotSavedAndWritesOnlyWhenTold) {
  for (const bool now : {false, true}) {
    SCOPED_TRACE(now ? "written at once" : "for the lock round");
    Session fresh;
    Ram(kTimer)[0] = Ram(kTimer)[1] = 0;
    trace.Clear();
    const size_t i = WatchEntryFor(fresh, kTimer, WatchType::kU16);
    ASSERT_EQ(fresh.watch().size(), 1u);
    fresh.watch_unsaved() = false;  // as after a save
    ASSERT_TRUE(LockWatchEntry(fresh, i, 300, now ? &link : nullptr, &message));
    EXPECT_EQ(message, "locked $80100028 at 300");
    EXPECT_TRUE(fresh.watch()[i].locked);
    EXPECT_EQ(fresh.watch()[i].value, 300u);
    EXPECT_TRUE(fresh.WatchToSave()) << "quitting would lose the lock";
    EXPECT_EQ(Ram16(kTimer), now ? 300 : 0);
    EXPECT_EQ(Written().empty(), !now);
    EXPECT_TRUE(events.quiet());

    fresh.watch_unsaved() = false;
    ASSERT_TRUE(UnlockWatchEntry(fresh, i, &message));
    EXPECT_EQ(message, "unlocked $80100028");
    EXPECT_FALSE(fresh.watch()[i].locked);
    EXPECT_EQ(fresh.watch()[i].value, 300u) << "the value kept for the next lock";
    EXPECT_TRUE(fresh.WatchToSave());
  }
}

// `lock ADDR` finds the entry of that address and type, or adds one; an
// entry of the address with another type is another entry.
TEST_F(WatchRunTest, TheEntryForAnAddressIsFoundOrAdded) {
  const size_t u16 = WatchEntryFor(s, kTimer, WatchType::kU16);
  s.watch_unsaved() = false;
  EXPECT_EQ(WatchEntryFor(s, kTimer, WatchType::kU16), u16);
  EXPECT_FALSE(s.watch_unsaved()) << "found, nothing added";
  const size_t u8 = WatchEntryFor(s, kTimer, WatchType::kU8);
  EXPECT_NE(u8, u16);
  EXPECT_EQ(s.watch().size(), 2u);
  EXPECT_TRUE(s.watch_unsaved());
  EXPECT_FALSE(s.watch()[u8].locked);
}

// Unlocking what is not locked changes nothing and says so; by address,
// every entry there is unlocked and counted.
TEST_F(WatchRunTest, UnlockingWhatIsNotLockedChangesNothing) {
  const size_t a = WatchEntryFor(s, kTimer, WatchType::kU16);
  const size_t b = WatchEntryFor(s, kTimer, WatchType::kU8);
  s.watch_unsaved() = false;
  EXPECT_FALSE(UnlockWatchEntry(s, a, &message));
  EXPECT_EQ(message, "$80100028 is not locked");
  EXPECT_EQ(UnlockWatchAddress(s, kTimer), 0);
  EXPECT_FALSE(s.watch_unsaved());

  ASSERT_TRUE(LockWatchEntry(s, a, 1, nullptr, &message));
  ASSERT_TRUE(LockWatchEntry(s, b, 2, nullptr, &message));
  s.watch_unsaved() = false;
  EXPECT_EQ(UnlockWatchAddress(s, kTimer + 2), 0);
  EXPECT_FALSE(s.watch_unsaved());
  EXPECT_EQ(UnlockWatchAddress(s, kTimer), 2);
  EXPECT_EQ(s.watch().LockedCount(), 0);
  EXPECT_TRUE(s.watch_unsaved());
}

// One rule for the rate, typed in the dialog or given to `locks`.
TEST_F(WatchRunTest, TheLockRateIsACountFromOneTo1000) {
  struct Case {
    const char* text;
    bool taken;
    int rate;  // after it
    const char* said;
  };
  const Case cases[] = {
      {"50", true, 50, "locks written 50 times a second"},
      {"1", true, 1, "locks written once a second"},
      {"1000", true, 1000, "locks written 1000 times a second"},
      {"0050", true, 50, "locks written 50 times a second"},
      {"0", false, 20, "the rate '0' is not a number from 1 to 1000 (a second)"},
      {"1001", false, 20, "the rate '1001' is not a number from 1 to 1000 (a second)"},
      {"99999999999", false, 20, "the rate '99999999999' is not a number from 1 to 1000 (a second)"},
      {"", false, 20, "the rate '' is not a number from 1 to 1000 (a second)"},
      {"-5", false, 20, "the rate '-5' is not a number from 1 to 1000 (a second)"},
      {"2x", false, 20, "the rate '2x' is not a number from 1 to 1000 (a second)"},
      {" 5", false, 20, "the rate ' 5' is not a number from 1 to 1000 (a second)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session fresh;
    EXPECT_EQ(SetLockRate(fresh, c.text, &message), c.taken);
    EXPECT_EQ(message, c.said);
    EXPECT_EQ(fresh.locks().rate(), c.rate);
  }
}

// Codes taken in: the plain writes become locked entries, the rest goes
// whole into the cheat list, off; each list then differs from its file.
TEST_F(WatchRunTest, ImportedCodesBecomeLocksOrCheatsOff) {
  const CodeImport got = ParseCodes("Lives\n3010001E 0009\n\nLevel lives\nE010001F 0001\n3010001E 0007\n");
  ASSERT_EQ(got.entries.size(), 1u);
  ASSERT_EQ(got.cheats.size(), 1u);
  const std::vector<size_t> added = ImportCodes(s, got);
  ASSERT_EQ(s.watch().size(), 1u);
  EXPECT_TRUE(s.watch()[0].locked);
  EXPECT_EQ(s.watch()[0].value, 9u);
  EXPECT_TRUE(s.WatchToSave());
  ASSERT_EQ(added, std::vector<size_t>{0});
  EXPECT_EQ(s.cheats().cheat(0).name, "Level lives");
  EXPECT_EQ(s.cheats().OnCount(), 0);
  EXPECT_TRUE(s.CheatsToSave());
  // Nothing to lock: the watch list stays as saved.
  Session other;
  (void)ImportCodes(other, ParseCodes("Level lives\nE010001F 0001\n3010001E 0007\n"));
  EXPECT_FALSE(other.watch_unsaved());
  EXPECT_EQ(other.cheats().size(), 1u);
}

}  // namespace
}  // namespace memkite
