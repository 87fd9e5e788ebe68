// SPDX-License-Identifier: MIT
#include "view/code_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "testing/screen_link_rig.h"
#include "testing/temp_folder.h"
#include "view/below_box.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

struct CodeScreenTest : ::testing::Test, ScreenLinkRig {
  uint32_t RunKeys(const std::string& keys, uint32_t start = 0x80010000) {
    keyboard.Feed(keys);
    return RunCodeScreen(link, screen, keyboard, s, nullptr, start);
  }
  void Word(uint32_t adr, uint32_t v) { std::memcpy(Ram(adr), &v, 4); }
  std::string Row(int y) const { return screen.Text(3, y, 76); }
  Session run;
  CodeSession s{run};
};

void Program(CodeScreenTest& t) {
  t.Word(0x80010000, 0x8fa20010);  // lw v0,16(sp)
  t.Word(0x80010004, 0x00431021);  // addu v0,v0,v1: v0 not yet loaded
  t.Word(0x80010008, 0x0c004010);  // jal 0x80010040
  t.Word(0x8001000c, 0x00000000);  // nop: delay slot
  t.Word(0x80010040, 0x03e00008);  // jr ra
}

TEST_F(CodeScreenTest, ShowsTheWordsWithTheirMarksInOneRead) {
  Program(*this);
  EXPECT_EQ(RunKeys("\x1b"), 0x80010000u);
  EXPECT_EQ(Row(4).substr(0, 17), "Code at $80010000");
  EXPECT_EQ(Row(5).substr(0, 40), " 80010000 8fa20010  lw      v0,16(sp)   ");
  EXPECT_EQ(Row(6).substr(0, 81 - 3 - 4),
            " 80010004 00431021  addu    v0,v0,v1               ; load delay: v0 not ye");
  EXPECT_EQ(Row(8).substr(0, 60), " 8001000c 00000000  nop                            ; delay s");
  EXPECT_EQ(screen.at(5, 5).bg, kBlack) << "the cursor row, as the page view's cursor";
  EXPECT_EQ(screen.at(5, 6).bg, kBlue);
  EXPECT_EQ(screen.at(5, 6).fg, kYellow) << "a load-delay use";
  EXPECT_EQ(screen.at(5, 8).fg, kLightCyan) << "a delay slot";
  // One read command of the 16 words shown and the one before, then the resume.
  const Bytes w = Written();
  EXPECT_EQ(CommandCodes(w), (Bytes{0x01, 0x0D}));
  EXPECT_NE(std::string(w.begin(), w.end()).find(std::string("\x80\x00\xff\xfc\x00\x00\x00\x44", 8)), std::string::npos)
      << "from $8000fffc, 68 bytes";
}

TEST_F(CodeScreenTest, EnterFollowsAJumpAndBackspaceComesBack) {
  Program(*this);
  // Down twice to the jal, Enter, then back.
  EXPECT_EQ(RunKeys(std::string("\0\x50\0\x50\r", 5) + "\x1b"), 0x80010040u);
  EXPECT_EQ(s.back, std::vector<uint32_t>{0x80010008});
  EXPECT_NE(Row(5 + s.cursor).find("jr      ra"), std::string::npos) << Row(5 + s.cursor);
  s.back.clear();
  EXPECT_EQ(RunKeys(std::string("\0\x50\0\x50\r\b", 6) + "\x1b"), 0x80010008u);
  EXPECT_TRUE(s.back.empty());
  // Enter on a word that is not a jump says so and stays.
  EXPECT_EQ(RunKeys("\r\x1b"), 0x80010000u);
  EXPECT_NE(Row(kCodeMessageRow).find("not a branch or a jump"), std::string::npos);
}

TEST_F(CodeScreenTest, RawFormsWithoutAnotherRead) {
  Program(*this);
  trace.Clear();
  RunKeys("r\x1b");
  EXPECT_NE(Row(8).find("sll     zero,zero,0x0"), std::string::npos) << Row(8);
  EXPECT_NE(Row(4).find("raw forms"), std::string::npos);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{0x01, 0x0D}));
}

