// SPDX-License-Identifier: MIT
#include "view/hunt_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testing/screen_link_rig.h"
#include "view/hunt_map.h"
#include "view/list_model.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

using namespace std::string_literals;

const std::string kUp = "\0\x48"s, kDown = "\0\x50"s, kLeft = "\0\x4b"s, kRight = "\0\x4d"s;
constexpr uint32_t kBase = 0x80020000;

struct HuntScreenTest : ::testing::Test, ScreenLinkRig {
  HuntScreenTest() {
    std::memset(sim.console.ram() + 0x20000, 0, 0x1000);
    std::string error;
    EXPECT_TRUE(hunt.SetRange(kBase, kBase + 0xFFF, &error));
  }
  void Poke(uint32_t adr, std::initializer_list<uint8_t> bytes) {
    std::memcpy(Ram(adr), bytes.begin(), bytes.size());
  }
  // The whole view area as text, for finding things in it.
  std::string View() const {
    std::string s;
    for (int row = 4; row <= 23; ++row) s += screen.Text(3, row, 76) + "\n";
    return s;
  }
  std::string Message() const { return screen.Text(46, 2, 34); }
  // The first scan dialog from its opening key: from u32, `lefts` times Left
  // for the type, `rights` times Right for the operation, then the value.
  void FirstScan(int lefts, int rights, const std::string& value) {
    std::string keys;
    for (int i = 0; i < lefts; ++i) keys += kLeft;
    keys += "\r";
    for (int i = 0; i < rights; ++i) keys += kRight;
    keys += "\r" + value;
    keyboard.Feed(keys);
    view.HandleKey('f');
  }
  Hunt hunt;
  HuntScreen view{link, screen, keyboard, hunt};
};

TEST_F(HuntScreenTest, EveryKeyOfTheTableIsShownOnTheScreen) {
  view.Paint();
  const std::string keys = screen.Text(3, 20, 76) + screen.Text(3, 21, 76) + screen.Text(3, 22, 76) +
                           screen.Text(3, 23, 76);
  for (const HuntScreen::Key& k : HuntScreen::Keys()) {
    if (k.label != nullptr) {
      EXPECT_NE(keys.find(k.label), std::string::npos) << k.label;
    }
  }
  // One next-scan key for every operation a next scan takes.
  for (HuntOp op : kHuntOps) {
    if (!HuntOpNext(op)) continue;
    bool bound = false;
    for (const HuntScreen::Key& k : HuntScreen::Keys()) bound = bound || (k.op == op && k.run != nullptr && k.code != 'f');
    EXPECT_TRUE(bound) << HuntOpName(op);
  }
}

TEST_F(HuntScreenTest, FirstScanDialogTakesTypeOperationAndValue) {
  Poke(kBase + 0x10, {100});
  Poke(kBase + 0x801, {100});
  FirstScan(4, 1, "100\r");  // u8, =, 100
  ASSERT_TRUE(hunt.active());
  EXPECT_EQ(hunt.type(), HuntType::kU8);
  EXPECT_EQ(hunt.count(), 2u);
  const std::string v = View();
  EXPECT_NE(v.find("Value hunt: u8 at $80020000-$80020fff, align 1"), std::string::npos) << v;
  EXPECT_NE(v.find("2 candidates"), std::string::npos);
  EXPECT_NE(v.find("Last scan: = 100"), std::string::npos);
  EXPECT_EQ(screen.Text(5, 7, 9), "$80020010");
  EXPECT_EQ(screen.Text(5, 8, 9), "$80020801");
  EXPECT_EQ(screen.Text(41, 7, 12), "100 ($64)   ");
  EXPECT_EQ(Message().substr(0, 21), "hunt: 2 candidates   ");
  // The chosen row stands out.
  EXPECT_EQ(screen.at(5, 7).bg, kLightGrey);
  EXPECT_EQ(screen.at(5, 8).bg, kBlue);
}

TEST_F(HuntScreenTest, OneCandidateIsSaidInTheSingular) {
  Poke(kBase + 0x10, {77});
  FirstScan(4, 1, "77\r");
  ASSERT_EQ(hunt.count(), 1u);
  const std::string v = View();
  EXPECT_NE(v.find("align 1                   1 candidate\n"), std::string::npos) << v;
  EXPECT_EQ(v.find("1 candidates"), std::string::npos) << v;
  EXPECT_EQ(Message().substr(0, 20), "hunt: 1 candidate   ");
}

