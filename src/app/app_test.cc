// SPDX-License-Identifier: MIT
#include "app/app.h"
#include "view/line_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/screen_link_rig.h"
#include "platform/exit.h"

namespace memkite {
namespace {

using Bytes = std::vector<uint8_t>;

// The whole program over the simulated console, an in-memory screen and a
// scripted keyboard, with every port access recorded.
struct AppFixture : ::testing::Test, ScreenLinkRig {
  AppFixture() {
    for (int i = 0; i < 0x200000; ++i) sim.console.ram()[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  }
  void Start(Options o = {}) {
    app = std::make_unique<App>(link, screen, keyboard, o);
    app->Start();
    trace.Clear();
  }
  std::vector<uint8_t> Codes() const { return CommandCodes(Written()); }
  std::string Row(int y) const { return screen.RowText(y); }
  // The label of the first view row, e.g. "$80100000: ".
  std::string FirstLabel() const { return screen.Text(3, 4, 11); }

  std::unique_ptr<App> app;
};

TEST_F(AppFixture, FrameAndStatusLine) {
  Options o;
  Start(o);
  const std::string title = Row(1);
  EXPECT_EQ(title.size(), 80u);
  EXPECT_NE(title.find("MEMKITE V1.00"), std::string::npos);
  EXPECT_EQ(title.front(), '-');
  EXPECT_EQ(title.back(), '-');
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(screen.at(x, 1).fg, kBlack) << x;
    EXPECT_EQ(screen.at(x, 1).bg, kLightGrey) << x;
  }
  EXPECT_EQ(screen.Text(1, 25, 79), kKeyBar);
  EXPECT_EQ(screen.at(79, 25).bg, kLightGrey);
  EXPECT_EQ(screen.at(80, 25).ch, ' ');
  EXPECT_EQ(screen.at(80, 25).bg, kBlue);
  char status[32];
  std::snprintf(status, sizeof status, "PSX Status: %08lx",
                static_cast<unsigned long>(sim.console.Status()));
  EXPECT_EQ(screen.Text(2, 2, 20), status);
  EXPECT_EQ(screen.Text(22, 2, 23), std::string(23, ' '));
  // The frame box.
  EXPECT_EQ(screen.at(1, 3).ch, 0xDA);
  EXPECT_EQ(screen.at(80, 3).ch, 0xBF);
  EXPECT_EQ(screen.at(1, 24).ch, 0xC0);
  EXPECT_EQ(screen.at(80, 24).ch, 0xD9);
  EXPECT_EQ(screen.at(1, 12).ch, 0xB3);
  EXPECT_EQ(screen.at(2, 12).ch, ' ');
  EXPECT_EQ(screen.at(2, 12).bg, kBlue);
  EXPECT_EQ(FirstLabel(), "$80100000: ");
}

TEST_F(AppFixture, StartUpTrafficAndMarks) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    std::vector<uint8_t> codes;  // status, page read, resume when running
    const char* freeze;
    const char* cont;
  };
  const Case cases[] = {
      {"plain", {}, {kCmdStatus, kCmdRead, kCmdResume}, "         ", "            "},
      {"-f -c", {"-f", "-c"}, {kCmdStatus, kCmdRead}, "(freezed)", "(cont. diff)"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"memkite"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Options o = ScanOptions(static_cast<int>(argv.size()), argv.data());
    trace.Clear();
    App a(link, screen, keyboard, o);
    a.Start();
    EXPECT_EQ(Codes(), c.codes) << c.name;
    EXPECT_EQ(screen.Text(23, 2, 9), c.freeze) << c.name;
    EXPECT_EQ(screen.Text(33, 2, 12), c.cont) << c.name;
  }
}

TEST_F(AppFixture, MovementKeysWrapAndGrab) {
  struct Case {
    uint32_t from;
    KeyCode key;
    uint32_t to;
  };
  const Case cases[] = {
      {0x80100000, key::kDown, 0x80100010}, {0x80100000, key::kUp, 0x800FFFF0},
      {0x80100000, key::kPgDn, 0x80100140}, {0x80100000, key::kPgUp, 0x800FFEC0},
      {0x80100000, key::kLeft, 0x800FFFFF}, {0x80100000, key::kRight, 0x80100001},
      {0x80000000, key::kUp, 0x7FFFFFF0},   {0xFFFFFFFF, key::kRight, 0x00000000},
      {0x00000000, key::kLeft, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Options o;
    o.adr = static_cast<int32_t>(c.from);
    Start(o);
    app->Pass(c.key);
    EXPECT_EQ(static_cast<uint32_t>(app->adr), c.to) << std::hex << c.from << " key " << +c.key;
    EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume})) << +c.key;
    char label[16];
    std::snprintf(label, sizeof label, "$%08lx: ", static_cast<unsigned long>(c.to));
    EXPECT_EQ(FirstLabel(), label) << +c.key;
  }
}