TEST_F(CodeScreenTest, ATallTerminalShowsMoreWordsBelowTheScreen) {
  Program(*this);
  screen.Resize(80, 40);
  EXPECT_EQ(CodeVisibleRows(25), 16);
  EXPECT_EQ(CodeVisibleRows(40), 16 + 13);
  EXPECT_EQ(CodeVisibleRows(200), kCodeMaxRows);
  RunKeys("\x1b");
  EXPECT_NE(screen.Text(3, kBelowFirstRow, 76).find("80010040 03e00008  jr      ra"), std::string::npos)
      << screen.Text(3, kBelowFirstRow, 76);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{0x01, 0x0D}));
}

TEST_F(CodeScreenTest, NamesFromAFileShowAtRowsAndTargets) {
  Program(*this);
  TempFolder dir;
  WriteTestFile(dir.File("game.map"), "main 80010000\nhelper 80010040\n");
  RunKeys("o" + dir.File("game.map") + "\r\x1b");
  EXPECT_NE(Row(kCodeMessageRow).find("2 names from"), std::string::npos) << Row(kCodeMessageRow);
  EXPECT_NE(Row(5).find("; <main>"), std::string::npos) << Row(5);
  EXPECT_NE(Row(7).find("jal     0x80010040 <helper>"), std::string::npos) << Row(7);
  RunKeys("o\b\b\b\bnone\r\x1b");
  EXPECT_NE(Row(kCodeMessageRow).find("none"), std::string::npos) << "a file that is not there is named";
  EXPECT_EQ(s.symbols.size(), 2u) << "and the names loaded before stay";
}

// The references of an address: one read of the 2 MiB of RAM, the list,
// and Enter opens the code there.
TEST_F(CodeScreenTest, CodeThatUsesAnAddress) {
  Word(0x80010000, 0x3c018010);  // lui at,0x8010
  Word(0x80010004, 0xac220010);  // sw v0,16(at)
  Word(0x80020000, 0x80100010);  // a pointer to it
  // Down, Enter, ESC from the code, ESC: typed after the read, an ESC
  // during it cancels it.
  keyboard.FeedAt(clock.NowMicros() + 3600000000ull, std::string("\0\x50\r\x1b\x1b", 5));
  RunXrefScreen(link, screen, keyboard, s, nullptr, 0x80100010);
  EXPECT_EQ(Row(4).substr(0, 41), "Code that uses $80100010: 2 references   ");
  EXPECT_EQ(Row(5).substr(0, 55), " 80010004  pair  sw      v0,16(at)   (lui at 80010000) ");
  EXPECT_EQ(Row(6).substr(0, 36), " 80020000  data  .word   0x80100010 ");
  EXPECT_EQ(s.top, 0x80020000u) << "Enter opened the code at the data word";
  const Bytes codes = CommandCodes(Written());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x01), 6554 + 1) << "2 MiB in page reads, then the code";
}