// A terminal taller than 25 rows: the list goes on in a box below the
// screen, the screen's rows as at 80x25.
// On a terminal of 33 rows or more the list runs on without a break: the
// view area's rows 7 to 23, then the box below the screen, with the scan
// line and the keys at the box's foot. Below 33 rows the keys keep their
// place and the list goes on below them.
TEST_F(HuntScreenTest, ATallTerminalListsMoreCandidatesBelowTheScreen) {
  EXPECT_EQ(HuntScreen::ListRows(25), 12);
  EXPECT_EQ(HuntScreen::ListRows(28), 13);
  EXPECT_EQ(HuntScreen::ListRows(32), 17);
  EXPECT_FALSE(HuntScreen::RunsOn(32));
  EXPECT_TRUE(HuntScreen::RunsOn(33));
  EXPECT_EQ(HuntScreen::ListRows(33), 18);
  EXPECT_EQ(HuntScreen::ListRows(40), 25);
  for (uint32_t i = 0; i < 30; ++i) Poke(kBase + 0x100 + i, {42});
  screen.Resize(80, 40);
  FirstScan(4, 1, "42\r");
  ASSERT_EQ(hunt.count(), 30u);
  EXPECT_EQ(screen.Text(5, 18, 9), "$8002010b") << "the 12th";
  EXPECT_EQ(screen.Text(5, 19, 9), "$8002010c") << "the 13th, where the scan line was";
  EXPECT_EQ(screen.Text(5, 23, 9), "$80020110") << "the 17th on the view area's last row";
  EXPECT_EQ(screen.Text(1, 26, 2), "\xDA\xC4");
  EXPECT_EQ(screen.Text(80, 40, 1), "\xD9");
  EXPECT_EQ(screen.Text(5, 27, 9), "$80020111") << "the 18th, the first below";
  EXPECT_EQ(screen.Text(5, 34, 9), "$80020118") << "the 25th, above the scan line";
  EXPECT_EQ(screen.Text(3, 35, 16), "Next first scan:");
  EXPECT_EQ(screen.Text(3, 36, 1), "f");
  EXPECT_EQ(screen.at(3, 36).fg, kWhite);
  for (int i = 0; i < 20; ++i) view.HandleKey(key::kDown);
  EXPECT_EQ(view.list().top, 0u) << "the 21st is in view without a scroll";
  EXPECT_EQ(screen.at(5, 30).bg, kLightGrey);
  EXPECT_EQ(screen.Text(3, 30, 1), "\x10");
}

TEST_F(HuntScreenTest, AValueOutOfRangeIsRefusedAndTheDialogStays) {
  FirstScan(4, 1, "300\r-1\r\x1b");  // u8 = 300, then -1: both refused, then ESC
  EXPECT_FALSE(hunt.active());
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(Message(), "'-1' is out of range for u8 (0 to ");
  // Refused, then taken from the same box.
  FirstScan(4, 1, "abc\r$ff\r");
  ASSERT_TRUE(hunt.active());
  EXPECT_EQ(hunt.last_filter().a, 255);
}

TEST_F(HuntScreenTest, NextScanKeysNarrowAndEnterChoosesTheRow) {
  Poke(kBase + 0x20, {5});
  Poke(kBase + 0x40, {5});
  Poke(kBase + 0x60, {5});
  FirstScan(4, 1, "5\r");
  ASSERT_EQ(hunt.count(), 3u);
  Poke(kBase + 0x20, {6});
  Poke(kBase + 0x40, {4});
  Poke(kBase + 0x60, {7});
  view.HandleKey('+');
  EXPECT_EQ(hunt.count(), 2u);
  EXPECT_EQ(hunt.last_filter().op, HuntOp::kIncreased);
  keyboard.Feed("2\r");
  view.HandleKey('i');  // increased by 2: nothing moved since
  EXPECT_EQ(hunt.count(), 0u);
  EXPECT_NE(View().find("No candidate is left"), std::string::npos);
  view.HandleKey('z');
  EXPECT_EQ(hunt.count(), 2u);
  EXPECT_EQ(Message().substr(0, 22), "undone: 2 candidates  ");
  view.HandleKey(key::kDown);
  EXPECT_EQ(view.list().selected, 1u);
  view.HandleKey(key::kEnter);
  EXPECT_TRUE(view.closed());
  ASSERT_TRUE(view.chosen());
  EXPECT_EQ(view.chosen_address(), kBase + 0x60);
}