bool Bound(KeyCode k) {
  for (const App::Command& c : App::Commands()) {
    if (c.code == k) return true;
  }
  return false;
}

TEST_F(AppFixture, TypedCharacterNeverRunsACommand) {
  // The characters whose codes are the scan codes of the function, arrow and
  // page keys are bound to nothing.
  for (const char c : std::string(";<=>?@ABCDHIKMPQ")) {
    if (c == '?') continue;  // the help overlay's own key
    EXPECT_FALSE(Bound(static_cast<uchar>(c))) << c;
  }
  for (int o : {0, 1}) {  // with continuous diff off and on
    Options opt;
    opt.cont = o;
    Start(opt);
    std::vector<uint8_t> grab(app->buffer2, app->buffer2 + kBufferSize);
    for (int b = 1; b < 256; ++b) {
      if (Bound(static_cast<KeyCode>(b))) continue;
      const int32_t adr = app->adr;
      const uint64_t version = screen.version();
      trace.Clear();
      app->Pass(static_cast<KeyCode>(b));
      if (o == 0) {
        EXPECT_TRUE(trace.entries().empty()) << b;
        EXPECT_EQ(screen.version(), version) << b;
      } else {
        // Only the refresh of every pass.
        EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume})) << b;
      }
      EXPECT_EQ(app->adr, adr) << b;
      EXPECT_EQ(app->running, 1) << b;
      EXPECT_EQ(app->cont, o) << b;
      EXPECT_EQ(link.resume(), 1) << b;
      EXPECT_EQ(std::vector<uint8_t>(app->buffer2, app->buffer2 + kBufferSize), grab) << b;
    }
  }
}

TEST_F(AppFixture, RealKeysStillRunTheirCommands) {
  struct Case {
    KeyCode key;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {key::kF1, {kCmdRead, kCmdResume}},   {key::kF2, {kCmdRead, kCmdResume}},
      {key::kF3, {kCmdWrite, kCmdResume}},  {key::kF5, {kCmdStatus}},
      {key::kF7, {kCmdReset}},              {key::kUp, {kCmdRead, kCmdResume}},
      {key::kPgUp, {kCmdRead, kCmdResume}}, {key::kLeft, {kCmdRead, kCmdResume}},
      {key::kRight, {kCmdRead, kCmdResume}}, {key::kDown, {kCmdRead, kCmdResume}},
      {key::kPgDn, {kCmdRead, kCmdResume}},
  };
  for (const Case& c : cases) {
    Start();
    app->Pass(c.key);
    EXPECT_EQ(Codes(), c.codes) << std::hex << c.key;
  }
}

TEST_F(AppFixture, NoKeyAndNoContinuousDiffDoesNothing) {
  Start();
  const uint64_t version = screen.version();
  app->Pass(0);
  EXPECT_TRUE(trace.entries().empty());
  EXPECT_EQ(screen.version(), version);
}

TEST_F(AppFixture, GrabDiffAndWrite) {
  Start();
  // The console changes a byte after the grab: F2 shows it red, the grab stays.
  const uint8_t old = *Ram(0x80100005);
  *Ram(0x80100005) = static_cast<uint8_t>(old + 1);
  *Ram(0x80100006) = 0;  // falls (or stays 0)
  app->Pass(key::kF2);
  EXPECT_EQ(app->buffer2[5], old);
  EXPECT_EQ(app->buffer[5], static_cast<uint8_t>(old + 1));
  if (old != 0xFF) {
    EXPECT_EQ(screen.at(14 + 15, 4).fg, kRed);
  }
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume}));

  // F3 writes the grab back, not the page F2 read.
  trace.Clear();
  app->Pass(key::kF3);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdWrite, kCmdResume}));
  EXPECT_EQ(*Ram(0x80100005), old);
}

