// SPDX-License-Identifier: MIT
// The watch list, the locks, the dumps and the loads from the main loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "view/line_field.h"
#include "testing/screen_link_rig.h"
#include "platform/atomic_file.h"
#include "cheats/cheat.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kDown = std::string("\0\x50", 2);
const std::string kRight = std::string("\0\x4d", 2);

struct WatchApp : ::testing::Test, ScreenLinkRig {
  // ESC quits at once, as with -y, unless `ask` (the quit question's tests):
  // the other tests end on ESC with locks running.
  void Start(Options o = {}, bool ask = false) {
    o.quit_unasked = !ask;
    app = std::make_unique<App>(link, screen, keyboard, o);
    app->Start();
    trace.Clear();
  }
  size_t Count(uint8_t code) const {
    const Bytes c = CommandCodes(Written());
    return static_cast<size_t>(std::count(c.begin(), c.end(), code));
  }
  std::string Message() const { return screen.Text(46, 2, 34); }
  // The timer in the app's watch list, not saved; `file` its file (empty:
  // none yet).
  void AddUnsavedWatch(const std::string& file) {
    app->watch.file = file;
    app->watch.list.Add({0x80100028, WatchType::kU16, "timer", false, 0});
    app->watch.unsaved = true;
  }
  // One cheat in the app's list, not saved.
  void AddUnsavedCheat() {
    Cheat cheat;
    cheat.name = "Max score";
    CodeLine line;
    line.line = 1;
    std::string error;
    ASSERT_TRUE(ParseCodeLine("80100010 0063", &line, &error)) << error;
    cheat.lines.push_back(line);
    app->cheats.engine.Replace({cheat});
  }

  std::unique_ptr<App> app;
  TempFolder dir;
};

TEST_F(WatchApp, LocksAreWrittenAtTheirRateWhileIdle) {
  sim.console.SetDemo(true);
  Start();
  app->watch.list.Lock(0x80100028, WatchType::kU16, 300);
  const uint64_t t0 = clock.NowMicros();
  keyboard.FeedAt(t0 + 2'000'000, "\x1b");
  app->MainLoop();
  // 20 a second and one at once; each a write and the resume that follows it.
  EXPECT_EQ(Count(kCmdWrite), 41u);
  EXPECT_EQ(Count(kCmdResume), 41u);
  EXPECT_EQ(Count(kCmdRead), 0u) << "nothing else on the link";
  EXPECT_GE(Ram16(0x80100028), 299);
  // The loop slept between rounds instead of polling.
  EXPECT_LE(keyboard.polls(), 4u * 41u);
}

TEST_F(WatchApp, WithNoLockTheIdleLoopSleepsWithoutADeadline) {
  Start();
  app->watch.list.Add({0x80100028, WatchType::kU16, "", false, 0});
  keyboard.FeedAt(clock.NowMicros() + 3'000'000, "\x1b");
  app->MainLoop();
  EXPECT_TRUE(trace.entries().empty());
  EXPECT_EQ(keyboard.timed_waits(), 0u);
}