TEST_F(HuntScreenTest, NextScanWithoutAHuntSaysSo) {
  view.HandleKey('c');
  EXPECT_EQ(Message().substr(0, 25), "no hunt yet: f starts one");
  EXPECT_TRUE(Written().empty());
}

TEST_F(HuntScreenTest, RefreshShowsTheValueNowBesideTheLastScans) {
  Poke(kBase + 0x100, {0x34, 0x12});
  FirstScan(2, 1, "$1234\r");  // u16 = $1234
  ASSERT_EQ(hunt.count(), 1u);
  Poke(kBase + 0x100, {0x35, 0x12});
  trace.Clear();
  view.Refresh();
  EXPECT_EQ(screen.Text(16, 7, 24), "4661 ($1235)            ");
  EXPECT_EQ(screen.Text(41, 7, 16), "4660 ($1234)    ");
  EXPECT_EQ(screen.at(16, 7).fg, kRed);  // changed, on the chosen row
  // One page read for the one candidate on view, then the resume.
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdRead, kCmdResume}));
}

TEST_F(HuntScreenTest, EscDuringAScanCancelsItAndKeepsTheHunt) {
  FirstScan(4, 0, "");  // u8, unknown
  ASSERT_EQ(hunt.count(), 0x1000u);
  std::string error;
  ASSERT_TRUE(hunt.SetRange(Hunt::kDefaultStart, Hunt::kDefaultEnd, &error));
  sim.card.faults().busy_polls = 1;
  keyboard.FeedAfterPolls(5000, "\x1b");
  keyboard.Feed(kRight + kRight + "\r\r");  // u16 unknown over 2 MiB
  view.HandleKey('f');
  EXPECT_EQ(hunt.type(), HuntType::kU8);
  EXPECT_EQ(hunt.count(), 0x1000u);
  EXPECT_EQ(Message().substr(0, 30), "scan cancelled, hunt as before");
  EXPECT_EQ(keyboard.waiting(), 0u);  // the ESC was taken by the scan
}

TEST_F(HuntScreenTest, RunEndsWithEscAndPaintsTheProgressOfAScan) {
  // u8 unknown; ESC comes later: typed during the scan, it would cancel it.
  keyboard.Feed("f" + kLeft + kLeft + kLeft + kLeft + "\r\r");
  keyboard.FeedAt(1'000'000, "\x1b");
  uint32_t adr = 0;
  EXPECT_FALSE(view.Run(&adr));
  EXPECT_TRUE(hunt.active());
  EXPECT_NE(screen.Text(3, 19, 76).find("Next first scan: $80020000-$80020fff, align natural"),
            std::string::npos);
}

TEST_F(HuntScreenTest, MapEnterOpensTheFirstCandidateOfTheCell) {
  Poke(kBase + 0x900, {9});
  FirstScan(4, 1, "9\r");
  ASSERT_EQ(hunt.count(), 1u);
  // The map opens on the cell of the chosen candidate (4 KiB in cells of 4
  // bytes: cell 576).
  keyboard.Feed("\r");
  view.HandleKey('m');
  ASSERT_TRUE(view.chosen());
  EXPECT_EQ(view.chosen_address(), kBase + 0x900);
}

TEST_F(HuntScreenTest, MapShadesCellsByTheirShareOfCandidates) {
  FirstScan(4, 0, "");  // every byte of 4 KiB
  Poke(kBase, {1});
  view.HandleKey('c');  // one byte changed: cell 0 holds 1 of 64
  ASSERT_EQ(hunt.count(), 1u);
  const MapGeometry g = MapFor(hunt.start(), 0x1000);
  EXPECT_EQ(g.block, 4u);
  EXPECT_EQ(g.rows, 16);
  keyboard.Feed(kRight + "\x1b");
  view.HandleKey('m');
  EXPECT_FALSE(view.chosen());
  PaintHuntMap(screen, hunt, g, hunt.CountPerBlock(g.block), 1);
  EXPECT_EQ(screen.at(14, 6).ch, 0xB1);  // 1 of the cell's 4 bytes
  EXPECT_EQ(screen.at(14, 6).fg, kYellow);
  EXPECT_EQ(screen.at(15, 6).ch, 0xFA);  // none, under the cursor
  EXPECT_EQ(screen.at(15, 6).bg, kLightGrey);
  EXPECT_EQ(screen.Text(4, 6, 9), "$80020000");
  EXPECT_EQ(screen.Text(4, 7, 9), "$80020100");
  EXPECT_EQ(MapShade(0, 64), 0xFA);
  EXPECT_EQ(MapShade(1, 64), 0xB0);
  EXPECT_EQ(MapShade(32, 64), 0xB1);
  EXPECT_EQ(MapShade(33, 64), 0xB2);
  EXPECT_EQ(MapShade(64, 64), 0xDB);
}