TEST_F(AppFixture, ContinuousDiff) {
  Start();
  app->Pass(key::kF6);  // on: the refresh runs in the same pass
  EXPECT_EQ(screen.Text(33, 2, 12), "(cont. diff)");
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume}));

  trace.Clear();
  app->Pass(0);  // no key, and the next refresh is not due yet: nothing
  EXPECT_TRUE(trace.entries().empty());
  clock.Advance(1'000'000 / 30);
  app->Pass(0);  // no key, a period later: a refresh
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume}));

  trace.Clear();
  app->Pass(key::kF3);  // writes nothing while continuous diff is on
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume}));

  trace.Clear();
  app->Pass(key::kF2);  // F2 and the refresh: two reads
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume, kCmdRead, kCmdResume}));

  // F1 while on: the grab is replaced, and the refresh shows against it.
  *Ram(0x80100000) = static_cast<uint8_t>(*Ram(0x80100000) + 1);
  trace.Clear();
  app->Pass(key::kF1);
  EXPECT_EQ(app->buffer2[0], *Ram(0x80100000));
  EXPECT_EQ(screen.at(14, 4).fg, kLightGrey);

  trace.Clear();
  app->Pass(key::kF6);  // off: blanked, no refresh
  EXPECT_EQ(screen.Text(33, 2, 12), "            ");
  EXPECT_TRUE(trace.entries().empty());
}

TEST_F(AppFixture, EscWithContinuousDiffTakesOneMoreRefresh) {
  Options o;
  o.cont = 1;
  Start(o);
  app->Pass(key::kEsc);
  EXPECT_EQ(app->running, 0);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume}));
}

TEST_F(AppFixture, FreezeAndResume) {
  Start();
  app->Pass(key::kF5);  // from running: status only, then the mark
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdStatus}));
  EXPECT_EQ(screen.Text(22, 2, 10), " (freezed)");
  EXPECT_EQ(link.resume(), 0);
  EXPECT_FALSE(sim.console.Running());
  trace.Clear();
  app->Pass(key::kF1);  // frozen: no resume after the read
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead}));
  trace.Clear();
  app->Pass(key::kF5);  // from frozen: status, then resume; the mark is blanked
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdStatus, kCmdResume}));
  EXPECT_EQ(screen.Text(22, 2, 10), std::string(10, ' '));
  EXPECT_EQ(link.resume(), 1);
  EXPECT_TRUE(sim.console.Running());
  char word[9];
  std::snprintf(word, sizeof word, "%08lx", static_cast<unsigned long>(sim.console.Status()));
  EXPECT_EQ(screen.Text(14, 2, 8), word);
}

// A late answer during a status read writes the timeout message on row 1 and
// leaves the cursor on row 2; the status line is written in its place anyway.
TEST_F(AppFixture, StatusLineStaysInPlaceAfterALinkMessage) {
  sim.card.faults().busy_polls = 30001;
  Start();
  EXPECT_EQ(screen.Text(1, 1, 31), "*** Timeout! [ESC] to quit! ***");
  EXPECT_EQ(screen.Text(2, 2, 12), "PSX Status: ");
  app->Pass(key::kF5);
  EXPECT_EQ(screen.Text(2, 2, 12), "PSX Status: ");
  EXPECT_EQ(screen.Text(22, 2, 10), " (freezed)");
}

TEST_F(AppFixture, ResetSendsOnlyTheResetCommand) {
  Start();
  const std::string row2 = Row(2);
  app->Pass(key::kF7);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdReset}));
  // The status line stays as it was; the message area says what happened.
  EXPECT_EQ(Row(2).substr(0, 45), row2.substr(0, 45));
  EXPECT_EQ(screen.Text(46, 2, 13), "console reset");
  EXPECT_EQ(static_cast<uint32_t>(app->adr), 0x80100000u);
}

TEST_F(AppFixture, AddressDialog) {
  struct Case {
    const char* name;
    const char* keys;
    uint32_t adr;
  };
  const Case cases[] = {
      {"enter keeps the value", "\r", 0x80100000},
      {"a digit replaces the first", "9\r", 0x90100000},
      {"esc cancels", "123\x1b", 0x80100000},
      {"deadbeef is a cancel", "deadbeef\r", 0x80100000},
      {"eight digits", "80000010\r", 0x80000010},
  };
  for (const Case& c : cases) {
    Start();
    keyboard.Feed(c.keys);
    app->Pass(key::kF4);
    EXPECT_EQ(static_cast<uint32_t>(app->adr), c.adr) << c.name;
    // The grab is taken also after a cancel, and the view covers the box.
    EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCmdRead, kCmdResume})) << c.name;
    EXPECT_NE(screen.at(25, 10).ch, 0xDA) << c.name;
  }
}

TEST_F(AppFixture, AddressDialogLayout) {
  Start();
  keyboard.Feed("");
  // Look at the dialog while the field waits: the script runs out there.
  EXPECT_THROW(app->Pass(key::kF4), KeysExhausted);
  EXPECT_EQ(screen.at(25, 10).ch, 0xDA);
  EXPECT_EQ(screen.at(54, 13).ch, 0xD9);
  EXPECT_EQ(screen.Text(32, 11, 17), "Enter new adress:");
  EXPECT_EQ(screen.Text(36, 12, 9), "$80100000");
  EXPECT_EQ(screen.at(37, 12).bg, kBlack);
  EXPECT_EQ(screen.at(36, 12).bg, kBlue);
  EXPECT_EQ(screen.wherex(), 37);
  EXPECT_EQ(screen.wherey(), 12);
}