TEST_F(WatchApp, FrozenLocksGoOnWithoutResume) {
  Options o;
  o.resume = 0;
  Start(o);
  app->watch.list.Lock(0x80100000, WatchType::kU8, 0x55);
  keyboard.FeedAt(clock.NowMicros() + 500'000, "\x1b");
  app->MainLoop();
  EXPECT_EQ(Count(kCmdWrite), 11u);
  EXPECT_EQ(Count(kCmdResume), 0u);
  EXPECT_FALSE(sim.console.Running());
  EXPECT_EQ(sim.console.ram()[0x100000], 0x55);
}

TEST_F(WatchApp, LocksGoOnInTheWatchScreenAndWithContinuousDiff) {
  Start();
  app->watch.list.Lock(0x80100000, WatchType::kU8, 1);
  const uint64_t t0 = clock.NowMicros();
  keyboard.Feed("w");
  keyboard.FeedAt(t0 + 1'000'000, "\x1b");        // leave the watch list after 1 s
  keyboard.FeedAt(t0 + 1'000'001, "\x1b");        // and the program
  app->MainLoop();
  EXPECT_EQ(Count(kCmdWrite), 21u) << "20 a second under the screen too";
  EXPECT_GE(Count(kCmdRead), 10u) << "the screen's values, 10 times a second";
  EXPECT_EQ(screen.Text(3, 4, 10), "$80100000:") << "the page again after ESC";

  trace.Clear();
  Options o;
  o.cont = 1;
  o.refresh_rate = 10;
  Start(o);
  app->watch.list.Lock(0x80100000, WatchType::kU8, 1);
  keyboard.FeedAt(clock.NowMicros() + 1'000'000, "\x1b");
  trace.Clear();
  app->MainLoop();
  EXPECT_EQ(Count(kCmdWrite), 21u);
  EXPECT_GE(Count(kCmdRead), 10u) << "and the refresh at its own rate";

  Start();
  app->watch.list.Lock(0x80100000, WatchType::kU8, 1);
  const uint64_t t1 = clock.NowMicros();
  keyboard.Feed("s");
  keyboard.FeedAt(t1 + 1'000'000, "\x1b");        // leave the hunt screen after 1 s
  keyboard.FeedAt(t1 + 1'000'001, "\x1b");
  trace.Clear();
  app->MainLoop();
  EXPECT_EQ(Count(kCmdWrite), 21u) << "and under the hunt screen";
}

TEST_F(WatchApp, ALockMadeInTheWatchScreenIsWrittenAtOnceAndThenAtItsRate) {
  Start();
  const uint64_t t0 = clock.NowMicros();
  keyboard.Feed("wa80100000\rl");
  keyboard.FeedAt(t0 + 1'000'000, "\x1b");
  keyboard.FeedAt(t0 + 1'000'001, "\x1b");
  app->MainLoop();
  ASSERT_EQ(app->watch.list.LockedCount(), 1);
  EXPECT_EQ(Count(kCmdWrite), 21u);
}

TEST_F(WatchApp, TheEditorAddsItsCursorAndEnterInTheListShowsTheEntry) {
  Start();
  keyboard.Feed(kDown + kRight + kRight + "w\x1b");
  app->Pass(key::kF8);
  ASSERT_EQ(app->watch.list.size(), 1u);
  EXPECT_EQ(app->watch.list[0].address, 0x80100012u);
  EXPECT_EQ(Message().substr(0, 26), "watching $80100012 as u16 ");

  keyboard.Feed("\r");
  app->Pass('w');
  EXPECT_EQ(static_cast<uint32_t>(app->adr), 0x80100012u);
  EXPECT_EQ(screen.Text(3, 4, 11), "$80100012: ");
}

TEST_F(WatchApp, WInTheHuntPutsTheSelectedCandidateOnTheListWithTheHuntsType) {
  std::memcpy(sim.console.ram() + 0x100028, "\x2c\x01", 2);  // 300, once in RAM
  Start();
  HuntFilter equal;
  equal.op = HuntOp::kEqual;
  equal.a = 300;
  ASSERT_TRUE(app->hunt.SetRange(0x80100000, 0x801000ff, nullptr));
  ASSERT_EQ(app->hunt.First(link, HuntType::kS16, equal), ReadOutcome::kFinished);
  ASSERT_EQ(app->hunt.count(), 1u);
  keyboard.Feed("w");
  EXPECT_THROW(app->Pass('s'), KeysExhausted);  // the hunt screen still open
  EXPECT_EQ(Message().substr(0, 26), "watching $80100028 as s16 ");
  ASSERT_EQ(app->watch.list.size(), 1u);
  EXPECT_EQ(app->watch.list[0].address, 0x80100028u);
  EXPECT_EQ(app->watch.list[0].type, WatchType::kS16);
}

TEST_F(WatchApp, DumpFromTheKeyWritesTheFileAndEscCancelsIt) {
  const std::string file = dir.File("ram.bin");
  Start();
  // The dialog's line starts as "80000000 200000 memkite-ram.bin": take the
  // file name away and type ours.
  std::string keys(15, '\b');
  keyboard.Feed(keys + file + "\r");
  app->Pass('d');
  std::string got, error;
  ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << Message();
  ASSERT_EQ(got.size(), 0x200000u);
  EXPECT_EQ(0, std::memcmp(got.data(), sim.console.ram(), got.size()));
  EXPECT_EQ(Message(), "dumped 0x200000 bytes to ram.bin  ");
  EXPECT_EQ(Count(kCmdResume), 1u);

  std::remove(file.c_str());
  keyboard.Feed("\r");
  keyboard.FeedAfterPolls(200, "\x1b");
  app->Pass('d');
  EXPECT_TRUE(dir.Names().empty()) << "no file, no temporary";
  EXPECT_EQ(Message(), "dump cancelled, nothing written   ");
}

// A file that is there is replaced only after a yes: "n" keeps it and the
// dialog asks for another name, Enter replaces it.
TEST_F(WatchApp, DumpOverAFileAsksBeforeReplacingIt) {
  const std::string file = dir.File("mine.bin");
  WriteTestFile(file, "keep me");
  Start();
  keyboard.Feed(std::string(15, '\b') + file + "\r" + "n" + "\x1b");
  app->Pass('d');
  std::string got, error;
  ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << error;
  EXPECT_EQ(got, "keep me");
  EXPECT_EQ(Message(), "nothing dumped                    ");
  EXPECT_EQ(Count(kCmdRead), 0u) << "nothing read";

  keyboard.Feed("\r\r");  // the same line again, and yes
  app->Pass('d');
  ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << error;
  EXPECT_EQ(got.size(), 0x200000u);
  EXPECT_EQ(Message(), "dumped 0x200000 bytes to mine.bin ");
}

// The name offered when the user names none is in the data folder, which
// the dump makes when it is missing.
TEST_F(WatchApp, TheOfferedDumpGoesToTheDataFolder) {
  Start();
  app->transfer.OfferIn(dir.File("data"));
  keyboard.Feed("\r");
  app->Pass('d');
  std::string got, error;
  ASSERT_TRUE(ReadWholeFile(dir.File("data") + "/memkite-ram.bin", &got, &error)) << Message();
  EXPECT_EQ(got.size(), 0x200000u);
  EXPECT_EQ(screen.Text(3, 22, 40), "dumped 0x200000 bytes to memkite-ram.bin");
  std::remove((dir.File("data") + "/memkite-ram.bin").c_str());
  ::rmdir(dir.File("data").c_str());
}

// A message longer than the message area: whole, in a one-line box over the
// page's foot, the area blank; the next command takes the box away.
TEST_F(WatchApp, ALongMessageIsShownWholeInABoxUntilTheNextCommand) {
  const std::string name = "a-dump-of-the-console-ram-at-the-start.bin";
  Start();
  keyboard.Feed(std::string(15, '\b') + dir.File(name) + "\r");
  app->Pass('d');
  const std::string said = "dumped 0x200000 bytes to " + name;
  EXPECT_EQ(screen.Text(3, 22, 76), said + std::string(76 - said.size(), ' '));
  EXPECT_EQ(screen.at(2, 21).ch, 0xDA);
  EXPECT_EQ(screen.at(79, 23).ch, 0xD9);
  EXPECT_EQ(Message(), std::string(34, ' '));
  app->Pass(key::kDown);
  EXPECT_EQ(screen.Text(3, 22, 10), "$80100130:") << "the page back";
  EXPECT_EQ(screen.at(2, 21).ch, ' ');
  EXPECT_EQ(screen.at(79, 23).ch, ' ');
}

// Tab in the dump dialog switches the check on: the range is read twice,
// the console halted throughout, and the title says so.
TEST_F(WatchApp, TabInTheDumpDialogChecksTheDump) {
  const std::string file = dir.File("ram.bin");
  Start();
  keyboard.Feed(std::string(60, '\b') + "80100000 280 " + file + "\t");
  EXPECT_THROW(app->Pass('d'), KeysExhausted);
  EXPECT_NE(screen.RowText(11).find("Tab: check ON"), std::string::npos) << screen.RowText(11);
  // The dialog left by the test's end of keys: asked again, the check still on.
  trace.Clear();
  keyboard.Feed(std::string(60, '\b') + "80100000 280 " + file + "\r");
  app->Pass('d');
  EXPECT_EQ(Message(), "checked 0x280 bytes to ram.bin    ");
  EXPECT_EQ(Count(kCmdRead), 4u);
  EXPECT_EQ(Count(kCmdResume), 1u);
  std::string got, error;
  ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << error;
  EXPECT_EQ(0, std::memcmp(got.data(), sim.console.ram() + 0x100000, 640));
  // It stays on for the next dump, until Tab again.
  keyboard.Feed("\t");
  EXPECT_THROW(app->Pass('d'), KeysExhausted);
  EXPECT_NE(screen.RowText(11).find("Tab: check off"), std::string::npos) << screen.RowText(11);
}

TEST_F(WatchApp, LoadAsksWithTheRangeAndRefusesPastTheEnd) {
  const std::string file = dir.File("patch.bin");
  WriteTestFile(file, "PATCH");
  Start();
  std::string clear(30, '\b');
  // The question names the range before anything is written.
  keyboard.Feed(clear + file + " 80100000\r");
  EXPECT_THROW(app->Pass('l'), KeysExhausted);
  EXPECT_NE(screen.RowText(11).find("Write $80100000-$80100004 (0x5 bytes) from patch.bin?"),
            std::string::npos) << screen.RowText(11);
  EXPECT_EQ(Count(kCmdWrite), 0u);

  trace.Clear();
  keyboard.Feed("\r\x1b");  // the dialog keeps the file; ESC at the question
  app->Pass('l');
  EXPECT_EQ(Count(kCmdWrite), 0u);
  EXPECT_EQ(Message(), "load cancelled, nothing written   ");

  keyboard.Feed("\r\r");
  app->Pass('l');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sim.console.ram() + 0x100000), 5), "PATCH");
  EXPECT_EQ(Message(), "loaded 0x5 bytes at $80100000     ");

  trace.Clear();
  keyboard.Feed(clear + file + " 801ffffc\r\x1b");
  app->Pass('l');
  EXPECT_EQ(Count(kCmdWrite), 0u);
  EXPECT_EQ(Message(), "nothing loaded                    ");
}