// Every key of the map's table moves as it says; keys not in it do nothing.
TEST_F(HuntScreenTest, MapKeysMoveTheCursorOverTheGrid) {
  FirstScan(4, 0, "");  // every byte of 4 KiB: cells of 4 bytes, 64 a row
  struct Case {
    const char* name;
    std::string keys;
    uint32_t want;  // offset of the cell opened
  };
  const std::string kPgDn = "\0\x51"s, kPgUp = "\0\x49"s, kEnd = "\0\x4f"s, kHome = "\0\x47"s;
  const Case cases[] = {
      {"down, right", kDown + kRight + "\r", (64 + 1) * 4},
      {"page down", kPgDn + "\r", 4 * 64 * 4},
      {"up from the top row stays", kRight + kUp + kPgUp + "\r", 4},
      {"left from the first cell stays", kLeft + "x\r", 0},
      {"end", kEnd + "\r", 0xFFC},
      {"end, home", kEnd + kHome + "\r", 0},
      {"down past the last row stops at the last cell", kEnd + kLeft + kPgDn + "\r", 0xFFC},
  };
  for (const Case& c : cases) {
    keyboard.Feed(c.keys);
    uint32_t adr = 0;
    ASSERT_TRUE(RunHuntMap(screen, keyboard, nullptr, hunt, kBase, &adr)) << c.name;
    EXPECT_EQ(adr - kBase, c.want) << c.name;
  }
  keyboard.Feed("\x1b");
  uint32_t adr = 0;
  EXPECT_FALSE(RunHuntMap(screen, keyboard, nullptr, hunt, kBase, &adr));
}

// A snapshot taken with k: next scans compare with it until v moves on to
// the last scan, then the first.
TEST_F(HuntScreenTest, SnapshotsAndWhatNextScansCompareWith) {
  Poke(kBase + 0x10, {5});
  Poke(kBase + 0x20, {5});
  FirstScan(4, 1, "5\r");
  ASSERT_EQ(hunt.count(), 2u);
  Poke(kBase + 0x20, {9});
  keyboard.Feed("\r");  // the name offered: snap1
  view.HandleKey('k');
  ASSERT_EQ(hunt.snapshots().size(), 1u);
  EXPECT_EQ(hunt.snapshots()[0].name, "snap1");
  EXPECT_NE(screen.Text(3, 19, 76).find("vs snap1"), std::string::npos) << View();
  Poke(kBase + 0x10, {6});
  view.HandleKey('c');  // changed since the snapshot: only 0x10 (0x20 was 9 in it)
  ASSERT_EQ(hunt.count(), 1u);
  EXPECT_EQ(hunt.AddressAt(0), kBase + 0x10);
  EXPECT_NE(View().find("Last scan: changed than snap1"), std::string::npos) << View();
  view.HandleKey('z');
  view.HandleKey('v');
  EXPECT_EQ(Message().substr(0, 27), "next scans vs the last scan");
  view.HandleKey('v');
  EXPECT_EQ(Message().substr(0, 20), "next scans vs first ");
  view.HandleKey('c');  // changed since the first scan: both
  EXPECT_EQ(hunt.count(), 2u);
  // The list shows the first scan's value beside the last one's.
  EXPECT_NE(View().find("  At the first"), std::string::npos);
  EXPECT_EQ(screen.Text(64, 7, 2), "5 ");
  EXPECT_EQ(screen.Text(41, 7, 8), "6 ($06) ");
}

TEST_F(HuntScreenTest, TriageWritesTheCandidatesOnViewAndYPutsThemBack) {
  Poke(kBase + 0x10, {5, 0});
  Poke(kBase + 0x30, {5, 0});
  FirstScan(2, 1, "5\r");  // u16 = 5
  ASSERT_EQ(hunt.count(), 2u);
  keyboard.Feed("300\r");
  view.HandleKey('t');
  EXPECT_EQ(Ram16(kBase + 0x10), 300);
  EXPECT_EQ(Ram16(kBase + 0x30), 301);
  EXPECT_EQ(Message().substr(0, 33), "triage: 2 written from 300; y put");
  view.HandleKey('y');
  EXPECT_EQ(Ram16(kBase + 0x10), 5);
  EXPECT_EQ(Ram16(kBase + 0x30), 5);
  EXPECT_EQ(Message().substr(0, 19), "triage: 2 put back ");
  view.HandleKey('y');
  EXPECT_EQ(Message().substr(0, 19), "no triage under way");
}

