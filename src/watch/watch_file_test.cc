// SPDX-License-Identifier: MIT
#include "watch/watch_file.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using T = WatchType;

TEST(WatchFile, RoundTripsEveryKindOfEntry) {
  TempFolder dir;
  // The fields are address, type, name, locked, value and chain. The unlocked entries have the
  // value 0 because the file does not keep theirs, and any other number would not compare equal
  // after loading. Two names begin with mark characters to show that the written mark protects
  // them.
  const std::vector<WatchEntry> list = {
      {0x80100028, T::kU16, "timer", true, 300},
      {0x80100014, T::kU32, "score of player 1", false, 0},
      {0x8010001C, T::kS8, "-x step", true, 0xFE},
      {0x80000000, T::kS32, "=odd name", true, 0x80000000},
      {0x1F800000, T::kS16, "", false, 0},
      {0, T::kU16, "hp", true, 99, PointerChain{0x800A1234, {0x10, 0x4}}},
  };
  const std::string path = dir.File("deep/er/list.watch");  // folders made on save
  std::string error;
  ASSERT_TRUE(SaveWatchFile(path, list, &error)) << error;
  std::vector<WatchEntry> back;
  ASSERT_TRUE(LoadWatchFile(path, &back, &error)) << error;
  EXPECT_EQ(back, list);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, &text, &error));
  EXPECT_NE(text.find("\n80100028 u16 =300 timer\n"), std::string::npos) << text;
  // 0xFE is 254 - 256 = -2 as s8. The name "-x step" follows the mark, so its dash is not taken
  // for one.
  EXPECT_NE(text.find("\n8010001c s8 =-2 -x step\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n1f800000 s16 -\n"), std::string::npos) << text;
  // The chain stands where the address would be; the entry's own address, 0, is not written.
  EXPECT_NE(text.find("\n[800a1234]+10->[..]+4 u16 =99 hp\n"), std::string::npos) << text;
}

TEST(WatchFile, TakesAFileWrittenByHand) {
  // The lines differ in prefix ("$", "0x" or none), in the case of the type, in blanks or tabs,
  // and in whether a mark or a name is there at all.
  const char* text =
      "# my list\r\n"
      "\n"
      "  $80100028   u16  =$12c   time left  \r\n"
      "0x80100014 U32 score\n"
      "8010001e u8\n"
      "8010001f\tu8\t=-0\tlevel";  // no line break at the end
  std::vector<WatchEntry> got;
  std::string error;
  ASSERT_TRUE(ParseWatchFile(text, &got, &error)) << error;
  // "$12c" is 256 + 44 = 300. The blanks and the CR after "time left" go, while the blank inside
  // it stays. "-0" is accepted for u8, since minus zero is still 0 and in range.
  EXPECT_EQ(got, (std::vector<WatchEntry>{
                     {0x80100028, T::kU16, "time left", true, 300},
                     {0x80100014, T::kU32, "score", false, 0},
                     {0x8010001E, T::kU8, "", false, 0},
                     {0x8010001F, T::kU8, "level", true, 0},
                 }));
}

TEST(WatchFile, ABadLineIsNamedAndTheListInMemoryStays) {
  // `error` holds just the beginning of the message expected. The second case shows that comments
  // and empty lines are counted, and the last has a good line between two bad ones, so one more
  // bad line is reported.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"80100028 u16\nzz u8\n", "line 2: \"zz\" is not a hex address"},
      {"# c\n\n80100028 u64 x\n", "line 3: \"u64\" is not a type"},
      {"80100028\n", "line 1: no type after the address"},
      {"80100028 u8 =256 x\n", "line 1: lock value: 256 is out of range for u8"},
      {"80100028 u8 =\n", "line 1: lock value: not a number"},
      {"[80100028]+4->+4 u8\n", "line 1: '[80100028]+4->+4' is not a pointer chain"},
      {"x\n80100028 u8\ny\n", "line 1: \"x\" is not a hex address (and 1 more bad lines)"},
  };
  for (const Case& c : cases) {
    // The list starts with an entry so that a failed parse that cleared or extended it would show.
    std::vector<WatchEntry> list = {{0x80100000, T::kU8, "kept", true, 1}};
    const std::vector<WatchEntry> before = list;
    std::string error;
    EXPECT_FALSE(ParseWatchFile(c.text, &list, &error)) << c.text;
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free, such as the list of types or the range.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(list, before);
  }
}

TEST(WatchFile, MissingFileAndFailedSaveKeepEverything) {
  TempFolder dir;
  std::vector<WatchEntry> list = {{0x80100000, T::kU8, "kept", true, 1}};
  std::string error;
  EXPECT_FALSE(LoadWatchFile(dir.File("none.watch"), &list, &error));
  EXPECT_NE(error.find("none.watch"), std::string::npos) << error;
  EXPECT_EQ(list.size(), 1u);

  const std::string path = dir.File("list.watch");
  // list.watch is a plain file, and the next two calls use it as if it were a folder. The load
  // therefore cannot open its path, and the save stops at making the folder, before anything is
  // written.
  WriteTestFile(path, "80100000 u8 old\n");
  EXPECT_FALSE(LoadWatchFile(path + "/x", &list, &error));
  // A save into a folder that cannot be made fails and leaves the old file.
  EXPECT_FALSE(SaveWatchFile(path + "/sub/x.watch", list, &error));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, &text, &error));
  EXPECT_EQ(text, "80100000 u8 old\n");
  ASSERT_TRUE(SaveWatchFile(path, list, &error)) << error;
  // Names covers the whole folder, so this also shows that the failed load did not create
  // none.watch.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"list.watch"}) << "no temporary left";
}

TEST(WatchFile, DefaultPathFollowsTheDataFolderAndTheLink) {
  // An empty or relative `xdg` falls back to `home`, and a null or empty link gives "card". Of a
  // "sim:" path only the last part counts, with its blank made '_', while plain "sim" lacks the
  // colon and is used as it is. ".." becomes "link".
  struct Case {
    const char* xdg;
    const char* home;
    const char* link;
    const char* path;
  } cases[] = {
      {"/data", "/home/u", "sim", "/data/memkite/sim.watch"},
      {nullptr, "/home/u", nullptr, "/home/u/.local/share/memkite/card.watch"},
      {"", "/home/u", "", "/home/u/.local/share/memkite/card.watch"},
      {"relative", "/home/u", "sim", "/home/u/.local/share/memkite/sim.watch"},
      {"/d", nullptr, "sim:/tmp/dumps/game ram.bin", "/d/memkite/game_ram.bin.watch"},
      {"/d", nullptr, "gdb:localhost:3333", "/d/memkite/gdb_localhost_3333.watch"},
      {"/d", nullptr, "sim:..", "/d/memkite/link.watch"},
      {nullptr, nullptr, "sim", ""},
  };
  for (const Case& c : cases) {
    // A null `const char*` must not be streamed, so the null link is printed as text.
    EXPECT_EQ(DefaultWatchPath(c.xdg, c.home, c.link), c.path) << (c.link ? c.link : "(null)");
  }
}

}  // namespace
}  // namespace memkite