// The references name the session's symbols, and gp-relative ones are
// found with the session's gp when the names give none.
TEST_F(CodeScreenTest, TheReferencesUseTheSessionsNamesAndGp) {
  const uint32_t target = 0x80100010, gp = 0x80108000;
  Word(0x80010000, 0xaf828010);  // sw v0,-32752(gp): gp - 0x7ff0 = target
  std::string error;
  ASSERT_TRUE(run.symbols().LoadBytes("store_lives 80010000\n", "names.map", &error)) << error;
  const struct {
    bool gp_known;
    const char* title;
    const char* row5;
  } cases[] = {
      {false, "Code that uses $80100010: 0 references", " (none"},
      {true, "Code that uses $80100010: 1 reference", " 80010000  gp    sw      v0,-32752(gp)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    run.gp_known() = c.gp_known;
    run.gp() = gp;
    keyboard.FeedAt(clock.NowMicros() + 3600000000ull, "\x1b");
    RunXrefScreen(link, screen, keyboard, s, nullptr, target);
    EXPECT_EQ(Row(4).substr(0, std::string(c.title).size()), c.title);
    EXPECT_EQ(Row(5).substr(0, std::string(c.row5).size()), c.row5) << Row(5);
    if (c.gp_known) {
      EXPECT_NE(Row(5).find("<store_lives>"), std::string::npos) << Row(5);
      EXPECT_EQ(Row(kCodeMessageRow).find("gp not known"), std::string::npos);
    } else {
      EXPECT_NE(Row(kCodeMessageRow).find("gp not known"), std::string::npos);
    }
  }
}

// n and a patch the word at the cursor (one read, one write), z puts the
// original back, and refuses when the game changed the word.
TEST_F(CodeScreenTest, PatchesAtTheCursor) {
  Program(*this);
  trace.Clear();
  RunKeys(std::string("\0\x50", 2) + "n\x1b");  // Down, n
  uint32_t w = 1;
  std::memcpy(&w, Ram(0x80010004), 4);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(CommandCodes(Written()), (Bytes{0x01, 0x0D, 0x01, 0x09, 0x0D, 0x01, 0x0D}))
      << "the screen's read, the patch's read and write, the screen again";
  EXPECT_NE(Row(kCodeMessageRow).find("patched $80010004 (was addu    v0,v0,v1; z puts it back)"), std::string::npos)
      << Row(kCodeMessageRow);
  EXPECT_NE(Row(6).find("; patched"), std::string::npos) << Row(6);
  EXPECT_EQ(screen.at(5, 6).fg, kLightMagenta);

  RunKeys("a\b\b\baddiu v0,v0,1\r\x1b", 0x80010004);  // "nop" taken out of the field, then typed
  std::memcpy(&w, Ram(0x80010004), 4);
  EXPECT_EQ(w, 0x24420001u);
  EXPECT_EQ(s.patches.Find(0x80010004)->original, 0x00431021u) << "the first original is kept";

  Word(0x80010004, 0x12345678);  // the game changed it
  RunKeys("z\x1b", 0x80010004);
  EXPECT_NE(Row(kCodeMessageRow).find("holds 12345678"), std::string::npos) << Row(kCodeMessageRow);
  Word(0x80010004, 0x24420001);
  RunKeys("z\x1b", 0x80010004);
  std::memcpy(&w, Ram(0x80010004), 4);
  EXPECT_EQ(w, 0x00431021u);
  EXPECT_TRUE(s.patches.empty());
}

TEST_F(CodeScreenTest, TheHelpLinesShowEveryKey) {
  RunKeys("\x1b");
  const std::string help = Row(kCodeHelpRow) + Row(kCodeHelpRow + 1);
  for (const CodeKey& k : CodeScreenKeys()) {
    if (k.action <= CodeAction::kPageDown) continue;  // "move"
    EXPECT_NE(help.find(std::string(k.label) + " " + k.help), std::string::npos) << k.label;
  }
  EXPECT_NE(help.find("Up/Down/PgUp/PgDn move"), std::string::npos) << help;
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// b at the cursor: the breakpoint's row marked, its own words shown (not
// the jump), and b again takes it out, every byte as it was.
TEST_F(CodeScreenTest, BSetsAndDeletesABreakpointAtTheCursor) {
  Program(*this);
  Word(0x80010010, 0x24420001);  // addiu v0,v0,1
  Word(0x80010014, 0x24630001);  // addiu v1,v1,1
  std::memset(Ram(0x80005000), 0, 0x2000);
  const Bytes before(Ram(0x80000000), Ram(0x80000000) + 0x20000);
  LinkConsoleMemory memory(link);
  Debugger debugger(memory, clock);
  s.debugger = &debugger;
  const std::string down4 = std::string("\0\x50\0\x50\0\x50\0\x50", 8);
  RunKeys(down4 + "b\x1b");
  ASSERT_EQ(debugger.breakpoints().size(), 1u) << Row(kCodeMessageRow);
  EXPECT_EQ(debugger.breakpoints()[0].addr, 0x80010010u);
  EXPECT_EQ(Row(9).substr(0, 40), "*80010010 24420001  addiu   v0,v0,1     ");
  EXPECT_EQ(screen.at(5, 9).fg, kLightRed);
  EXPECT_EQ(Row(10).substr(0, 40), " 80010014 24630001  addiu   v1,v1,1     ");
  EXPECT_NE(Row(kCodeMessageRow).find("breakpoint at 80010010 (no hook: not flushed)"), std::string::npos)
      << Row(kCodeMessageRow);
  // On the console: the jump to the stub.
  EXPECT_EQ(Ram(0x80010013)[0] >> 2, 0x02) << "j";
  RunKeys(down4 + "b\x1b");
  EXPECT_TRUE(debugger.breakpoints().empty());
  EXPECT_FALSE(debugger.installed());
  EXPECT_TRUE(Bytes(Ram(0x80000000), Ram(0x80000000) + 0x20000) == before);
  // c and s with no stop say so.
  RunKeys("c\x1b");
  EXPECT_NE(Row(kCodeMessageRow).find("not stopped"), std::string::npos);
}

}  // namespace
}  // namespace memkite