TEST_F(WatchApp, TheTransferDialogsTakeFileNamesWithBlanks) {
  const std::string file = dir.File("my ram.bin");
  Start();
  keyboard.Feed(std::string(60, '\b') + "80100000  10  " + file + " \r");
  app->Pass('d');
  EXPECT_EQ(Message(), "dumped 0x10 bytes to my ram.bin   ");
  std::string got, error;
  ASSERT_TRUE(ReadWholeFile(file, &got, &error)) << error;
  EXPECT_EQ(0, std::memcmp(got.data(), sim.console.ram() + 0x100000, 16));

  keyboard.Feed(std::string(60, '\b') + file + "  80100100\r\r");
  app->Pass('l');
  EXPECT_EQ(Message(), "loaded 0x10 bytes at $80100100    ");
  EXPECT_EQ(0, std::memcmp(sim.console.ram() + 0x100100, got.data(), 16));
}

// A line the dump or load dialog cannot take comes back with the reason
// where the question was, the line kept to mend; ESC then says what came of it.
TEST_F(WatchApp, TheTransferDialogsShowWhyTheyRefuseAndKeepTheLine) {
  const std::string patch = dir.File("patch.bin");
  WriteTestFile(patch, "PATCH");
  const std::string clear(60, '\b');
  struct Case {
    const char* name;
    char key;
    std::string line;
    const char* reason;   // on the box's first two lines
    const char* message;  // after ESC
  } cases[] = {
      {"past the end", 'l', patch + " 801ffffc", "past the end of RAM at $801fffff", "nothing loaded"},
      {"outside RAM", 'l', patch + " 80200000", "$80200000 is outside RAM", "nothing loaded"},
      {"no such file", 'l', dir.File("none.bin") + " 80100000", "cannot read", "nothing loaded"},
      {"no address", 'l', patch, "give FILE ADDRESS", "nothing loaded"},
      {"no folder", 'd', "80100000 10 " + dir.File("no/ram.bin"), "dump failed: cannot write", "nothing dumped"},
      {"no length", 'd', "80100000 0 " + dir.File("ram.bin"), "the length is 0", "nothing dumped"},
      {"not hex", 'd', "8010000g 10 x.bin", "give START LENGTH FILE", "nothing dumped"},
  };
  Start();
  for (const Case& c : cases) {
    trace.Clear();
    keyboard.Feed(clear + c.line + "\r");
    EXPECT_THROW(app->Pass(c.key), KeysExhausted) << c.name << ": the dialog asks again";
    const std::string box = screen.RowText(11) + " " + screen.RowText(12);
    EXPECT_NE(box.find(c.reason), std::string::npos) << c.name << ": " << box;
    const std::string tail = c.line.size() > 20 ? c.line.substr(c.line.size() - 20) : c.line;
    EXPECT_NE(screen.RowText(13).find(tail), std::string::npos)
        << c.name << ": " << screen.RowText(13);
    EXPECT_EQ(Count(kCmdWrite), 0u) << c.name;
    keyboard.Feed(clear + c.line + "\r\x1b");
    app->Pass(c.key);
    EXPECT_EQ(Message(), (c.message + std::string(34, ' ')).substr(0, 34)) << c.name;
  }
  EXPECT_TRUE(dir.Names() == std::vector<std::string>{"patch.bin"}) << "no file left by a dump";

  // Mended in the dialog that came back, the load goes on to its question.
  keyboard.Feed(clear + patch + " 801ffffc\r" + clear + patch + " 801ffffb\r\r");
  app->Pass('l');
  EXPECT_EQ(Message(), "loaded 0x5 bytes at $801ffffb     ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sim.console.ram() + 0x1ffffb), 5), "PATCH");
}

// ESC on the main screen with work that quitting would lose: one question
// naming all of it; s saves the watch list and quits, q quits anyway, ESC goes
// back; with nothing to lose, or with -y, no question.
TEST_F(WatchApp, TheQuitQuestionNamesWhatWouldBeLostAndTakesThreeAnswers) {
  struct Case {
    const char* name;
    bool unsaved, lock, cheats, ask;
    std::string keys;
    bool quits;
    std::vector<std::string> lines;  // the box's lines from row 11
    bool cheat_list = false;         // a cheat list changed since it was saved
  } const cases[] = {
      {"nothing to lose", false, false, false, true, "\x1b", true, {}},
      {"-y", true, true, true, false, "\x1b", true, {}},
      {"q quits anyway", true, false, false, true, "\x1bq", true,
       {"Quit MEMKITE? That would lose:", "- 2 watch entries not saved",
        "s: save the watch list and quit  q: quit anyway  ESC: back"}},
      {"ESC goes back", false, true, false, true, "\x1b\x1b", false,
       {"Quit MEMKITE? That would lose:", "- 1 lock running: its value is no longer held",
        "q: quit anyway  ESC: back"}},
      {"everything, other keys wait", true, true, true, true, "\x1bxyq", true,
       {"Quit MEMKITE? That would lose:", "- 2 watch entries not saved",
        "- 1 cheat change not saved: Max score added", "- 1 lock running: its value is no longer held",
        "- 2 cheats on: they stop", "s: save the lists and quit  q: quit anyway  ESC: back"},
       true},
      {"a cheat list not saved", false, false, false, true, "\x1bq", true,
       {"Quit MEMKITE? That would lose:", "- 1 cheat change not saved: Max score added",
        "s: save the cheats and quit  q: quit anyway  ESC: back"},
       true},
  };
  for (const Case& c : cases) {
    auto start = [&] {
      Start(Options{}, c.ask);
      app->watch.file = dir.File("quit.watch");
      app->watch.list.Add({0x80100028, WatchType::kU16, "", false, 0});
      app->watch.list.Add({0x80100030, WatchType::kU8, "", false, 0});
      app->watch.unsaved = c.unsaved;
      if (c.lock) app->watch.list[0].locked = true;
      if (c.cheats) app->cheats_on = [] { return std::vector<std::string>{"Infinite time", "Max score"}; };
      if (c.cheat_list) AddUnsavedCheat();
    };
    if (!c.lines.empty()) {
      // The box as it asks.
      start();
      keyboard.Feed("\x1b");
      EXPECT_THROW(app->MainLoop(), KeysExhausted) << c.name;
      for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(screen.Text(kDialogX + 2, kDialogY + 1 + static_cast<int>(i), 60).substr(0, c.lines[i].size()),
                  c.lines[i])
            << c.name << ", line " << i;
      }
    }
    start();
    keyboard.Feed(c.keys);
    if (c.quits) {
      app->MainLoop();
    } else {
      EXPECT_THROW(app->MainLoop(), KeysExhausted) << c.name;
    }
    EXPECT_EQ(app->running == 0, c.quits) << c.name;
    if (!c.quits) {
      EXPECT_EQ(Message().substr(0, 12), "not quitting") << c.name;
      EXPECT_EQ(screen.Text(3, 11, 10), "$80100070:") << c.name << ": the page back over the box";
    }
  }
}

