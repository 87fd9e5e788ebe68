// SPDX-License-Identifier: MIT
#include "view/cheat_screen.h"

#include <gtest/gtest.h>

#include "platform/file_read.h"
#include "testing/tools_test_util.h"
#include "view/line_field.h"
#include "view/message_area.h"
#include "testing/screen_link_rig.h"

namespace memkite {
namespace {

const std::string kDown("\0\x50", 2);
const std::string kUpKey("\0\x48", 2);

struct CheatScreenTest : ::testing::Test, ScreenLinkRig {
  void RunKeys(const std::string& keys) {
    keyboard.Feed(keys);
    try {
      RunCheatScreen(link, screen, keyboard, s, nullptr);
    } catch (...) {
      ADD_FAILURE() << "the keys ran out: " << screen.Text(1, 10, 80) << "\n" << screen.Text(1, 11, 80) << "\n"
                    << Said();
    }
  }
  std::string Row(int y) const { return screen.Text(3, y, 76); }
  // The message as shown: whole in its box over rows 18-20, or in the
  // message area of row 2.
  std::string Said() const {
    return screen.at(3, 18).ch == 0xC4 ? screen.Text(3, 19, 76) : screen.Text(kMessageCol, kMessageRow, kMessageCells);
  }
  // The list from a sectioned file's text.
  void Load(const std::string& text) {
    const std::string path = dir.File("list.cheats");
    WriteTestFile(path, text);
    s.file = path;
    LoadCheats(link, s);
  }
  CheatSession s;
  TempFolder dir;
};

const char kList[] =
    "[Timer stops]\n"
    "80100028 012C\n"
    "[Lives]\n"
    "Option = Three:3\n"
    "Option = Nine:9\n"
    "3010001E 00??\n"
    "[Level]\n"
    "OptionRange = 1:20\n"
    "3010001F 00??\n"
    "[Moon jump]\n"
    "D4000000 0004\n"
    "80100030 0200\n";

// A terminal taller than 25 rows: the list goes on in a box below the
// screen.
TEST_F(CheatScreenTest, ATallTerminalShowsMoreCheatsBelowTheScreen) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += "[Cheat " + std::to_string(i) + "]\n80100028 012C\n";
  Load(many);
  ASSERT_EQ(s.engine.size(), 30u);
  screen.Resize(80, 40);
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += kDown;
  RunKeys(keys + "\x1b");
  EXPECT_EQ(s.visible, 14 + 13);
  EXPECT_EQ(s.top, 0u) << "the 21st is in view without a scroll";
  EXPECT_NE(Row(19).find("Cheat 13"), std::string::npos) << Row(19);
  EXPECT_EQ(screen.Text(1, 26, 2), "\xDA\xC4");
  EXPECT_NE(Row(27).find("Cheat 14"), std::string::npos) << Row(27);
  EXPECT_NE(Row(33).find("Cheat 20"), std::string::npos) << Row(33);
  EXPECT_EQ(screen.at(5, 33).bg, kLightGrey) << "the 21st chosen";
  EXPECT_NE(Row(39).find("Cheat 26"), std::string::npos) << Row(39);
}

TEST_F(CheatScreenTest, TheListShowsStateAndLabel) {
  Load(kList);
  RunKeys(" \x1b");  // the first one on
  EXPECT_EQ(Row(4).substr(0, 17), "Cheats: 4, 1 on  ");
  EXPECT_EQ(Row(6).substr(0, 40), " [x]  exact            1  Timer stops   ");
  EXPECT_EQ(Row(9).substr(0, 40), " [ ]  unsupported      2  Moon jump     ");
  EXPECT_EQ(Said().substr(0, 14), "Timer stops on");
  const std::string help = Row(21) + Row(22) + Row(23);
  for (const CheatKey& k : CheatScreenKeys()) {
    if (k.action <= CheatAction::kEnd || k.code == key::kDel) continue;
    EXPECT_NE(help.find(std::string(k.label) + " " + k.help), std::string::npos) << k.label;
  }
}

TEST_F(CheatScreenTest, OptionsFromTheMenuOrTyped) {
  Load(kList);
  // Lives: the menu, Down to Nine, Enter.
  RunKeys(kDown + " " + kDown + "\r\x1b");
  EXPECT_TRUE(s.engine.cheat(1).on);
  EXPECT_EQ(s.engine.cheat(1).chosen, 9u);
  EXPECT_EQ(Said().substr(0, 17), "Lives on with 9  ");
  s.engine.Round(link, nullptr);
  EXPECT_EQ(Ram(0x8010001E)[0], 9);
  // Off, then on with a typed value: the menu's last row.
  RunKeys("  " + kDown + "\r" + "\b1F\r\x1b");
  EXPECT_EQ(s.engine.cheat(1).chosen, 0x1Fu);
  // Level has a range and no named options: typed at once; a value outside
  // the range keeps the field open.
  RunKeys(kDown + " 30\r\b\b12\r\x1b");
  EXPECT_TRUE(s.engine.cheat(2).on);
  EXPECT_EQ(s.engine.cheat(2).chosen, 0x12u);
  // ESC in the menu leaves it off.
  RunKeys(kUpKey + " " + " \x1b\x1b");
  EXPECT_FALSE(s.engine.cheat(1).on);
  // Enter: its options and the one chosen.
  keyboard.Feed("\r");
  try {
    RunCheatScreen(link, screen, keyboard, s, nullptr);
  } catch (const KeysExhausted&) {
  }
  EXPECT_EQ(screen.Text(3, 7, 76).substr(0, 70),
            "  options: Three (3), Nine (9), or a hex value up to FFFF; chosen: 1F ");
}

// "Activation = Manual": Space applies the cheat at once and it stays off.
TEST_F(CheatScreenTest, AManualCheatIsAppliedOnceAtTheKey) {
  Load("[Time back to 300]\nActivation = Manual\n80100028 012C\n");
  Ram(0x80100028)[0] = 5;
  RunKeys(" \x1b");
  EXPECT_EQ(Ram16(0x80100028), 0x12C);
  EXPECT_FALSE(s.engine.cheat(0).on);
  EXPECT_EQ(Row(6).substr(0, 42), " [ ]  exact            1  Time back to 300");
  EXPECT_EQ(Said().substr(0, 31), "Time back to 300 applied once  ");
  EXPECT_TRUE(CheatsNotSaved(s).empty()) << "nothing of the list changed";
  // Its lines say so before it is switched on.
  try {
    keyboard.Feed("\r");
    RunCheatScreen(link, screen, keyboard, s, nullptr);
  } catch (const KeysExhausted&) {
  }
  EXPECT_EQ(Row(7).substr(0, 55), "  applied once when switched on (Activation = Manual)  ") << Row(6);
}

TEST_F(CheatScreenTest, AnUnsupportedCheatStaysOffWithTheReason) {
  Load(kList);
  RunKeys(kDown + kDown + kDown + " \x1b");
  EXPECT_FALSE(s.engine.cheat(3).on);
  EXPECT_EQ(Said().substr(0, 40), "cannot be on: line 11: D4 tests the cont");
}

TEST_F(CheatScreenTest, ANewCheatIsTypedLineByLineEachChecked) {
  // A name, a broken line (the field stays with the reason), the line put
  // right, a second line, an empty line to end.
  RunKeys("nHealth\r" "8010002 012C\r" "\b\b\b\b\b\b\b\b\b\b\b\b80100028 012C\r" "D0100000 0001\r" "\r" "\x1b");
  ASSERT_EQ(s.engine.size(), 1u);
  const Cheat& c = s.engine.cheat(0);
  EXPECT_EQ(c.name, "Health");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(FormatCodeLine(c.lines[0]), "80100028 012C");
  EXPECT_EQ(s.engine.label(0).support, Support::kTiming);
  // The check as the line is typed: the dialog's third line says what the
  // text is so far.
  try {
    keyboard.Feed("n" "Speed\r" "80200000 0001");
    RunCheatScreen(link, screen, keyboard, s, nullptr);
  } catch (const KeysExhausted&) {
  }
  EXPECT_NE(screen.Text(1, kDialogY + 3, 80).find("outside RAM"), std::string::npos)
      << screen.Text(1, kDialogY + 3, 80);
  try {
    keyboard.Feed("n" "Speed\r" "8010000");
    RunCheatScreen(link, screen, keyboard, s, nullptr);
  } catch (const KeysExhausted&) {
  }
  EXPECT_NE(screen.Text(1, kDialogY + 3, 80).find("8 hex digits"), std::string::npos)
      << screen.Text(1, kDialogY + 3, 80);
  EXPECT_FALSE(CheatsNotSaved(s).empty());
  // e edits it: the name kept, the first line kept, the second replaced.
  RunKeys("e\r\r" "\b\b\b\b\b\b\b\b\b\b\b\b\b30100000 0001\r" "\r\x1b");
  ASSERT_EQ(s.engine.cheat(0).lines.size(), 2u);
  EXPECT_EQ(FormatCodeLine(s.engine.cheat(0).lines[1]), "30100000 0001");
  // ESC in the middle changes nothing.
  RunKeys("e\r\x1b\x1b");
  EXPECT_EQ(s.engine.cheat(0).lines.size(), 2u);
}

// A line the program did not understand is not written back: the save says
// how many cheats lost theirs.
TEST_F(CheatScreenTest, ASaveSaysWhichLinesItCouldNotKeep) {
  const std::string from = dir.File("net.cheats");
  // Written back as it was read, the line not understood with it.
  const std::string sectioned = "[Good]\n80100028 012C\n\n[Odd]\n80100030 0001\nZZ000000 0000\n";
  WriteTestFile(from, sectioned);
  s.file = from;
  EXPECT_EQ(LoadCheats(link, s).substr(0, 20), "loaded 2 (sectioned)");
  const std::string kept = dir.File("kept.cheats");
  RunKeys("s" + std::string(s.file.size(), '\b') + kept + "\r\x1b");
  EXPECT_EQ(Said().substr(0, 11), "saved 2 to ");
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(kept, &text, &error)) << error;
  EXPECT_EQ(text, sectioned);
  // A list whose cheats are not one block each is written out in full,
  // without the line.
  WriteTestFile(from, "cheats = 2\ncheat0_desc = \"Good\"\ncheat1_desc = \"Odd\"\ncheat0_code = \"80100028+012C\"\n"
                      "cheat1_code = \"ZZ000000+0000\"\n");
  s.file = from;
  EXPECT_EQ(LoadCheats(link, s).substr(0, 20), "loaded 2 (key-value)");
  RunKeys("s" + std::string(s.file.size(), '\b') + kept + "\r\x1b");
  EXPECT_EQ(Said().substr(0, 55), "saved 2 (the lines not understood in 1 cheat left out) ");
}

TEST_F(CheatScreenTest, SaveAndLoadKeepTheFormat) {
  Load(kList);
  RunKeys(" \x1b");
  const std::string to = dir.File("saved.cheats");
  RunKeys("s" + std::string(s.file.size(), '\b') + to + "\r\x1b");
  EXPECT_EQ(Said().substr(0, 14), "saved 4 to " + to.substr(0, 3));
  EXPECT_TRUE(CheatsNotSaved(s).empty());
  CheatSession back;
  back.file = to;
  EXPECT_EQ(LoadCheats(link, back), "loaded 4 (sectioned)");
  EXPECT_TRUE(back.engine.cheat(0).on);
  EXPECT_EQ(back.engine.cheat(1).options.size(), 2u);
}

}  // namespace
}  // namespace memkite
