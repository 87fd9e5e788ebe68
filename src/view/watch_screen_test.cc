// SPDX-License-Identifier: MIT
#include "view/watch_screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "view/message_area.h"
#include "testing/screen_link_rig.h"
#include "platform/atomic_file.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;
using T = WatchType;

// Plays a scripted string of keys into the watch list screen over a simulated console, then checks
// what was left on the screen, in the console's RAM, in the session and among the bytes sent. The
// session `s` lives for the whole test, so a second RunKeys starts with the list, selection and
// file names the first one left.
struct WatchScreenTest : ::testing::Test, ScreenLinkRig {
  // Runs the screen on the keys; returns what it returned.
  std::optional<uint32_t> RunKeys(const std::string& keys) {
    // The whole script is queued before the screen runs, so it must end in a key that closes the
    // screen. One that runs dry throws KeysExhausted.
    keyboard.Feed(keys);
    return RunWatchScreen(link, screen, keyboard, s, nullptr);
  }
  // Text starts at column 3, so offset 0 of a compared string is column 3, not column 1.
  std::string Row(int y) const { return screen.Text(3, y, 76); }
  // The message as shown: whole in its box over rows 18-20, or in the
  // message area of row 2.
  std::string Said() const {
    // 0xC4 is the horizontal line character: found at row 18, it is the top edge of the message
    // box, and the text is then on row 19.
    return screen.at(3, 18).ch == 0xC4 ? screen.Text(3, 19, 76) : screen.Text(kMessageCol, kMessageRow, kMessageCells);
  }
  WatchSession s;
  TempFolder dir;
};

TEST_F(WatchScreenTest, ShowsEntriesWithTheirValuesNow) {
  // RAM offsets are the address less $80000000. The low byte comes first, so 2c 01 reads as $012c,
  // 300.
  std::memcpy(sim.console.ram() + 0x100028, "\x2c\x01", 2);
  sim.console.ram()[0x10001C] = 0xFE;
  s.list.Add({0x80100028, T::kU16, "timer", true, 300});
  s.list.Add({0x8010001C, T::kS8, "x step", false, 0});
  EXPECT_EQ(RunKeys("\x1b"), std::nullopt);
  EXPECT_EQ(Row(4).substr(0, 40), "Watch list: 2 entries, 1 locked, locks 2");
  EXPECT_EQ(Row(6).substr(0, 50), " $80100028 u16           300  $012c      LOCK  tim");
  EXPECT_EQ(Row(7).substr(0, 53), " $8010001c s8             -2  $fe              x step");
  EXPECT_EQ(screen.at(5, 6).bg, kLightGrey) << "the selected row";
  EXPECT_EQ(screen.at(5, 7).bg, kBlue);
  // One read command of exactly each value's bytes, then the resume.
  const Bytes w = Written();
  EXPECT_EQ(CommandCodes(w), (Bytes{kCmdRead, kCmdRead, kCmdResume}));
  // 31 + 30 + 6 = 67 bytes in all. Reading more than a value's own width would change the sum.
  EXPECT_EQ(w.size(), size_t{(29 + 2) + (29 + 1) + 6});
}

// A terminal taller than 25 rows: the list goes on in a box below the
// screen, and the screen's own rows are as at 80x25.
TEST_F(WatchScreenTest, ATallTerminalShowsMoreEntriesBelowTheScreen) {
  // Entry i is at $80100000 + 2i, so the address on a row tells which entry it shows: $8010001a is
  // entry 13.
  for (uint32_t i = 0; i < 30; ++i) s.list.Add({0x80100000 + 2 * i, T::kU16, "e" + std::to_string(i), false, 0});
  EXPECT_EQ(WatchVisibleRows(25), 14);
  // The box's two edges take rows 26 and 27, leaving no row for an entry. At 28 rows one fits
  // between them, and at 40 rows 27 to 39 hold 13 more, 14 + 13 = 27.
  EXPECT_EQ(WatchVisibleRows(27), 14);
  EXPECT_EQ(WatchVisibleRows(28), 15);
  EXPECT_EQ(WatchVisibleRows(40), 27);
  screen.Resize(80, 40);
  // Down is two bytes, the first of them zero. The length is given because a plain C string would
  // end at that zero.
  const std::string down("\0\x50", 2);
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += down;
  RunKeys(keys + "\x1b");
  EXPECT_EQ(s.selected, 20u);
  EXPECT_EQ(s.top, 0u) << "entry 20 is in view without a scroll";
  EXPECT_EQ(Row(6).substr(0, 10), " $80100000");
  EXPECT_EQ(Row(19).substr(0, 10), " $8010001a");
  EXPECT_EQ(screen.Text(1, 26, 2), "\xDA\xC4");
  EXPECT_EQ(screen.Text(80, 40, 1), "\xD9");
  EXPECT_EQ(Row(27).substr(0, 10), " $8010001c") << "entry 14, the first below";
  EXPECT_EQ(Row(33).substr(0, 10), " $80100028");
  EXPECT_EQ(screen.at(5, 33).bg, kLightGrey) << "entry 20 chosen";
  EXPECT_EQ(Row(39).substr(0, 10), " $80100034") << "entry 26 on the last row inside the box";
  EXPECT_FALSE(s.below_in_use) << "given back when the list closes";
  // PgDn moves by all the rows shown.
  RunKeys(std::string("\0\x51", 2) + "\x1b");
  EXPECT_EQ(s.selected, 29u);
}