// Work saved comes back: s at the quit question saves the watch list to its
// file and says where after the farewell; the next run finds it there at the
// start and says so on row 2.
TEST_F(WatchApp, AWatchListSavedAtQuitIsThereAtTheNextStart) {
  Start(Options{}, true);
  AddUnsavedWatch(dir.File("next.watch"));
  keyboard.Feed("\x1b");
  EXPECT_THROW(app->MainLoop(), KeysExhausted);
  EXPECT_EQ(screen.Text(kDialogX + 2, kDialogY + 4, 60).substr(0, 30), "  the watch list to " + dir.File("next.watch").substr(0, 10));
  Start(Options{}, true);
  AddUnsavedWatch(dir.File("next.watch"));
  keyboard.Feed("\x1bs");
  app->MainLoop();
  ASSERT_EQ(app->running, 0);
  app->Shutdown();
  std::string after;
  for (int y = 1; y <= 25; ++y) after += screen.Text(1, y, 80) + "\n";
  EXPECT_NE(after.find("Thanx for using MEMKITE !"), std::string::npos) << after;
  EXPECT_NE(after.find("memkite: saved the watch list to " + dir.File("next.watch").substr(0, 30)), std::string::npos)
      << after;
  // The next run.
  app = std::make_unique<App>(link, screen, keyboard, Options{});
  app->watch.file = dir.File("next.watch");
  app->Start();
  ASSERT_EQ(app->watch.list.size(), 1u);
  EXPECT_EQ(app->watch.list[0].name, "timer");
  EXPECT_FALSE(app->watch.unsaved);
  EXPECT_EQ(Message().substr(0, 23), "back: 1 watch; ? keys  ");
}