TEST_F(AppFixture, EditThenWriteBack) {
  Start();
  keyboard.Feed("3c\x1b");  // the first byte becomes 0x3c
  app->Pass(key::kF8);
  EXPECT_EQ(app->buffer2[0], 0x3C);
  EXPECT_TRUE(Codes().empty()) << "the editor sends nothing";
  app->Pass(key::kF3);
  EXPECT_EQ(*Ram(0x80100000), 0x3C);
}

// The write commands on the link: address, length and data of each.
struct WriteCommand {
  uint32_t adr;
  uint32_t len;
  std::vector<uint8_t> data;
};
std::vector<WriteCommand> Writes(const std::vector<uint8_t>& w) {
  std::vector<WriteCommand> out;
  auto word = [&](size_t i) {
    return static_cast<uint32_t>(w[i]) << 24 | static_cast<uint32_t>(w[i + 1]) << 16 |
           static_cast<uint32_t>(w[i + 2]) << 8 | w[i + 3];
  };
  for (size_t i = 0; i + 4 < w.size(); ++i) {
    if (!(w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E &&
          w[i + 4] == kCmdWrite)) {
      continue;
    }
    const size_t b = i + 5;  // address, length, 00, then the data
    WriteCommand c{word(b), word(b + 4), {}};
    for (uint32_t k = 0; k < c.len; ++k) c.data.push_back(w[b + 9 + k]);
    out.push_back(c);
    i = b + 9 + c.len;
  }
  return out;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// F3 after an edit writes just the bytes typed into, one write command per
// run, with one resume after the last: the demo's frame counter on the same
// page goes on counting instead of going back to the grab.
TEST_F(AppFixture, F3AfterEditsWritesOnlyTheEditedRuns) {
  struct Case {
    const char* name;
    std::string keys;  // typed into the editor, ESC added
    std::vector<WriteCommand> writes;
    const char* message;
  };
  const std::string right("\0\x4d", 2), enter = "\r";
  const Case cases[] = {
      {"two bytes in one run", "12ab", {{0x80100000, 2, {0x12, 0xAB}}},
       "wrote 2 bytes at $80100000"},
      {"two runs", "12" + right + right + "ff", {{0x80100000, 1, {0x12}}, {0x80100003, 1, {0xFF}}},
       "wrote 2 bytes in 2 runs"},
      {"a high nibble alone counts", enter + "7", {{0x80100010 + 0, 1, {0}}}, "wrote 1 byte at $80100010"},
  };
  for (const Case& c : cases) {
    sim.console.SetDemo(true);
    Start();
    const uint32_t grabbed = Le32(app->buffer2 + 0x10);
    keyboard.Feed(c.keys + "\x1b");
    app->Pass(key::kF8);
    clock.Advance(500'000);  // the demo counts on while the user looks
    const uint32_t live = Le32(Ram(0x80100010));
    ASSERT_NE(live, grabbed) << c.name << ": the demo does not run";
    trace.Clear();
    app->Pass(key::kF3);
    std::vector<WriteCommand> want = c.writes;
    if (want[0].data == std::vector<uint8_t>{0}) {
      // The high nibble 7 over the counter's low byte as grabbed.
      want[0].data[0] = static_cast<uint8_t>(0x70 | (grabbed & 0x0F));
    }
    const std::vector<WriteCommand> got = Writes(Written());
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].adr, want[i].adr) << c.name << " write " << i;
      EXPECT_EQ(got[i].len, want[i].len) << c.name << " write " << i;
      EXPECT_EQ(got[i].data, want[i].data) << c.name << " write " << i;
    }
    std::vector<uint8_t> codes(want.size(), kCmdWrite);
    codes.push_back(kCmdResume);
    EXPECT_EQ(Codes(), codes) << c.name << ": one resume, after the last write";
    if (std::string(c.name) != "a high nibble alone counts") {
      EXPECT_GE(Le32(Ram(0x80100010)), live) << c.name << ": the counter was put back";
    }
    EXPECT_EQ(screen.Text(46, 2, 34).substr(0, std::strlen(c.message)), c.message) << c.name;
    // Written: a second F3 has no edits left and writes the whole grab.
    trace.Clear();
    app->Pass(key::kF3);
    ASSERT_EQ(Writes(Written()).size(), 1u) << c.name;
    EXPECT_EQ(Writes(Written())[0].len, 320u) << c.name;
  }
}