// An entry with a pointer chain shows where the chain leads now; with the
// chain broken, "lost" and no value.
TEST_F(WatchScreenTest, AChainEntryShowsWhereItLeadsOrThatItIsLost) {
  // The pointer at $80010000 holds $80150000, and adding the offset 4 gives $80150004, where $0063
  // is 99. The entry's own address stays 0 and is not what the row shows.
  const uint32_t block = 0x80150000;
  std::memcpy(sim.console.ram() + 0x10000, &block, 4);
  std::memcpy(sim.console.ram() + 0x150004, "\x63\x00", 2);
  s.list.Add({0, T::kU16, "hp", false, 0, PointerChain{0x80010000, {0x4}}});
  EXPECT_EQ(RunKeys("\x1b"), std::nullopt);
  EXPECT_EQ(Row(6).substr(0, 62), " $80150004 u16            99  $0063            [80010000]+4 hp");
  std::memset(sim.console.ram() + 0x10000, 0, 4);
  EXPECT_EQ(RunKeys("\x1b"), std::nullopt);
  EXPECT_EQ(Row(6).substr(0, 62), " lost      u16   outside RAM                   [80010000]+4 hp");
}

TEST_F(WatchScreenTest, TheHelpLinesShowEveryKeyOfTheTable) {
  RunKeys("\x1b");
  const std::string help = Row(21) + Row(22) + Row(23);
  for (const WatchKey& k : WatchScreenKeys()) {
    // The comparison relies on the six moves coming first in WatchAction, up to kEnd. An action
    // put before kEnd would drop out of this check.
    if (k.action <= WatchAction::kEnd || k.code == key::kDel) continue;  // shown as "move" / with x
    EXPECT_NE(help.find(std::string(k.label) + " " + k.help), std::string::npos) << k.label;
  }
}

// g lists the code that uses the selected entry's address (a chain's: where
// it leads now) as the hunt list's g does, with the session's names,
// patches and gp: Enter there opens the code, whose n patches into the
// session's list. A chain that leads nowhere and an empty list say so.
TEST_F(WatchScreenTest, GListsTheCodeThatUsesTheEntrysAddress) {
  const uint32_t lui = 0x3c018010, sw = 0xac220020;  // lui at,0x8010; sw v0,32(at): $80100020
  const uint32_t block = 0x80100000;
  const struct {
    const char* what;
    std::vector<WatchEntry> list;
    uint32_t holder_word;  // at $80150000, for the chain
    bool patched;          // the reference was listed and patched from there
    const char* said;
  } cases[] = {
      {"an address", {{0x80100020, T::kU16, "lives", false, 0}}, 0, true, ""},
      {"a chain", {{0, T::kU16, "hp", false, 0, PointerChain{0x80150000, {0x20}}}}, block, true, ""},
      {"a chain that leads nowhere", {{0, T::kU16, "hp", false, 0, PointerChain{0x80150000, {0x20}}}}, 0, false,
       "the chain leads outside RAM now"},
      {"no entry", {}, 0, false, "no entry to look for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(sim.console.ram(), 0, 0x200000);
    std::memcpy(sim.console.ram() + 0x10000, &lui, 4);
    std::memcpy(sim.console.ram() + 0x10004, &sw, 4);
    std::memcpy(sim.console.ram() + 0x150000, &c.holder_word, 4);
    WatchSession w;
    for (const WatchEntry& e : c.list) w.list.Add(e);
    // After the read: Enter on the reference, n patches a nop there, ESC
    // from the code, from the references, from the list.
    keyboard.Feed(c.patched ? "g" : "g\x1b");
    if (c.patched) keyboard.FeedAt(clock.NowMicros() + 3600000000ull, "\rn\x1b\x1b\x1b");
    EXPECT_EQ(RunWatchScreen(link, screen, keyboard, w, nullptr), std::nullopt);
    EXPECT_EQ(keyboard.waiting(), 0u);
    const Patch* p = w.session.patches().Find(0x80010004);
    if (c.patched) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->original, sw);
      uint32_t now = 1;
      std::memcpy(&now, sim.console.ram() + 0x10004, 4);
      EXPECT_EQ(now, 0u);
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_NE(Said().find(c.said), std::string::npos) << Said();
    }
  }
}