// g lists the code that uses the chosen candidate; ESC comes back to the list.
TEST_F(HuntScreenTest, CodeThatUsesTheChosenCandidate) {
  std::memset(sim.console.ram(), 0, 0x200000);
  Poke(kBase + 0x40, {7});
  const uint32_t lui = 0x3c018002, sw = 0xac220040;  // lui at,0x8002; sw v0,0x40(at)
  std::memcpy(Ram(0x80010000), &lui, 4);
  std::memcpy(Ram(0x80010004), &sw, 4);
  FirstScan(4, 1, "7\r");
  ASSERT_EQ(hunt.count(), 1u);
  trace.Clear();
  keyboard.FeedAt(clock.NowMicros() + 3600000000ull, "\x1b");  // after the read
  view.HandleKey('g');
  EXPECT_EQ(keyboard.waiting(), 0u);
  const std::vector<uint8_t> codes = CommandCodes(Written());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x01), 6554) << "one read of the 2 MiB";
  EXPECT_NE(View().find("1 candidate"), std::string::npos) << "the list painted again:\n" << View();
}

// g works with the run's session: its gp finds a gp-relative store, and the
// code screen opened from the list patches into the session's patch list.
TEST_F(HuntScreenTest, CodeThatUsesTheCandidateSeesTheSessionsGpAndPatches) {
  std::memset(sim.console.ram(), 0, 0x200000);
  Poke(kBase + 0x40, {7});
  const uint32_t sw = 0xaf828040;  // sw v0,-32704(gp), gp - 0x7fc0 = kBase + 0x40
  std::memcpy(Ram(0x80010000), &sw, 4);
  HuntSide side;
  side.session.gp_known() = true;
  side.session.gp() = kBase + 0x40 + 0x7fc0;
  HuntScreen v2(link, screen, keyboard, hunt, nullptr, &side);
  keyboard.Feed(kLeft + kLeft + kLeft + kLeft + "\r" + kRight + "\r7\r");  // first u8 = 7
  v2.HandleKey('f');
  ASSERT_EQ(hunt.count(), 1u);
  // After the read: Enter on the one reference, n patches a nop there, ESC
  // from the code, ESC from the list.
  keyboard.FeedAt(clock.NowMicros() + 3600000000ull, "\rn\x1b\x1b");
  v2.HandleKey('g');
  EXPECT_EQ(keyboard.waiting(), 0u);
  const Patch* p = side.session.patches().Find(0x80010000);
  ASSERT_NE(p, nullptr) << "the reference was found with the session's gp, the patch is the session's";
  EXPECT_EQ(p->original, sw);
  uint32_t now = 1;
  std::memcpy(&now, Ram(0x80010000), 4);
  EXPECT_EQ(now, 0u);
}

TEST_F(HuntScreenTest, PointersFindTheChainsToTheChosenCandidateAndKeepThem) {
  std::memset(sim.console.ram(), 0, 0x200000);
  Poke(kBase + 0x40, {7});
  const uint32_t block = kBase, holder = 0x80001000;
  std::memcpy(Ram(holder), &block, 4);  // a word that points $40 before the value
  FirstScan(4, 1, "7\r");
  ASSERT_EQ(hunt.count(), 1u);
  HuntSide side;
  HuntScreen v2(link, screen, keyboard, hunt, nullptr, &side);
  keyboard.Feed(" ");  // closes the box of chains
  v2.HandleKey('p');
  EXPECT_TRUE(side.chains_found);
  ASSERT_FALSE(side.chains.empty());
  EXPECT_EQ(side.chains[0], (PointerChain{holder, {0x40}}));
  EXPECT_EQ(keyboard.waiting(), 0u);
  // The game moves the value; p again keeps the chain that still leads.
  std::memset(Ram(kBase + 0x40), 0, 1);
  Poke(kBase + 0x840, {7});
  const uint32_t moved = kBase + 0x800;
  std::memcpy(Ram(holder), &moved, 4);
  FirstScan(4, 1, "7\r");
  ASSERT_EQ(hunt.AddressAt(0), kBase + 0x840);
  keyboard.Feed("\r ");  // "keep those leading here", then the box
  v2.HandleKey('p');
  ASSERT_EQ(side.chains.size(), 1u);
  EXPECT_EQ(side.chains[0], (PointerChain{holder, {0x40}}));
  EXPECT_EQ(Message().substr(0, 25), "1 chains still lead there");
  // w in the box puts the first chain on the watch list.
  std::vector<WatchEntry> watched;
  side.take_watches = [&watched](const std::vector<WatchEntry>& w) { watched = w; };
  keyboard.Feed("\rw");
  v2.HandleKey('p');
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].chain, (PointerChain{holder, {0x40}}));
  EXPECT_EQ(watched[0].type, HuntType::kU8);
  EXPECT_EQ(Message().substr(0, 25), "watching [$80001000]+$40 ");
}