TEST_F(AppFixture, EditsAreMarkedUntilWrittenOrReplaced) {
  Start();
  keyboard.Feed("12\x1b");
  app->Pass(key::kF8);
  EXPECT_EQ(screen.Text(46, 2, 34), "1 byte edited, F3 writes it       ");
  EXPECT_EQ(screen.at(14, 4).fg, kYellow);    // the byte typed into
  EXPECT_EQ(screen.at(63, 4).fg, kYellow);    // and its ASCII cell
  EXPECT_EQ(screen.at(17, 4).fg, kLightGrey);  // the next byte
  // A new grab replaces the edit: nothing marked, and F3 writes the page.
  app->Pass(key::kF1);
  EXPECT_EQ(screen.at(14, 4).fg, kLightGrey);
  EXPECT_EQ(app->changed[0], 0);
  // Editor opened and left without a digit: no message of an edit.
  keyboard.Feed(std::string_view("\0\x4d\x1b", 3));
  app->Pass(key::kF8);
  EXPECT_EQ(screen.Text(46, 2, 34), std::string(34, ' '));
}

TEST_F(AppFixture, MessagesSayWhatTheLastCommandDid) {
  Start();
  EXPECT_EQ(screen.Text(46, 2, 16), "? lists the keys");
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"reset", [&] { app->Pass(key::kF7); }, "console reset"},
      {"a command with nothing to say clears it", [&] { app->Pass(key::kDown); }, ""},
      {"F3 in continuous diff",
       [&] {
         app->Pass(key::kF6);
         app->Pass(key::kF3);
       },
       "F3 writes nothing in cont. diff"},
      {"F10 without a match",
       [&] {
         app->Pass(key::kF6);
         app->search.mode = kModeText;
         std::memcpy(app->search.strbuf, "QQQ", 4);
         app->search.send = static_cast<int32_t>(0x80100100);
         app->Pass(key::kF10);
       },
       "no match to $80100100"},
      {"F10 with a match",
       [&] {
         std::memcpy(Ram(0x80100080), "qqq", 3);
         app->Pass(key::kF10);
       },
       "found at $80100080"},
      {"F9 with a match", [&] {
         keyboard.Feed("\r\rhabcd\r");
         std::memcpy(Ram(0x80000040), "\xab\xcd", 2);
         app->search.sstart = static_cast<int32_t>(0x80000000);
         app->search.send = static_cast<int32_t>(0x80000100);
         app->Pass(key::kF9);
       },
       "found at $80000040"},
      {"a cancelled F9 says nothing", [&] {
         keyboard.Feed("\x1b");
         app->Pass(key::kF9);
       },
       ""},
  };
  for (const Case& c : cases) {
    c.run();
    const std::string want = c.message + std::string(34 - std::strlen(c.message), ' ');
    EXPECT_EQ(screen.Text(46, 2, 34), want) << c.name;
    for (int x = 46; x <= 79; ++x) EXPECT_EQ(screen.at(x, 2).bg, kBlue) << c.name << " " << x;
  }
}

// A key that ends a search early: the message says where it stopped, not
// that nothing matched up to the range end; both walks.
TEST_F(AppFixture, StoppedSearchSaysWhereItStopped) {
  for (bool block : {false, true}) {
    Options o;
    o.block_search = block;
    Start(o);
    app->search.mode = kModeText;
    std::memcpy(app->search.strbuf, "QQQ", 4);
    const uint32_t from = 0x80100001;
    app->search.send = static_cast<int32_t>(0x801fffff);
    keyboard.FeedAfterPolls(40, "x");
    app->Pass(key::kF10);
    const std::string text = screen.Text(46, 2, 34);
    EXPECT_EQ(text.substr(0, 19), "search stopped at $") << block << ": " << text;
    const uint32_t at = static_cast<uint32_t>(std::stoul(text.substr(19, 8), nullptr, 16));
    EXPECT_GT(at, from) << block << ": " << text;
    EXPECT_LT(at, 0x801fffffu) << block << ": " << text;
    EXPECT_EQ(at, static_cast<uint32_t>(app->search.stopped_at)) << block;
    // The next search that runs to its end says "no match" again.
    app->search.send = static_cast<int32_t>(0x80100100);
    app->Pass(key::kF10);
    EXPECT_EQ(screen.Text(46, 2, 21), "no match to $80100100") << block;
  }
}