TEST_F(WatchScreenTest, AddRetypeRenameLockDeleteAndEnter) {
  std::memcpy(sim.console.ram() + 0x100014, "\x50\x00\x00\x00", 4);
  const std::string down("\0\x50", 2);
  // The new entry starts as u16 and two presses of t bring it to u32. Then n names it, and l locks
  // it at the value in RAM now, $50 or 80.
  EXPECT_EQ(RunKeys("a80100014\rttnscore\rl" "a$8010001e\r" "a80100014\r" + down + "x" "\r"),
            std::optional<uint32_t>(0x80100014))
      << "adding a listed address selects it; Down, x deletes the next, Enter shows the first";
  ASSERT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.list[0], (WatchEntry{0x80100014, T::kU32, "score", true, 80}));
  EXPECT_TRUE(s.unsaved);
  EXPECT_EQ(Said().substr(0, 20), "deleted $8010001e   ");
}

TEST_F(WatchScreenTest, AValueEditIsOneWriteOfItsBytesAndABadValueKeepsTheDialog) {
  // The fill makes a stray write visible: a byte other than the two of the value must still be
  // $EE.
  std::memset(sim.console.ram() + 0x100000, 0xEE, 0x40);
  s.list.Add({0x80100029, T::kS16, "", false, 0});
  trace.Clear();
  // Clear the field, a value out of range (stays open), then -2 in hex.
  std::string clear(8, '\b');
  // 40000 is above the s16 limit of 32767, so Enter leaves the dialog open and the next backspaces
  // clear the same field. $fffe is taken as the bits of -2.
  RunKeys("e" + clear + "40000\r" + clear + "$fffe\r\x1b");
  const Bytes codes = CommandCodes(Written());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdWrite), 1);
  for (int k = 0; k < 0x40; ++k) {
    // The value goes low byte first: $FE at the odd address $29, $FF at $2A.
    const uint8_t want = k == 0x29 ? 0xFE : k == 0x2A ? 0xFF : 0xEE;
    ASSERT_EQ(sim.console.ram()[0x100000 + k], want) << k;
  }
  EXPECT_EQ(Said().substr(0, 24), "wrote -2 to $80100029   ");
}

TEST_F(WatchScreenTest, SaveAndLoadKeepTheListOnABadFile) {
  s.file = dir.File("list.watch");
  s.list.Add({0x80100028, T::kU16, "timer", true, 300});
  RunKeys("s\x1b");
  EXPECT_FALSE(s.unsaved);
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(s.file, &text, &error));
  EXPECT_NE(text.find("80100028 u16 =300 timer"), std::string::npos);

  WriteTestFile(s.file, "80100000 u8\n80100001 u9 bad\n");
  RunKeys("o\x1b");
  ASSERT_EQ(s.list.size(), 1u) << "the list in memory stays";
  EXPECT_NE(Said().find("line 2: \"u9\" is not a type"), std::string::npos) << Said();
  const std::string file = s.file;
  s.file = dir.path();
  // Each "/." names the same folder again, making the path 80 characters longer. The message must
  // then give the file's name alone to leave room for the reason.
  for (int i = 0; i < 40; ++i) s.file += "/.";  // the same file, as deep down as any
  s.file += "/list.watch";
  RunKeys("o\x1b");
  EXPECT_EQ(Said().substr(0, 37), "list.watch line 2: \"u9\" is not a type") << Said();
  EXPECT_EQ(screen.at(2, 18).ch, ' ') << "the box's sides go when the list closes";
  EXPECT_EQ(screen.at(79, 20).ch, ' ');
  s.file = file;

  // A good file over a list with changes not saved: asked first.
  WriteTestFile(s.file, "80100000 u8\n80100001 u8\n");
  s.unsaved = true;
  // With no key left to answer it, the question is still on the screen when the exception leaves
  // RunKeys, so its text can be read.
  EXPECT_THROW(RunKeys("o"), KeysExhausted);
  EXPECT_NE(screen.RowText(11).find("Replace the list (1 entry, not saved) with the file's 2?"), std::string::npos)
      << screen.RowText(11);
  // The first ESC answers the question, the second closes the list.
  RunKeys("o\x1b\x1b");
  ASSERT_EQ(s.list.size(), 1u) << "ESC at the question keeps the list";
  EXPECT_EQ(Said().substr(0, 34), "nothing loaded: the list is kept  ");
  RunKeys("o\r\x1b");
  EXPECT_EQ(s.list.size(), 2u);
  EXPECT_FALSE(s.unsaved);
  RunKeys("o\x1b");
  EXPECT_EQ(Said().substr(0, 8), "loaded 2") << "a saved list is replaced without asking";
}