TEST_F(HuntScreenTest, SessionsSaveAndLoadTheHuntAndAskForAnotherLink) {
  TempFolder dir;
  HuntSide side;
  side.data_folder = dir.path();
  side.link_name = "sim";
  std::vector<WatchEntry> taken;
  side.watches = [] { return std::vector<WatchEntry>{{0x80020010, ValueType::kU8, "x", false, 0}}; };
  side.take_watches = [&taken](const std::vector<WatchEntry>& w) { taken = w; };
  HuntScreen v2(link, screen, keyboard, hunt, nullptr, &side);
  Poke(kBase + 0x10, {5});
  FirstScan(4, 1, "5\r");
  keyboard.Feed("\r");  // the name offered: hunt.session
  v2.HandleKey('o');
  EXPECT_EQ(Message().substr(0, 18), "saved hunt.session");
  ASSERT_TRUE(hunt.Undo());
  ASSERT_FALSE(hunt.active());
  keyboard.Feed("\r");
  v2.HandleKey('l');
  ASSERT_TRUE(hunt.active());
  EXPECT_EQ(hunt.count(), 1u);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(Message().substr(0, 20), "loaded: 1 candidate ");
  // On another link it asks first: "no" leaves the hunt as it is.
  side.link_name = "card";
  ASSERT_TRUE(hunt.Undo());
  keyboard.Feed("\r\r");  // the name, then "no"
  v2.HandleKey('l');
  EXPECT_FALSE(hunt.active());
  keyboard.Feed("\r" + kRight + "\r");  // the name, then "load it"
  v2.HandleKey('l');
  EXPECT_TRUE(hunt.active());
}

// "other" takes any type as its words: fixed point is typed and shown as a
// decimal.
TEST_F(HuntScreenTest, OtherTypesAreTypedAsWords) {
  Poke(kBase + 0x10, {0x00, 0x18, 0x00, 0x00});  // 1.5 in fxs20.12
  keyboard.Feed(kRight + kRight + kRight + "\r" + "\r" + kRight + "\r" + "1.5\r");
  view.HandleKey('f');  // other, fxs20.12 as offered, =, 1.5
  ASSERT_TRUE(hunt.active());
  EXPECT_EQ(ScanTypeName(hunt.scan_type()), "fxs20.12");
  EXPECT_EQ(hunt.count(), 1u);
  EXPECT_NE(View().find("Value hunt: fxs20.12 at $80020000"), std::string::npos) << View();
  EXPECT_EQ(screen.Text(41, 7, 16), "1.5 ($00001800) ");
  view.HandleKey('+');
  EXPECT_EQ(hunt.count(), 0u);
}

TEST(ListModel, MovesKeepTheChoiceInView) {
  ListModel m;
  m.count = 30;
  m.visible = 10;
  m.Move(key::kDown);
  EXPECT_EQ(m.selected, 1u);
  EXPECT_EQ(m.top, 0u);
  m.Move(key::kPgDn);
  EXPECT_EQ(m.selected, 11u);
  EXPECT_EQ(m.top, 10u);
  m.Move(key::kPgDn);
  m.Move(key::kPgDn);
  EXPECT_EQ(m.selected, 29u);
  EXPECT_EQ(m.top, 20u);  // no blank rows at the end
  m.Move(key::kHome);
  EXPECT_EQ(m.selected, 0u);
  EXPECT_EQ(m.top, 0u);
  m.Move(key::kUp);
  EXPECT_EQ(m.selected, 0u);
  m.Move(key::kEnd);
  EXPECT_EQ(m.selected, 29u);
  m.count = 5;  // a scan left fewer
  m.Clamp();
  EXPECT_EQ(m.selected, 4u);
  EXPECT_EQ(m.top, 0u);
  m.count = 0;
  m.Clamp();
  EXPECT_EQ(m.selected, 0u);
  EXPECT_FALSE(m.Move('x'));
}

}  // namespace
}  // namespace memkite