// The dump and load dialogs' keys are in the help, and do what it says.
TEST_F(AppFixture, HelpListsTheDialogKeysAndTheyAct) {
  const std::vector<HelpSection> sections = App::HelpSections();
  bool listed = false;
  for (const HelpSection& sec : sections) listed |= sec.keys.data() == DialogKeys().data();
  EXPECT_TRUE(listed);
  struct Case {
    std::string keys;
    bool yes_no;  // a question; else a line starting from "x"
    bool result;
    const char* line;
  };
  const Case cases[] = {
      // The x offered: kept by an arrow first, replaced by typing.
      {std::string("\0\x4d", 2) + "a;B ?\x08" "c\r", false, true, "xa;B c"},
      {"a;B\r", false, true, "a;B"},
      {"ab\x1b", false, false, "x"},
      {"y", true, true, ""},
      {"\r", true, true, ""},
      {"qn", true, false, ""},
      {"\x1b", true, false, ""},
  };
  for (const Case& c : cases) {
    keyboard.Feed(c.keys);
    std::string text = "x";
    const bool got = c.yes_no ? AskYesNo(screen, keyboard, nullptr, "Write?")
                              : AskLine(screen, keyboard, nullptr, "Name:", 40, &text);
    EXPECT_EQ(got, c.result) << c.keys;
    if (!c.yes_no) {
      EXPECT_EQ(text, c.line) << c.keys;
    }
  }
}

TEST(HelpSections, EveryLineFitsAndEveryCommandIsListed) {
  const std::vector<HelpSection> sections = App::HelpSections();
  ASSERT_FALSE(sections.empty());
  // The map's keys under a heading of their own, after the hunt's.
  bool map_section = false;
  for (size_t i = 1; i < sections.size(); ++i) {
    if (std::string(sections[i].title) != "The hunt's map (m)") continue;
    map_section = std::string(sections[i - 1].title) == "Value hunt (s)" && !sections[i].keys.empty();
  }
  EXPECT_TRUE(map_section);
  EXPECT_EQ(sections[0].keys.size(), App::Commands().size());
  for (size_t i = 0; i < App::Commands().size(); ++i) {
    EXPECT_EQ(sections[0].keys[i].code, App::Commands()[i].code) << i;
    EXPECT_STREQ(sections[0].keys[i].help, App::Commands()[i].help) << i;
  }
  for (const HelpSection& s : sections) {
    EXPECT_LE(std::strlen(s.title), 37u) << s.title;
    for (const KeyHelp& k : s.keys) {
      EXPECT_LE(std::strlen(KeyLabel(k)), static_cast<size_t>(kHelpLabelCells)) << s.title << ": " << KeyLabel(k);
      EXPECT_LE(std::strlen(k.help), static_cast<size_t>(kHelpTextCells)) << s.title << ": " << k.help;
    }
  }
}