TEST_F(WatchScreenTest, ImportedCodesBecomeLocksAndExportRefusesWithTheReason) {
  const std::string codes = dir.File("codes.txt");
  // A cheat of plain writes becomes locks; one with a condition or a
  // repeater is never split into locks: it goes whole into the cheat list,
  // off, and is named.
  WriteTestFile(codes, "Lives\n3010001E 0009\n\nLevel lives\nE010001F 0001\n3010001E 0007\n\n"
                       "E0100000 0001\n50000A02 0000\n30100000 0001\n");
  std::string clear(40, '\b');
  try {
    RunKeys("i" + clear + codes + "\r\x1b");
  } catch (const KeysExhausted&) {
    FAIL() << screen.RowText(11) << "\n" << screen.RowText(12);
  }
  ASSERT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.list[0], (WatchEntry{0x8010001E, T::kU8, "Lives", true, 9}));
  EXPECT_EQ(Said().substr(0, 73), "imported 1 code as locks; as cheats, off: Level lives, codes at line 8   ")
      << Said();
  ASSERT_EQ(s.session.cheats().size(), 2u);
  EXPECT_EQ(s.session.cheats().cheat(0).name, "Level lives");
  EXPECT_EQ(s.session.cheats().OnCount(), 0) << "off until the cheat screen turns them on";
  EXPECT_TRUE(s.session.CheatsToSave());

  s.list.Add({0x1F800000, T::kU16, "", true, 1});
  const std::string out = dir.File("out.txt");
  RunKeys("k" + std::string(60, '\b') + out + "\r\x1b");
  EXPECT_NE(Said().find("no codes written: entry 2 ($1f800000)"), std::string::npos) << Said();
  EXPECT_EQ(dir.Names().size(), 1u) << "no file";
  s.list.Remove(1);
  RunKeys("k" + std::string(60, '\b') + out + "\r\x1b");
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(out, &text, &error));
  EXPECT_EQ(text, "Lives\n3010001E 0009\n");

  std::string many = "Timer\n80100028 012C\n";
  for (int i = 0; i < 40; ++i) many += "\nC" + std::to_string(i) + "\nD0100000 0001\n30100000 0001\n";
  WriteTestFile(codes, many);
  RunKeys("i" + clear + codes + "\r\x1b");
  EXPECT_EQ(Said(), "imported 1 code as locks; as cheats, off: C0, C1, C2, C3, C4, C5 and 34 more")
      << "the count of the rest when the row is full";
}

// Codes written over a file that is there: only after a yes.
TEST_F(WatchScreenTest, ExportOverAFileAsksBeforeReplacingIt) {
  const std::string out = dir.File("mine.txt");
  WriteTestFile(out, "keep me\n");
  s.list.Add({0x8010001E, T::kU8, "Lives", true, 9});
  // The Enter after the path closes the name field, and n then answers the question about
  // replacing. In the later run a second Enter is the yes.
  RunKeys("k" + std::string(60, '\b') + out + "\rn\x1b");
  EXPECT_EQ(Said().substr(0, 34), "no codes written: mine.txt is kept") << Said();
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(out, &text, &error));
  EXPECT_EQ(text, "keep me\n");
  RunKeys("k" + std::string(60, '\b') + out + "\r\r\x1b");
  ASSERT_TRUE(ReadWholeFile(out, &text, &error));
  EXPECT_EQ(text, "Lives\n3010001E 0009\n");
}

TEST(WatchModel, SelectionStaysInViewAndInTheList) {
  WatchSession s;
  MoveWatchSelection(s, 1);
  EXPECT_EQ(s.selected, 0u) << "an empty list has nothing to move";
  for (int i = 0; i < 40; ++i) s.list.Add({0x80000000u + 4u * i, WatchType::kU32, "", false, 0});
  // From entry 0 this reaches entry 14, one past the 14 rows showing 0 to 13, so the list scrolls
  // by just one.
  MoveWatchSelection(s, kWatchRows);
  EXPECT_EQ(s.selected, static_cast<size_t>(kWatchRows));
  EXPECT_EQ(s.top, 1u);
  MoveWatchSelection(s, 1000);
  EXPECT_EQ(s.selected, 39u);
  // The last page is kept full: top 26 shows entries 26 to 39.
  EXPECT_EQ(s.top, 40u - kWatchRows);
  MoveWatchSelection(s, -1000);
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.top, 0u);
  s.selected = 39;
  s.list.Remove(39);
  // Removing an entry does not move the selection, which here still says 39 in a list whose last
  // index is now 38. KeepSelectionInView must follow a removal to bring it back inside.
  KeepSelectionInView(s);
  EXPECT_EQ(s.selected, 38u);
}

}  // namespace
}  // namespace memkite