// s saves every list not saved, each to its own file, and quits; a list
// with no file keeps the program, with the reason.
TEST_F(WatchApp, SAnswersTheQuitQuestionBySavingEveryListNotSaved) {
  struct Case {
    const char* name;
    const char* watch_file;  // null: the watch list saved; "": not saved, no file
    const char* cheat_file;  // null: no cheat list to save; "": no file
    const char* message;     // null: saved and quit
  };
  const Case cases[] = {
      {"the watch list", "quit.watch", nullptr, nullptr},
      {"both lists", "quit.watch", "quit.cht", nullptr},
      {"a watch list with no file", "", nullptr, "no watch file: w, then f names one"},
      {"a cheat list with no file", nullptr, "", "no cheat file: c, then s names one"},
  };
  for (const Case& c : cases) {
    Start(Options{}, true);
    if (c.watch_file) AddUnsavedWatch(*c.watch_file ? dir.File(c.watch_file) : "");
    if (c.cheat_file) {
      app->cheats.file = *c.cheat_file ? dir.File(c.cheat_file) : "";
      AddUnsavedCheat();
    }
    keyboard.Feed("\x1bs");
    if (c.message) {
      EXPECT_THROW(app->MainLoop(), KeysExhausted) << c.name;
      EXPECT_EQ(app->running, 1) << c.name;
      EXPECT_EQ(Message(), c.message) << c.name;
      continue;
    }
    app->MainLoop();
    EXPECT_EQ(app->running, 0) << c.name;
    std::string text, error;
    ASSERT_TRUE(ReadWholeFile(app->watch.file, &text, &error)) << c.name << ": " << error;
    EXPECT_NE(text.find("80100028 u16"), std::string::npos) << c.name << ": " << text;
    if (c.cheat_file) {
      ASSERT_TRUE(ReadWholeFile(app->cheats.file, &text, &error)) << c.name << ": " << error;
      EXPECT_NE(text.find("80100010 0063"), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_FALSE(app->watch.unsaved || !CheatsNotSaved(app->cheats).empty()) << c.name;
  }
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// Beside the screen, an entry that follows a pointer chain shows the value
// where the chain leads, and none while the chain leads outside RAM.
TEST_F(WatchApp, ThePanelShowsAChainEntrysValueOrNone) {
  screen.Resize(120, 30);
  const uint32_t record = 0x80150000;
  std::memcpy(Ram(0x80010000), &record, 4);
  std::memcpy(Ram(0x80150004), "\x63\x00", 2);
  Start();
  app->watch.list.Add({0, WatchType::kU16, "hp", false, 0, PointerChain{0x80010000, {0x4}}});
  keyboard.FeedAt(clock.NowMicros() + 300'000, "\x1b");
  app->MainLoop();
  EXPECT_EQ(screen.Text(83, 3, 23), "  hp                 99");
  std::memset(Ram(0x80010000), 0, 4);
  Start();
  app->watch.list.Add({0, WatchType::kU16, "hp", false, 0, PointerChain{0x80010000, {0x4}}});
  keyboard.FeedAt(clock.NowMicros() + 300'000, "\x1b");
  app->MainLoop();
  EXPECT_EQ(screen.Text(83, 3, 23), "  hp                  ?");
}

}  // namespace
}  // namespace memkite