TEST_F(AppFixture, QuestionMarkShowsTheKeysAndAnyKeyBringsThePageBack) {
  Start();
  keyboard.Feed(std::string_view("12\x1b", 3));
  app->Pass(key::kF8);  // an edit, so the page comes back with its mark
  std::vector<std::string> page;
  for (int y = 4; y <= 23; ++y) page.push_back(Row(y));
  const uint8_t marked_fg = screen.at(14, 4).fg;
  trace.Clear();
  // With no key to close it, the overlay is left waiting on screen.
  EXPECT_THROW(app->Pass('?'), KeysExhausted);
  std::string all;
  for (int y = 4; y <= 23; ++y) all += Row(y);
  for (const char* want : {"Main screen", "this list of keys", "grab: read the page", "PgDn",
                           "Hex editor (F8)", "? lists the keys"}) {
    EXPECT_NE(all.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(Row(25).substr(0, 79), kKeyBar);
  // F1 closes it, and does not grab.
  keyboard.Feed(std::string_view("\0\x3b", 2));
  app->Pass('?');
  EXPECT_TRUE(trace.entries().empty()) << "the overlay reads nothing";
  for (int y = 4; y <= 23; ++y) EXPECT_EQ(Row(y), page[static_cast<size_t>(y - 4)]) << y;
  EXPECT_EQ(screen.at(14, 4).fg, marked_fg);
  EXPECT_EQ(keyboard.waiting(), 0u);
  EXPECT_EQ(app->running, 1);
}

TEST_F(AppFixture, RunEndsWithTheFarewell) {
  keyboard.Feed("\x1b");
  App a(link, screen, keyboard, Options{});
  EXPECT_EQ(a.Run(), 0);
  EXPECT_EQ(screen.Text(1, 3, 25), "Thanx for using MEMKITE !");
  EXPECT_EQ(screen.at(1, 3).bg, kBlack);
  EXPECT_EQ(screen.wherey(), 5);
}

TEST_F(AppFixture, IdleMainLoopWaitsForAKeyInsteadOfPolling) {
  keyboard.FeedAfterPolls(1000000, "\x1b");
  App a(link, screen, keyboard, Options{});
  a.Start();
  a.MainLoop();
  // The loop slept until the key came instead of polling a million times.
  EXPECT_LT(keyboard.polls(), 10u);
  EXPECT_EQ(keyboard.waits(), 1u);
}

// Page reads (read commands of 320 bytes) in the recorded traffic.
size_t PageReads(const std::vector<uint8_t>& codes) {
  size_t n = 0;
  for (uint8_t c : codes) n += c == kCmdRead;
  return n;
}

TEST_F(AppFixture, ContinuousDiffRefreshesAtItsRateAndSleepsBetween) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    size_t refreshes;  // over one second, the last one the ESC pass's
  };
  // Refreshes at 0, P, 2P, ... while t < 1 s (P rounded down to whole
  // microseconds), then the one of the pass that reads the ESC at 1 s.
  const Case cases[] = {
      {"default 30 a second", {"-c"}, 31 + 1},
      {"-r10", {"-c", "-r10"}, 10 + 1},
      {"-r60", {"-c", "-r60"}, 61 + 1},
      {"-r1", {"-c", "-r1"}, 1 + 1},
      {"-r1000", {"-c", "-r1000"}, 1000 + 1},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"memkite"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    App a(link, screen, keyboard, ScanOptions(static_cast<int>(argv.size()), argv.data()));
    a.Start();
    trace.Clear();
    const uint64_t t0 = clock.NowMicros();
    const uint64_t polls0 = keyboard.polls();
    keyboard.FeedAt(t0 + 1'000'000, "\x1b");
    a.MainLoop();
    EXPECT_EQ(PageReads(Codes()), c.refreshes) << c.name;
    EXPECT_EQ(clock.NowMicros(), t0 + 1'000'000) << c.name;
    // The loop slept between refreshes: a few looks at the keyboard per
    // refresh, not a spin.
    EXPECT_LE(keyboard.polls() - polls0, 4 * c.refreshes) << c.name;
  }
}

TEST_F(AppFixture, RateZeroRefreshesAsFastAsTheLinkGoes) {
  Options o;
  o.cont = 1;
  o.refresh_rate = 0;
  App a(link, screen, keyboard, o);
  a.Start();
  trace.Clear();
  const uint64_t waits0 = keyboard.timed_waits() + keyboard.waits();
  keyboard.FeedAfterPolls(50, "\x1b");
  a.MainLoop();
  // A refresh at every pass and no wait at all, as the loop did before it
  // was paced.
  EXPECT_GE(PageReads(Codes()), 40u);
  EXPECT_EQ(keyboard.timed_waits() + keyboard.waits(), waits0);
}

TEST_F(AppFixture, ContinuousDiffOffWaitsForAKeyWithoutADeadline) {
  App a(link, screen, keyboard, Options{});
  a.Start();
  trace.Clear();
  keyboard.FeedAt(clock.NowMicros() + 5'000'000, "\x1b");
  a.MainLoop();
  EXPECT_TRUE(trace.entries().empty());
  EXPECT_EQ(keyboard.timed_waits(), 0u);
  EXPECT_EQ(keyboard.waits(), 1u);
}

