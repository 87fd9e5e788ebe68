// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "testing/sim_link_rig.h"
#include "testing/temp_folder.h"
#include "watch/watch_file.h"

namespace memkite {
namespace {

constexpr uint32_t kTimer = 0x80100028;

struct SessionTest : ::testing::Test, SimLinkRig {
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  Session s;
  TempFolder dir;
};

// The round: the locks alone, or a cheat round that writes the locks too;
// WriteDueLocks only when one is wanted and due on the locks' clock.
TEST_F(SessionTest, TheRoundWritesTheLocksAndTheCheatsThatAreOnWhenDue) {
  EXPECT_FALSE(s.LocksWanted());
  EXPECT_FALSE(s.WriteDueLocks(link, 0)) << "nothing to write";
  s.watch().Lock(kTimer, WatchType::kU16, 300);
  ASSERT_TRUE(s.LocksWanted());
  EXPECT_TRUE(s.WriteDueLocks(link, 1'000'000));
  EXPECT_EQ(Ram16(kTimer), 300);
  Ram(kTimer)[0] = Ram(kTimer)[1] = 0;
  EXPECT_FALSE(s.WriteDueLocks(link, 1'000'001)) << "not due again within the period";
  EXPECT_EQ(Ram16(kTimer), 0);
  // A cheat on: its round writes the lock as well as its own line.
  CheatFileRead r;
  std::vector<std::string> left;
  std::string error;
  Write(dir.File("on.cht"), "cheats = 1\n\ncheat0_desc = \"Score\"\ncheat0_code = \"80100030 0063\"\ncheat0_enable = true\n");
  ASSERT_TRUE(s.LoadCheatList(link, dir.File("on.cht"), &r, &left, &error)) << error;
  ASSERT_TRUE(s.cheats().Running());
  EXPECT_EQ(Ram16(0x80100030), 0x63) << "a cheat on in the list runs a round at once";
  Ram(kTimer)[0] = Ram(kTimer)[1] = 0;
  Ram(0x80100030)[0] = 0;
  s.LockRound(link);
  EXPECT_EQ(Ram16(kTimer), 300);
  EXPECT_EQ(Ram16(0x80100030), 0x63);
  EXPECT_EQ(s.CheatsOn(), 1u);
}

// Loading a cheat list: the old list's cheats switched off, the format kept
// for saves, the list saved; a bad file keeps the list.
TEST_F(SessionTest, ACheatListLoadsInPlaceOfTheOldOneOrLeavesItKept) {
  Ram(0x80100040)[0] = 0x11;
  Cheat old;
  old.name = "old";
  CodeLine line;
  std::string error;
  ASSERT_TRUE(ParseCodeLine("30100040 0077", &line, &error)) << error;
  old.lines.push_back(line);
  const size_t i = s.cheats().Add(old);
  ASSERT_TRUE(s.cheats().SwitchOn(i, std::nullopt, &error)) << error;
  s.LockRound(link);
  ASSERT_EQ(Ram(0x80100040)[0], 0x77);
  CheatFileRead r;
  std::vector<std::string> left;
  EXPECT_FALSE(s.LoadCheatList(link, dir.File("none.cht"), &r, &left, &error));
  EXPECT_EQ(s.cheats().size(), 1u) << error;
  EXPECT_FALSE(s.CheatsNotSaved().empty());
  Write(dir.File("new.txt"), "Infinite Health\n80100028 012C\n");
  ASSERT_TRUE(s.LoadCheatList(link, dir.File("new.txt"), &r, &left, &error)) << error;
  Ram(0x80100040)[0] = 0x11;
  s.LockRound(link);
  EXPECT_EQ(Ram(0x80100040)[0], 0x11) << "the old cheat is off";
  ASSERT_EQ(s.cheats().size(), 1u);
  EXPECT_EQ(s.cheats().cheats()[0].name, "Infinite Health");
  EXPECT_EQ(s.cheat_format(), CheatFormat::kPlain);
  EXPECT_TRUE(s.CheatsNotSaved().empty()) << "the list loaded is the one saved";
  EXPECT_FALSE(s.cheats().Running());
}

TEST_F(SessionTest, AddWatchesSkipsTheEntriesOnTheListAndMarksItUnsaved) {
  const WatchEntry a{kTimer, WatchType::kU16, "timer", false, 0}, b{0x80100030, WatchType::kU8, "", false, 0};
  s.watch().Add(a);
  EXPECT_EQ(s.AddWatches({a}), 0u);
  EXPECT_FALSE(s.watch_unsaved());
  EXPECT_EQ(s.AddWatches({a, b}), 1u);
  EXPECT_TRUE(s.watch_unsaved());
  EXPECT_EQ(s.watch().size(), 2u);
}

// A new scan finds the chains; a kept one narrows them to those that still
// lead to the target.
TEST_F(SessionTest, PointerScansAreNewOrKept) {
  std::vector<uchar> ram(0x200000, 0);
  auto put = [&ram](uint32_t at, uint32_t word) { std::memcpy(ram.data() + (at - kRamStart), &word, 4); };
  put(0x80001000, 0x80100000);  // points $28 before the timer
  put(0x80002000, 0x80100020);  // points 8 before it
  ImageSource image(kRamStart, ram);
  bool truncated = true;
  s.ScanPointers(image, kTimer, false, {}, &truncated);
  EXPECT_TRUE(s.chains_found());
  EXPECT_FALSE(truncated);
  ASSERT_EQ(s.chains().size(), 2u);
  // The game moves the block one of them points to.
  put(0x80002000, 0x80100100);
  ImageSource moved(kRamStart, ram);
  s.ScanPointers(moved, kTimer, true, {}, &truncated);
  ASSERT_EQ(s.chains().size(), 1u);
  EXPECT_EQ(s.chains()[0], (PointerChain{0x80001000, {0x28}}));
}

// A hunt session: a typed name as it stands, the program's own name in the
// data folder; the link it was made on,
// the hunt and its watch entries back.
TEST_F(SessionTest, AHuntSessionComesBackWithItsLinkAndWatchEntries) {
  s.data_folder() = dir.path();
  s.link_name() = "sim";
  EXPECT_EQ(s.SessionFile("h.session"), "h.session") << "a typed name is the current folder's";
  EXPECT_EQ(s.OwnFile("h.session"), dir.File("h.session")) << "the program's own in the data folder";
  s.data_folder() = "";
  EXPECT_EQ(s.OwnFile("h.session"), "h.session");
  s.data_folder() = dir.path();
  Ram(kTimer)[0] = 42;
  ASSERT_EQ(s.hunt().First(link, HuntType::kU8, {HuntOp::kEqual, 42}, nullptr), ReadOutcome::kFinished);
  const uint64_t count = s.hunt().count();
  ASSERT_GE(count, 1u);
  const std::vector<WatchEntry> kept{{kTimer, WatchType::kU8, "x", false, 0}};
  std::string error;
  ASSERT_TRUE(s.SaveHuntSession(s.hunt(), s.OwnFile("h.session"), 8, kept, &error)) << error;
  std::string made_on;
  ASSERT_TRUE(s.HuntSessionLink(s.OwnFile("h.session"), &made_on, &error)) << error;
  EXPECT_EQ(made_on, "sim");
  EXPECT_TRUE(s.SameLink(made_on));
  s.link_name() = "card";
  EXPECT_FALSE(s.SameLink(made_on));
  Hunt loaded;
  std::vector<WatchEntry> watches;
  ASSERT_TRUE(s.LoadHuntSession(s.OwnFile("h.session"), &loaded, &watches, &error)) << error;
  EXPECT_EQ(loaded.count(), count);
  EXPECT_EQ(watches, kept);
  EXPECT_FALSE(s.LoadHuntSession(dir.File("nothing"), &loaded, &watches, &error));
  EXPECT_EQ(loaded.count(), count) << "a failed load leaves the hunt";
}

// The patch list goes with a hunt session; loading one adds the patches at
// addresses this run has not patched, and keeps this run's own.
TEST_F(SessionTest, AHuntSessionKeepsThePatchesAndALoadAddsOnlyTheNewOnes) {
  std::string error;
  ASSERT_TRUE(s.patches().ParseText("80010000 24020001 00000000 on\n"
                                    "80010a04 0c004000 24020000 off\n",
                                    &error))
      << error;
  ASSERT_TRUE(s.SaveHuntSession(s.hunt(), dir.File("p.session"), 8, {}, &error)) << error;
  const struct {
    const char* list_before;
    size_t added;
    const char* list_after;
  } cases[] = {
      {"", 2, "80010000 24020001 00000000 on\n80010a04 0c004000 24020000 off\n"},
      // This run's own patch at 80010000 says what the console holds now.
      {"80010000 11111111 22222222 off\n", 1,
       "80010000 11111111 22222222 off\n80010a04 0c004000 24020000 off\n"},
      {"80010000 24020001 00000000 on\n80010a04 0c004000 24020000 off\n", 0,
       "80010000 24020001 00000000 on\n80010a04 0c004000 24020000 off\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list_before);
    ASSERT_TRUE(s.patches().ParseText(c.list_before, &error)) << error;
    Hunt loaded;
    std::vector<WatchEntry> watches;
    size_t added = 99;
    ASSERT_TRUE(s.LoadHuntSession(dir.File("p.session"), &loaded, &watches, &error, &added)) << error;
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(s.patches().Text(), "# memkite patches: ADDR ORIGINAL NEW on|off\n" + std::string(c.list_after));
  }
  // A failed load adds nothing.
  ASSERT_TRUE(s.patches().ParseText("", &error));
  Hunt loaded;
  std::vector<WatchEntry> watches;
  EXPECT_FALSE(s.LoadHuntSession(dir.File("nothing"), &loaded, &watches, &error));
  EXPECT_TRUE(s.patches().empty());
}

// The patches that are on stay in the console's RAM when the program quits:
// the question names them, a few by address and the rest counted; those
// switched off are not named.
TEST_F(SessionTest, QuittingNamesThePatchesThatAreOn) {
  const struct {
    const char* list;
    const char* said;  // "" for nothing
  } cases[] = {
      {"", ""},
      {"80010000 24020001 00000000 off\n", ""},
      {"80010000 24020001 00000000 on\n", "1 patch on, left in RAM: 80010000"},
      {"80010000 24020001 00000000 on\n80010a04 0c004000 24020000 off\n80010a08 0 0 on\n",
       "2 patches on, left in RAM: 80010000 80010a08"},
      {"80010000 0 0 on\n80010004 0 0 on\n80010008 0 0 on\n8001000c 0 0 on\n80010010 0 0 on\n",
       "5 patches on, left in RAM: 80010000 80010004 80010008 +2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    ASSERT_TRUE(s.patches().ParseText(c.list, &error)) << error;
    const std::vector<std::string> lost = s.WhatQuitLoses(0);
    if (*c.said == '\0') {
      EXPECT_TRUE(lost.empty());
      continue;
    }
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], c.said);
    EXPECT_LE(lost[0].size() + 2, 60u) << "the line fits the question's box";
  }
  // After the cheats, as the last thing lost.
  s.watch().Lock(0x80100030, WatchType::kU8, 1);
  const std::vector<std::string> lost = s.WhatQuitLoses(1);
  ASSERT_EQ(lost.size(), 3u);
  EXPECT_EQ(lost[2], "5 patches on, left in RAM: 80010000 80010004 80010008 +2");
}

// What quitting would lose, and saving all: each list to its own file; a
// list with no file keeps the program from quitting with a reason.
TEST_F(SessionTest, QuittingSaysWhatItLosesAndSaveAllSavesEachList) {
  EXPECT_TRUE(s.WhatQuitLoses(0).empty());
  s.watch().Add({kTimer, WatchType::kU16, "timer", false, 0});
  s.watch_unsaved() = true;
  s.watch().Lock(0x80100030, WatchType::kU8, 1);
  Cheat c;
  c.name = "c";
  s.cheats().Add(c);
  const std::vector<std::string> lost = s.WhatQuitLoses(2);
  ASSERT_EQ(lost.size(), 4u);
  EXPECT_EQ(lost[0], "2 watch entries not saved");
  EXPECT_EQ(lost[1], "1 cheat change not saved: c added");
  EXPECT_EQ(lost[2], "1 lock running: its value is no longer held");
  EXPECT_EQ(lost[3], "2 cheats on: they stop");
  std::string error;
  EXPECT_FALSE(s.SaveAll(&error));
  EXPECT_EQ(error, "no watch file: w, then f names one");
  s.watch_file() = dir.File("a.watch");
  EXPECT_FALSE(s.SaveAll(&error));
  EXPECT_EQ(error, "no cheat file: c, then s names one");
  EXPECT_FALSE(s.watch_unsaved()) << "the watch list was saved before";
  s.cheat_file() = dir.File("a.cheats");
  ASSERT_TRUE(s.SaveAll(&error)) << error;
  EXPECT_TRUE(s.CheatsNotSaved().empty());
  EXPECT_TRUE(s.WhatQuitLoses(0).size() == 1u) << "the lock alone";
  std::vector<WatchEntry> back;
  ASSERT_TRUE(LoadWatchFile(dir.File("a.watch"), &back, &error)) << error;
  EXPECT_EQ(back.size(), 2u);
  s.cheat_file() = dir.File("a.watch/a.cheats");
  c.name = "d";
  s.cheats().Add(c);
  EXPECT_FALSE(s.SaveAll(&error));
  EXPECT_FALSE(s.CheatsNotSaved().empty()) << "a list that could not be saved stays unsaved";
}

// The lists kept last time come back at the start; files that are not there
// are no error, one that cannot be read is said, naming it.
TEST_F(SessionTest, TheListsKeptLastTimeComeBackAtTheStart) {
  s.watch_file() = dir.File("sim.watch");
  s.cheat_file() = dir.File("sim.cheats");
  std::vector<std::string> problems;
  EXPECT_EQ(s.LoadListsAtStart(link, &problems), "");
  EXPECT_TRUE(problems.empty());
  std::string error;
  ASSERT_TRUE(SaveWatchFile(s.watch_file(), {{kTimer, WatchType::kU16, "timer", false, 0}}, &error)) << error;
  Write(s.cheat_file(), "Infinite Health\n80100028 012C\n\nMax Money\n80100014 FFFF\n");
  EXPECT_EQ(s.LoadListsAtStart(link, &problems), "1 watch, 2 cheats");
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.watch().size(), 1u);
  EXPECT_FALSE(s.WatchToSave());
  EXPECT_FALSE(s.CheatsToSave());
  Session next;
  next.watch_file() = dir.File("sim.cheats");  // not a watch file
  EXPECT_EQ(next.LoadListsAtStart(link, &problems), "");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("sim.cheats"), std::string::npos) << problems[0];
  EXPECT_TRUE(next.watch().empty());
}

}  // namespace
}  // namespace memkite