TEST_F(AppFixture, KeysDuringContinuousDiffAreTakenAtOnce) {
  // A key between two refreshes ends the wait when it comes, not when the
  // next refresh is due, and its pass ends with a refresh.
  Options o;
  o.cont = 1;
  App a(link, screen, keyboard, o);
  a.Start();
  const uint64_t t0 = clock.NowMicros();
  keyboard.FeedAt(t0 + 10'000, std::string("\0", 1) + "\x50");  // Down, 10 ms in
  keyboard.FeedAt(t0 + 20'000, "\x1b");
  trace.Clear();
  a.MainLoop();
  EXPECT_EQ(static_cast<uint32_t>(a.adr), 0x80100010u);
  EXPECT_EQ(clock.NowMicros(), t0 + 20'000);
  // The refresh at 0, Down's grab and its refresh, the ESC pass's refresh.
  EXPECT_EQ(PageReads(Codes()), 4u);
}

TEST_F(AppFixture, APeriodicJobRunsBetweenKeysWithoutContinuousDiff) {
  App a(link, screen, keyboard, Options{});
  a.Start();
  std::vector<uint64_t> runs;
  PeriodicJob tick;
  tick.name = "tick";
  tick.period_us = 100'000;
  tick.run = [&] { runs.push_back(clock.NowMicros()); };
  const uint64_t t0 = clock.NowMicros();
  a.AddJob(std::move(tick));
  keyboard.FeedAt(t0 + 350'000, "\x1b");
  a.MainLoop();
  EXPECT_EQ(runs, (std::vector<uint64_t>{t0, t0 + 100'000, t0 + 200'000, t0 + 300'000}));
  // A job that is not wanted leaves the loop sleeping without a deadline.
  PeriodicJob never;
  never.period_us = 1000;
  never.wanted = [] { return false; };
  never.run = [&] { ADD_FAILURE() << "an unwanted job ran"; };
  App b(link, screen, keyboard, Options{});
  b.AddJob(std::move(never));
  b.Start();
  const uint64_t timed = keyboard.timed_waits();
  keyboard.FeedAt(clock.NowMicros() + 1'000'000, "\x1b");
  b.MainLoop();
  EXPECT_EQ(keyboard.timed_waits(), timed);
}

TEST_F(AppFixture, SearchFromTheMainLoop) {
  std::memcpy(Ram(0x80012345), "NEEDLE", 6);
  Start();
  keyboard.Feed("\r\rtneedle\r");
  app->Pass(key::kF9);
  EXPECT_EQ(static_cast<uint32_t>(app->adr), 0x80012345u);
  EXPECT_EQ(FirstLabel(), "$80012345: ");
  EXPECT_EQ(screen.Text(63, 4, 6), "NEEDLE");
}

TEST_F(AppFixture, OptionBSearchesInPageReads) {
  // The default range is 2 MiB + 1 starts: the byte walk makes over two
  // million read commands, the block search about 6,600.
  std::memcpy(Ram(0x80012345), "NEEDLE", 6);
  for (bool block : {false, true}) {
    Options o;
    o.block_search = block;
    Start(o);
    keyboard.Feed("\r\rtneedle\r");
    app->Pass(key::kF9);
    EXPECT_EQ(static_cast<uint32_t>(app->adr), 0x80012345u) << block;
    EXPECT_EQ(FirstLabel(), "$80012345: ") << block;
    const size_t reads = PageReads(Codes());
    // The walk, then the grab at the match.
    if (block) {
      EXPECT_EQ(reads, 0x12345u / 320 + 1 + 1);
    } else {
      EXPECT_GT(reads, 0x12345u);
    }
    if (block) {
      app->Pass(key::kF10);  // no second NEEDLE up to the range end: the view stays
      EXPECT_EQ(static_cast<uint32_t>(app->adr), 0x80012345u);
    }
  }
}

TEST_F(AppFixture, CancelledSearchRepaintsTheGrabWithoutARead) {
  Start();
  keyboard.Feed("\x1b");
  app->Pass(key::kF9);
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(FirstLabel(), "$80100000: ");
  EXPECT_NE(screen.at(15, 10).ch, 0xDA);
}

}  // namespace
}  // namespace memkite

namespace memkite {
namespace {

// s opens the hunt; Enter on a candidate shows the page from it, ESC the page
// that was on view, from the grab and without a read.
TEST_F(AppFixture, HuntKeyOpensTheHuntAndComesBackToThePage) {
  Start();
  std::string error;
  ASSERT_TRUE(app->hunt.SetRange(0x80100000, 0x801000FF, &error));
  const uint8_t target = *Ram(0x80100042);
  app->hunt.SetAlign(1, &error);
  // s, f, u8 (four Lefts from u32), "=" (one Right), the byte's value, Enter
  // on the first candidate.
  std::string keys = "f";
  for (int i = 0; i < 4; ++i) keys += std::string("\0\x4b", 2);
  keys += "\r" + std::string("\0\x4d", 2) + "\r" + std::to_string(target) + "\r\r";
  keyboard.Feed(keys);
  app->Pass('s');
  ASSERT_TRUE(app->hunt.active());
  ASSERT_GE(app->hunt.count(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(app->adr), app->hunt.AddressAt(0));
  char label[16];
  std::snprintf(label, sizeof label, "$%08x: ", app->hunt.AddressAt(0));
  EXPECT_EQ(FirstLabel(), label);

  trace.Clear();
  keyboard.FeedAt(1'000'000, "\x1b");  // after a refresh of the values on view
  app->Pass('s');
  EXPECT_EQ(FirstLabel(), label);
  // Only the refresh of the values on view went to the console.
  EXPECT_FALSE(Codes().empty());
  for (uint8_t code : Codes()) EXPECT_TRUE(code == kCmdRead || code == kCmdResume);
  EXPECT_EQ(static_cast<uint32_t>(app->adr), app->hunt.AddressAt(0));
}

}  // namespace
}  // namespace memkite
