// SPDX-License-Identifier: MIT
#include "view/search_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/sim_link_rig.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "testing/search_cases.h"

namespace memkite {
namespace {

using namespace std::literals;

// Runs the memory searches and the search dialog against a simulated console and checks three
// things: the result, the commands that reached the card and the cells on the screen. A Rig joins
// console, card, recording port, link, screen and scripted keyboard. A test places bytes and feeds
// keys first, then runs a walk or the dialog, and then reads the traffic back out of the recorded
// port writes. The byte walk is pinned read by read, and the block search is then held to the byte
// walk's outcome on equal memory. Table-driven tests build a new rig for each case, because
// traffic, keys and screen contents add up within one.
constexpr uint32_t kBase = 0x80001000;  // inside the simulated console's RAM

// A console with a byte at every 32-bit address (0 unless a test sets one),
// for the walks near 0x7FFFFFFF and through 0xFFFFFFFF / 0x00000000, which
// lie outside the simulated console's RAM.
class AnyAddressConsole : public Console {
 public:
  // Looks the address up with find, so reading an address that no test has set adds no entry to
  // the map.
  uint8_t ReadByte(uint32_t addr) override {
    const auto it = bytes_.find(addr);
    return it == bytes_.end() ? 0 : it->second;
  }
  void WriteByte(uint32_t addr, uint8_t value) override { bytes_[addr] = value; }
  void Halt() override {}
  void Resume() override {}
  void Reset() override {}
  uint32_t Status() override { return 0; }
  // Halt and Resume keep no state here, so this stays false even after a resume command. The test
  // that checks whether the console runs again therefore uses the simulated console and not this
  // one.
  bool Running() const override { return false; }

 private:
  std::map<uint32_t, uint8_t> bytes_;
};

// The search wired to the simulated card, its traffic recorded.
struct Rig {
  // The flag picks the card the recording port passes its writes to: the simulated console's, or
  // the one over AnyAddressConsole. The casts give both branches of the conditional the type
  // Port&. Tests that walk outside the simulated RAM must pass true.
  explicit Rig(bool any_address = false)
      : trace(any_address ? static_cast<Port&>(wide_card) : static_cast<Port&>(sim.card)) {
    // Switched on before a test runs its first walk, since Reads, ReadSizes and Codes are all
    // worked out from the recorded writes.
    trace.SetRecording(true);
    sim.console.SetDemo(false);
    // Attached in the body because `messages` is declared after `link` and is therefore built
    // after it.
    link.SetObserver(&messages);
  }

  // Places bytes in console memory, starting at addr.
  void Put(uint32_t addr, std::string_view bytes) {
    // Writes to both consoles, so a test need not care which one its rig is wired to. The cast to
    // 32 bits lets the address wrap: two bytes placed at FFFFFFFF land at FFFFFFFF and 00000000.
    // The length comes from the string_view, so a plain literal ends at its first 00 byte; data
    // holding 00 has to be passed as an sv literal or a sized std::string.
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto a = static_cast<uint32_t>(addr + i);
      const auto b = static_cast<uint8_t>(bytes[i]);
      sim.console.WriteByte(a, b);
      wide.WriteByte(a, b);
    }
  }

  // Each walk notes in `stopped` and `stopped_at` whether a key ended it, and where.
  bool Search(uint32_t sstart, uint32_t send, int mode, const char* pattern, int32_t* match) {
    // The buffer starts zeroed and at most 27 of its 28 cells are copied, so the pattern is
    // terminated however long the argument is.
    uchar buf[kPatternCells] = {};
    std::strncpy(reinterpret_cast<char*>(buf), pattern, kPatternCells - 1);
    return SearchString(link, screen, kb, static_cast<int32_t>(sstart), static_cast<int32_t>(send), mode, buf,
                        match, &stopped, &stopped_at);
  }
  bool BlockSearch(uint32_t sstart, uint32_t send, int mode, const char* pattern, int32_t* match) {
    // Lifts the single-byte check in Commands, which would otherwise fail on page-sized reads. It
    // stays set for the rest of the rig's life.
    block_reads = true;
    uchar buf[kPatternCells] = {};
    std::strncpy(reinterpret_cast<char*>(buf), pattern, kPatternCells - 1);
    return BlockSearchString(link, screen, kb, static_cast<int32_t>(sstart), static_cast<int32_t>(send), mode,
                             buf, match, &stopped, &stopped_at);
  }
  // Starts as true so that a test expecting false passes only if the walk really wrote it.
  bool stopped = true;  // set by every walk
  int32_t stopped_at = 0;

  // The console address of every single-byte read command sent, in order.
  std::vector<uint32_t> Reads() const { return Commands(kCmdRead); }
  // The lengths of the read commands sent, in order.
  std::vector<uint32_t> ReadSizes() const {
    // Filled by the same scan that yields the addresses, so entry n here is the length of the read
    // at entry n of Reads() as long as the recorded commands are complete.
    std::vector<uint32_t> sizes;
    Commands(kCmdRead, &sizes);
    return sizes;
  }
  // The command codes sent, in order.
  std::vector<uchar> Codes() const {
    // Works on the bytes written to port 0310, the stream in which Commands looks for its
    // preambles too.
    const std::vector<uint8_t> w = trace.Written(0x0310);
    std::vector<uchar> codes;
    // Written as i + 5 <= size and not as i <= size - 5, because the unsigned subtraction would
    // wrap to a huge value when fewer than five bytes were recorded.
    for (size_t i = 0; i + 5 <= w.size(); ++i) {
      if (w[i] == 0x00 && w[i + 1] == 0x69 && w[i + 2] == 0x69 && w[i + 3] == 0x6E) {
        codes.push_back(w[i + 4]);
        // Together with the loop's own ++i this skips the five bytes of preamble and code, so the
        // scan goes on behind them.
        i += 4;
      }
    }
    return codes;
  }
  bool block_reads = false;  // read commands of any length are expected
  size_t CommandCount(uchar code) const { return Commands(code).size(); }

  // The label "Current search adress : $" is 25 characters long and starts in column 21, so the
  // eight address digits fill columns 46 to 53. Eight blanks mean that no address has been written
  // yet.
  std::string Progress() const { return screen.Text(46, 12, 8); }

  // The order of these members matters, since they are built from top to bottom and later ones are
  // given earlier ones: the simulator takes the clock, the trace takes one of the cards, the link
  // takes the trace and the observer takes the keyboard.
  FakeClock clock;
  Simulator sim{clock};
  AnyAddressConsole wide;
  ProtocolEngine wide_engine{wide};
  SimCard wide_card{wide_engine};
  TracePort trace;
  Screen screen;
  ScriptedKeyboard kb;
  Link link{trace};
  RecordingObserver messages{&kb};

 private:
  // Finds each command by its preamble 00 69 69 6E and code; for a read, the
  // address follows the sync check 01..04. Other commands yield 0.
  std::vector<uint32_t> Commands(uchar code, std::vector<uint32_t>* sizes = nullptr) const {
    // A read command is 17 bytes long: preamble at offsets 0 to 3, code at 4, sync check at 5 to
    // 8, address at 9 to 12 and length at 13 to 16, both with the high byte first. So 80 00 10 00
    // 00 00 00 01 at offset 9 is a read of one byte at 80001000.
    const std::vector<uint8_t> w = trace.Written(0x0310);
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 5 <= w.size(); ++i) {
      if (w[i] != 0x00 || w[i + 1] != 0x69 || w[i + 2] != 0x69 || w[i + 3] != 0x6E ||
          w[i + 4] != code) {
        continue;
      }
      uint32_t addr = 0;
      // A read whose 17 bytes are not all recorded is still counted, with address 0, but adds no
      // length.
      if (code == kCmdRead && i + 17 <= w.size()) {
        for (size_t k = 9; k < 13; ++k) addr = (addr << 8) | w[i + k];
        const uint32_t size = (uint32_t{w[i + 13]} << 24) | (uint32_t{w[i + 14]} << 16) |
                              (uint32_t{w[i + 15]} << 8) | w[i + 16];
        // Placed here so that a byte-walk test checks the length of its reads whenever it asks for
        // their addresses, without a line of its own for it.
        if (!block_reads) {
          EXPECT_EQ(size, 1u) << "the walk reads single bytes";
        }
        if (sizes != nullptr) sizes->push_back(size);
      }
      out.push_back(addr);
    }
    return out;
  }
};

std::vector<uint32_t> Offsets(uint32_t base, std::initializer_list<uint32_t> offsets) {
  std::vector<uint32_t> v;
  for (uint32_t o : offsets) v.push_back(base + o);
  return v;
}

// --- ConvertByte -----------------------------------------------------------

TEST(ConvertByteTest, PairValues) {
  struct Case {
    const char* name;
    const char* pattern;
    // -2 stands for "whatever the console holds", because 0 to 255 are real results and -1 is
    // already taken by kNoByte.
    int expected;  // -2: the console's byte
    size_t reads;
  };
  const Case cases[] = {
      {"digits", "12", 0x12, 0},
      {"letters", "af", 0xAF, 0},
      {"wildcard high", "?5", -2, 1},
      {"wildcard low", "5?", -2, 1},
      {"wildcard pair", "??", -2, 1},
      {"lone digit is the high digit", "7", 0x70, 0},
      {"lone wildcard", "?", -2, 1},
      {"not a digit", "g1", kNoByte, 0},
      {"upper-case letter", "A0", kNoByte, 0},
      {"blank", "1 ", kNoByte, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    // C3 is the expected value of none of the rows without a wildcard, so a byte fetched from the
    // console cannot pass for a converted pair.
    rig.Put(kBase, "\xC3");
    uchar buf[kPatternCells] = {};
    // The zero behind the copied characters matters: it is what makes "7" a lone last digit, worth
    // 70 hex, and not the start of a longer pair.
    std::strcpy(reinterpret_cast<char*>(buf), c.pattern);
    const int got = ConvertByte(rig.link, buf, 0, static_cast<int32_t>(kBase));
    EXPECT_EQ(got, c.expected == -2 ? 0xC3 : c.expected) << c.name;
    // Builds a list of c.reads copies of kBase. With 0 the list is empty, which checks that plain
    // digits and unfit characters cost no traffic at all.
    EXPECT_EQ(rig.Reads(), std::vector<uint32_t>(c.reads, kBase)) << c.name;
  }
}

// --- Matching ----------------------------------------------------------------

struct MatchCase {
  const char* name;
  int mode;
  const char* pattern;
  // A string_view, so that 00 bytes in the middle of the data count towards its length.
  std::string_view ram;  // at kBase; the range is kBase .. kBase + 7
  int offset;       // of the match, -1: none
};

// Runs each case on a console of its own over the eight start addresses kBase to kBase + 7. An
// offset of -1 expects the walk to return false and to set the match to 0.
void RunMatchCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    Rig rig;
    rig.Put(kBase, c.ram);
    // A value that no case expects, so a walk that left the match untouched would show up, also
    // where nothing is found.
    int32_t match = 12345;
    const bool found = rig.Search(kBase, kBase + 7, c.mode, c.pattern, &match);
    EXPECT_EQ(found, c.offset >= 0) << c.name;
    EXPECT_EQ(match, c.offset >= 0 ? static_cast<int32_t>(kBase + static_cast<uint32_t>(c.offset))
                                   : 0)
        << c.name;
  }
}

// Several rows pair bytes that differ only in the bit 20 hex, the one that separates 'A' from 'a':
// 5B and 7B, 40 and 60, 5E and 7E, C1 and E1. Folding case by that bit alone would match them,
// whereas only a to z may be folded. The last row shows that the pattern is folded as well: a "b"
// in the cells finds a 'B' in memory.
TEST(SearchStringTest, TextMatchesLettersInEitherCase) {
  RunMatchCases({
      {"upper in RAM", kModeText, "ABC", "xxABCxx"sv, 2},
      {"lower in RAM", kModeText, "ABC", "xxabcxx"sv, 2},
      {"mixed in RAM", kModeText, "ABC", "xxAbCxx"sv, 2},
      {"last letter z", kModeText, "Z", "xyz"sv, 2},
      {"later byte differs", kModeText, "ABD", "xxabcxx"sv, -1},
      {"digits and punctuation", kModeText, "A1!", "xa1!"sv, 1},
      {"digit only itself", kModeText, "1", "\x11!Q"sv, -1},
      {"[ is not {", kModeText, "[", "{{{"sv, -1},
      {"@ is not `", kModeText, "@", "```"sv, -1},
      {"^ is not ~", kModeText, "^", "~~~"sv, -1},
      {"only a-z are upper-cased", kModeText, "\xC1", "\xE1\xE1"sv, -1},
      {"? is no wildcard", kModeText, "A?", "axa?"sv, 2},
      {"stale lower-case pattern letter", kModeText, "b", "xB"sv, 1},
  });
}

// The lone-digit rows follow "123" as the byte 12 and then a byte whose high digit is 3. In 12 40
// 12 30 the first start fails on the 4 and the third fits, giving offset 2; 12 3F fits at once
// because the low digit is ignored. The "zz" row puts FF in memory because kNoByte is -1, which
// becomes FF when cut down to a byte, so the comparison has to be made on the wider int.
TEST(SearchStringTest, HexPairsWithWildcards) {
  RunMatchCases({
      {"wildcard over 00", kModeHex, "12??34", "\x55\x12\x00\x34"sv, 1},
      {"wildcard over ff", kModeHex, "12??34", "\x55\x12\xFF\x34"sv, 1},
      {"last pair differs", kModeHex, "12??34", "\x12\x00\x35"sv, -1},
      {"first pair differs", kModeHex, "12??34", "\x13\x00\x34"sv, -1},
      {"letter digits", kModeHex, "ff80", "\x7F\xFF\x80"sv, 1},
      {"leading wildcard", kModeHex, "??34", "\x34\x34"sv, 0},
      {"lone digit, low 0", kModeHex, "123", "\x12\x40\x12\x30"sv, 2},
      {"lone digit, low f", kModeHex, "123", "\x12\x3F"sv, 0},
      {"lone digit, other high", kModeHex, "123", "\x12\x23\x12\x43"sv, -1},
      {"lone wildcard", kModeHex, "12?", "\x55\x12\x99"sv, 1},
      {"stale non-digit never matches", kModeHex, "12G4", "\x12\x00\x12\x04"sv, -1},
      {"stale blank never matches", kModeHex, " 0", "\x00\x20\x00"sv, -1},
      {"stale pair never matches ff", kModeHex, "zz", "\x00\xFF\x00"sv, -1},
  });
}

TEST(SearchStringTest, TextReadsEveryPatternByteOnceTheFirstMatches) {
  Rig rig;
  rig.Put(kBase, "xAxAAB");
  int32_t match = 0;
  ASSERT_TRUE(rig.Search(kBase, kBase + 5, kModeText, "AAB", &match));
  EXPECT_EQ(match, static_cast<int32_t>(kBase + 3));
  // kBase+1 matches the first byte and fails at kBase+2, and kBase+3 is still
  // read; the other starts cost one read each.
  EXPECT_EQ(rig.Reads(), Offsets(kBase, {0, 1, 2, 3, 2, 3, 4, 5}));
  // Unlike the block search, this walk sends no resume command when it ends.
  EXPECT_EQ(rig.CommandCount(kCmdResume), 0u);
}

// The second read comes from ConvertByte, which turns a wildcard into the console's own byte by
// fetching it. The walk then fetches the same address again to compare, so the comparison holds as
// long as the byte does not change between the two reads.
TEST(SearchStringTest, HexWildcardPairCostsASecondRead) {
  Rig rig;
  rig.Put(kBase, "\x55\x12\x00\x34"sv);
  int32_t match = 0;
  ASSERT_TRUE(rig.Search(kBase, kBase + 3, kModeHex, "12??34", &match));
  EXPECT_EQ(match, static_cast<int32_t>(kBase + 1));
  // One read for the start holding 55; four for the start holding 12.
  EXPECT_EQ(rig.Reads(), Offsets(kBase, {0, 1, 2, 2, 3}));
}

TEST(SearchStringTest, HexReadsAllPairsAfterAMismatch) {
  struct Case {
    const char* name;
    const char* pattern;
    std::vector<uint32_t> reads;  // offsets from kBase
  };
  const Case cases[] = {
      {"wildcard pair read after a mismatch", "1299??", {0, 1, 2, 2}},
      {"stale pair compared by one read", "12g4??", {0, 1, 2, 2}},
      {"leading wildcard reads the start twice", "??77", {0, 0, 1}},
      {"first pair differs: one read", "13??", {0}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Put(kBase, "\x12\x00\x34"sv);
    int32_t match = 0;
    EXPECT_FALSE(rig.Search(kBase, kBase, kModeHex, c.pattern, &match)) << c.name;
    std::vector<uint32_t> want;
    for (uint32_t o : c.reads) want.push_back(kBase + o);
    EXPECT_EQ(rig.Reads(), want) << c.name;
  }
}

// `send` limits where a match may start, not which bytes may be read. With send at kBase + 3 a
// three-byte pattern is read up to kBase + 5. The hex pattern 414243 spells the same bytes as ABC,
// so both modes must produce the same reads.
TEST(SearchStringTest, MatchAtSendReachesPastIt) {
  for (int mode : {kModeText, kModeHex}) {
    Rig rig;
    rig.Put(kBase, "xxxABC");
    int32_t match = 0;
    ASSERT_TRUE(rig.Search(kBase, kBase + 3, mode, mode == kModeText ? "ABC" : "414243", &match))
        << mode;
    EXPECT_EQ(match, static_cast<int32_t>(kBase + 3)) << mode;
    EXPECT_EQ(rig.Reads(), Offsets(kBase, {0, 1, 2, 3, 4, 5})) << mode;
  }
}

TEST(SearchStringTest, StartAfterEndInSignedOrderWalksNothing) {
  struct Case {
    const char* name;
    uint32_t sstart, send;
  };
  // Addresses compare as signed numbers, so 80200000 is negative and lies before 0, and FFFFFFFF
  // is -1 and lies before 7FFFFFFF. A caller who thinks of addresses as unsigned will take the
  // first two ranges for valid ones.
  const Case cases[] = {
      {"0 after 80200000", 0x00000000, 0x80200000},
      {"7fffffff after ffffffff", 0x7FFFFFFF, 0xFFFFFFFF},
      {"one past the end", kBase + 1, kBase},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Memory at kBase would match the pattern, so a walk that compared even one start in the last
    // case would be noticed.
    rig.Put(kBase, "AAAA");
    int32_t match = 7;
    EXPECT_FALSE(rig.Search(c.sstart, c.send, kModeText, "A", &match)) << c.name;
    EXPECT_EQ(match, 0) << c.name;
    EXPECT_TRUE(rig.Reads().empty()) << c.name;
    // The box is drawn even for an empty range, but its address cells stay blank because no step
    // was taken.
    EXPECT_EQ(rig.screen.Text(21, 12, 25), "Current search adress : $") << c.name;
    EXPECT_EQ(rig.Progress(), "        ") << c.name;
  }
}

// 7FFFFFFF is the largest signed address, so a plain adr <= send would hold for every value and
// could not end the loop. Exactly three reads show that the walk stops at its end without stepping
// on to 80000000.
TEST(SearchStringTest, EndAt7fffffffStopsThere) {
  Rig rig(/*any_address=*/true);
  int32_t match = 0;
  EXPECT_FALSE(rig.Search(0x7FFFFFFD, 0x7FFFFFFF, kModeHex, "01", &match));
  EXPECT_EQ(rig.Reads(), (std::vector<uint32_t>{0x7FFFFFFD, 0x7FFFFFFE, 0x7FFFFFFF}));
  EXPECT_EQ(rig.Progress(), "7fffffff");
}

// In signed order the range is -2, -1, 0, 1, so the step from FFFFFFFF to 00000000 is an ordinary
// one. The second case has its 'A' at the last address and its 'B' at the first, which also takes
// the reads inside one comparison across the wrap.
TEST(SearchStringTest, WalksThroughTheWrap) {
  struct Case {
    const char* name;
    const char* pattern;
    bool found;
    uint32_t match;
    std::vector<uint32_t> reads;
  };
  const Case cases[] = {
      {"no match", "Q", false, 0, {0xFFFFFFFE, 0xFFFFFFFF, 0x00000000, 0x00000001}},
      {"match across the wrap", "AB", true, 0xFFFFFFFF, {0xFFFFFFFE, 0xFFFFFFFF, 0x00000000}},
  };
  for (const Case& c : cases) {
    Rig rig(/*any_address=*/true);
    rig.Put(0xFFFFFFFF, "A");
    rig.Put(0x00000000, "B");
    int32_t match = 0;
    EXPECT_EQ(rig.Search(0xFFFFFFFE, 0x00000001, kModeText, c.pattern, &match), c.found)
        << c.name;
    EXPECT_EQ(static_cast<uint32_t>(match), c.match) << c.name;
    EXPECT_EQ(rig.Reads(), c.reads) << c.name;
  }
}

TEST(SearchStringTest, RangeFrom80000000PassesFfffffffAnd0) {
  // The walk's order: 80000000 .. ffffffff, then 0 .. 7fffffff. A start in
  // the negative half and a small positive end form one range.
  Rig rig(/*any_address=*/true);
  rig.Put(0x00000003, "\x99");
  int32_t match = 0;
  ASSERT_TRUE(rig.Search(0xFFFFFFFC, 0x00000010, kModeHex, "99", &match));
  EXPECT_EQ(match, 3);
  EXPECT_EQ(rig.Reads().size(), 8u);  // ...fc to ...ff, then 0 to 3
}

// A match at 0 and no match both leave 0 in `match`, so only the return value tells them apart.
// Callers must not test the address instead.
TEST(SearchStringTest, MatchAtZeroIsAMatch) {
  Rig rig(/*any_address=*/true);
  rig.Put(0x00000000, "AB");
  int32_t match = 99;
  EXPECT_TRUE(rig.Search(0xFFFFFFFE, 0x00000003, kModeText, "AB", &match));
  EXPECT_EQ(match, 0);
  EXPECT_EQ(rig.Progress(), "00000000");
}

// The walk still steps through the range here, which is why the box ends on 80001004, but it reads
// nothing. Were an empty pattern compared, its terminator would equal the zeros in memory and
// report a match at the first start.
TEST(SearchStringTest, NothingComparedForOtherModesOrAnEmptyPattern) {
  struct Case {
    const char* name;
    int mode;
    const char* pattern;
  };
  const Case cases[] = {
      {"no mode chosen", kModeNone, "A"},
      {"other mode", 2, "A"},
      {"empty text pattern", kModeText, ""},  // RAM holds 0, the terminator
      {"empty hex pattern", kModeHex, ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    int32_t match = 0;
    EXPECT_FALSE(rig.Search(kBase, kBase + 4, c.mode, c.pattern, &match)) << c.name;
    EXPECT_TRUE(rig.Reads().empty()) << c.name;
    EXPECT_EQ(rig.Progress(), "80001004") << c.name;  // the box still counts
  }
}

TEST(SearchStringTest, ProgressBox) {
  Rig rig;
  // Colours the box does not use, so that the checks below see the ones it sets itself and not
  // leftovers.
  rig.screen.textbackground(kBlack);
  rig.screen.textcolor(kRed);
  int32_t match = 0;
  rig.Search(kBase, kBase + 2, kModeText, "Q", &match);
  const Screen& s = rig.screen;
  EXPECT_EQ(s.at(15, 10).ch, 0xDA);
  EXPECT_EQ(s.at(64, 10).ch, 0xBF);
  EXPECT_EQ(s.at(15, 14).ch, 0xC0);
  EXPECT_EQ(s.at(64, 14).ch, 0xD9);
  EXPECT_EQ(s.at(16, 11).ch, ' ');
  // The row adds up to 50 cells, columns 15 to 64: one border, 5 blanks, 25 characters of label, 8
  // digits, 10 blanks and the other border.
  EXPECT_EQ(s.Text(15, 12, 50), "\xB3" + std::string(5, ' ') + "Current search adress : $80001002" +
                                    std::string(10, ' ') + "\xB3");
  // Covers the frame as well as the inside, since both are drawn in the same colours.
  for (int x = 15; x <= 64; ++x) {
    for (int y = 10; y <= 14; ++y) {
      EXPECT_EQ(s.at(x, y).fg, kLightGrey) << x << "," << y;
      EXPECT_EQ(s.at(x, y).bg, kBlue) << x << "," << y;
    }
  }
  EXPECT_EQ(s.textbackground(), kBlue);
}

// The key arrives after three polls, so the starts at offsets 2, 3 and 4 are compared and the poll
// before offset 5 sees it. The walk then jumps to send, offset 10, and compares once there. The 55
// at offset 5 would have matched but is passed over, and stopped_at names it as the place to go on
// from.
TEST(SearchStringTest, KeyEndsTheWalkAtTheRangeEnd) {
  struct Case {
    const char* name;
    std::string key;
    const char* ram_at_end;
    bool found;
    size_t left_waiting;  // the walk takes one byte of the key
  };
  const Case cases[] = {
      {"match at the end", "x", "\x55", true, 0},
      {"no match at the end", "x", "\x66", false, 0},
      {"extended key leaves its scan code", std::string("\0\x44", 2), "\x66", false, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Put(kBase + 5, "\x55");  // would match, but the key comes after the third step
    rig.Put(kBase + 10, c.ram_at_end);
    rig.kb.FeedAfterPolls(3, c.key);
    int32_t match = 0;
    EXPECT_EQ(rig.Search(kBase + 2, kBase + 10, kModeHex, "55", &match), c.found) << c.name;
    EXPECT_EQ(match, c.found ? static_cast<int32_t>(kBase + 10) : 0) << c.name;
    EXPECT_EQ(rig.Reads(), Offsets(kBase, {2, 3, 4, 10})) << c.name;
    EXPECT_EQ(rig.Progress(), "8000100a") << c.name;
    EXPECT_EQ(rig.kb.waiting(), c.left_waiting) << c.name;
    // The key came before the fourth start: that is where the walk stopped.
    EXPECT_TRUE(rig.stopped) << c.name;
    EXPECT_EQ(rig.stopped_at, static_cast<int32_t>(kBase + 5)) << c.name;
  }
  // A walk that no key ends has not stopped.
  Rig rig;
  int32_t match = 0;
  EXPECT_FALSE(rig.Search(kBase, kBase + 10, kModeHex, "55", &match));
  EXPECT_FALSE(rig.stopped);
}

// A key ends the block search before the next page is read: it stopped at
// the first start not compared yet, where the next page would have gone on.
TEST(BlockSearchTest, KeyStopsBeforeTheNextPage) {
  // With 0 polls the key is already there before the first page, so the only read is the compare
  // at send. With 1 or 2 polls at least one page has been read before the key is seen.
  for (uint64_t polls : {0u, 1u, 2u}) {
    Rig rig;
    rig.kb.FeedAfterPolls(polls, "x");
    int32_t match = 0;
    EXPECT_FALSE(rig.BlockSearch(kBase, kBase + 0x1000, kModeText, "QQ", &match)) << polls;
    EXPECT_TRUE(rig.stopped) << polls;
    const size_t pages = rig.ReadSizes().size() - 1;  // the last read is the compare at send
    ASSERT_GE(pages, polls == 0 ? 0u : 1u) << polls;
    // After p pages of 320 bytes, starts 0 .. 320 p - 2 are compared (a start
    // needs both of its bytes).
    const uint32_t first_left = pages == 0 ? 0 : static_cast<uint32_t>(320 * pages - 1);
    EXPECT_EQ(rig.stopped_at, static_cast<int32_t>(kBase + first_left)) << polls;
  }
  // The same search without a key as a counterpart, showing that `stopped` is cleared when the
  // range is walked to its end.
  Rig rig;
  int32_t match = 0;
  EXPECT_FALSE(rig.BlockSearch(kBase, kBase + 0x1000, kModeText, "QQ", &match));
  EXPECT_FALSE(rig.stopped);
}

// --- The block search against the byte walk -------------------------------------

// The same search made both ways on two consoles with the same memory: the
// block search must come to the byte walk's result every time, with the key
// test, the progress box and the keys left waiting alike.
TEST(BlockSearchTest, SameOutcomeAsTheByteWalk) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> memory;
    uint32_t sstart, send;
    int mode;
    const char* pattern;
    std::string key;  // waiting from the start ("": none)
    bool any_address = false;
  };
  // 657 bytes of 'x', two pages and 17 bytes more, so that the block search has non-zero data to
  // get through.
  const std::string two_pages_on = std::string(2 * 320 + 17, 'x');
  // The rows give no expected result; the byte walk supplies it. Page borders count from sstart,
  // not from a fixed multiple: with sstart at kBase a match at offset 318 has two bytes in the
  // first page and three in the second, and with sstart at kBase + 3 the borders move along by
  // three. In "1?4?" both pairs are full wildcards, so the match is at kBase, ahead of the bytes
  // placed there. New rows need only memory, range, mode and pattern.
  const Case cases[] = {
      {"text in the first page", {{kBase + 100, "HELLO"}}, kBase, kBase + 0x1000, kModeText, "HELLO", ""},
      {"text in either case", {{kBase + 700, "hElLo"}}, kBase, kBase + 0x1000, kModeText, "HELLO", ""},
      {"only the letters fold", {{kBase + 5, "a1?"}, {kBase + 900, "A1!"}}, kBase, kBase + 0x1000,
       kModeText, "A1!", ""},
      {"across the first page border", {{kBase + 318, "HELLO"}}, kBase, kBase + 0x1000, kModeText,
       "HELLO", ""},
      {"across a later page border", {{kBase + 3 + 5 * 320 - 2, "HELLO"}}, kBase + 3, kBase + 0x1000,
       kModeText, "HELLO", ""},
      {"the first of several", {{kBase + 400, "AB"}, {kBase + 50, "AB"}, {kBase + 1000, "AB"}}, kBase,
       kBase + 0x1000, kModeText, "AB", ""},
      {"overlapping: the first start", {{kBase + 640, "AAA"}}, kBase, kBase + 0x1000, kModeText, "AA", ""},
      {"hex with a wildcard pair", {{kBase + 333, "\x12\xff\x34"}}, kBase, kBase + 0x1000, kModeHex,
       "12??34", ""},
      {"hex wildcard digits", {{kBase + 10, "\x12\x35"}, {kBase + 20, "\x13\x45"}}, kBase,
       kBase + 0x1000, kModeHex, "1?4?", ""},
      {"lone last digit: the high digit only", {{kBase + 44, "\x12\x3f"}}, kBase, kBase + 0x1000,
       kModeHex, "123", ""},
      {"lone last digit that does not fit", {{kBase + 44, "\x12\x4f"}}, kBase, kBase + 0x1000, kModeHex,
       "123", ""},
      {"lone wildcard", {{kBase + 44, "\x12\x4f"}}, kBase, kBase + 0x1000, kModeHex, "12?", ""},
      {"a pair that is no hex", {{kBase + 44, "\x1a"}}, kBase, kBase + 0x1000, kModeHex, "1A", ""},
      {"match at send reaches past it", {{kBase + 0x1000, "WXYZ"}}, kBase, kBase + 0x1000, kModeText,
       "WXYZ", ""},
      {"match one past send", {{kBase + 0x1001, "WXYZ"}}, kBase, kBase + 0x1000, kModeText, "WXYZ", ""},
      {"a range of one start", {{kBase, "Q"}}, kBase, kBase, kModeText, "Q", ""},
      {"range not a multiple of a page", {{kBase + 960, "END"}}, kBase, kBase + 961, kModeText, "END", ""},
      {"nothing in many pages", {{kBase, two_pages_on}}, kBase, kBase + 0x2000, kModeText, "QQ", ""},
      {"start after end, signed", {{0, "A"}}, 0x00000000, 0x80200000, kModeText, "A", "", true},
      {"through ffffffff and 0", {{0xFFFFFFFF, "A"}, {0, "B"}}, 0xFFFFFF00, 0x00000100, kModeText, "AB",
       "", true},
      {"a match at 0", {{0, "AB"}}, 0xFFFFFF00, 0x00000100, kModeText, "AB", "", true},
      {"end at 7fffffff, bytes past it", {{0x7FFFFFFF, "\x01\x02"}}, 0x7FFFFF00, 0x7FFFFFFF, kModeHex,
       "0102", "", true},
      {"no mode chosen", {{kBase, "A"}}, kBase, kBase + 40, kModeNone, "A", ""},
      {"empty pattern", {{kBase, "A"}}, kBase, kBase + 40, kModeText, "", ""},
      {"key: compared at send, found", {{kBase + 5, "ZZ"}, {kBase + 0x800, "ZZ"}}, kBase, kBase + 0x800,
       kModeText, "ZZ", "x"},
      {"key: compared at send, none", {{kBase + 5, "ZZ"}}, kBase, kBase + 0x800, kModeText, "ZZ", "x"},
      {"extended key leaves its scan code", {{kBase + 0x800, "ZZ"}}, kBase, kBase + 0x800, kModeText,
       "ZZ", std::string("\0\x44", 2)},
      {"key with no mode", {}, kBase, kBase + 0x800, kModeNone, "", "x"},
  };
  for (const Case& c : cases) {
    // Two separate rigs, so neither search sees the other's keys, screen or traffic.
    Rig walk(c.any_address), block(c.any_address);
    for (Rig* r : {&walk, &block}) {
      for (const auto& [addr, bytes] : c.memory) r->Put(addr, bytes);
      if (!c.key.empty()) r->kb.Feed(c.key);
    }
    // Deliberately different start values: the two can only compare equal if both searches wrote
    // their match.
    int32_t walk_match = 11, block_match = 22;
    const bool walk_found = walk.Search(c.sstart, c.send, c.mode, c.pattern, &walk_match);
    const bool block_found = block.BlockSearch(c.sstart, c.send, c.mode, c.pattern, &block_match);
    EXPECT_EQ(block_found, walk_found) << c.name;
    EXPECT_EQ(block_match, walk_match) << c.name;
    EXPECT_EQ(block.Progress(), walk.Progress()) << c.name;
    EXPECT_EQ(block.kb.waiting(), walk.kb.waiting()) << c.name;
    EXPECT_EQ(block.stopped, walk.stopped) << c.name;
    EXPECT_EQ(block.stopped_at, walk.stopped_at) << c.name;
    EXPECT_EQ(block.screen.textbackground(), kBlue) << c.name;
    // Page-sized reads at most, and far fewer commands than the walk.
    for (uint32_t size : block.ReadSizes()) EXPECT_LE(size, 320u) << c.name;
    // Equal counts are allowed because some ranges leave nothing to save: a start after the end
    // costs no read either way, and a range of one start with a one-byte pattern costs one read in
    // both.
    EXPECT_LE(block.ReadSizes().size(), walk.ReadSizes().size()) << c.name;
  }
}

// Pins the walk so that the order and size of the reads show: pages from
// sstart on, the last one ending with the bytes a start at send compares;
// halted throughout, one resume at the end unless frozen.
TEST(BlockSearchTest, ReadsPagesHaltedAndResumesOnceAtTheEnd) {
  struct Case {
    const char* name;
    uint32_t send;
    const char* ram_at_match;  // at kBase + 700 ("": none)
    int resume;
    std::vector<uint32_t> sizes;
    std::vector<uchar> codes;
  };
  // The expected command stream is reads only, plus one resume at the end when the link is not
  // frozen. A resume between two pages would let the console change memory in the middle of a
  // search.
  const std::vector<uchar> three_reads = {kCmdRead, kCmdRead, kCmdRead};
  std::vector<uchar> three_and_resume = three_reads;
  three_and_resume.push_back(kCmdResume);
  const Case cases[] = {
      // 801 starts and the two bytes past send the last one compares: 803 bytes.
      {"no match", kBase + 800, "", 1, {320, 320, 163}, three_and_resume},
      {"no match, frozen", kBase + 800, "", 0, {320, 320, 163}, three_reads},
      // The match lies in the third page: the walk ends there.
      {"match", kBase + 5000, "ABC", 1, {320, 320, 320}, three_and_resume},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.link.SetResume(c.resume);
    if (*c.ram_at_match != '\0') rig.Put(kBase + 700, c.ram_at_match);
    int32_t match = 0;
    const bool found = rig.BlockSearch(kBase, c.send, kModeText, "ABC", &match);
    EXPECT_EQ(found, *c.ram_at_match != '\0') << c.name;
    EXPECT_EQ(rig.ReadSizes(), c.sizes) << c.name;
    EXPECT_EQ(rig.Reads(), (std::vector<uint32_t>{kBase, kBase + 320, kBase + 640})) << c.name;
    EXPECT_EQ(rig.Codes(), c.codes) << c.name;
    // The console's own state backs up the command list: it runs again after the final resume and
    // stays halted when resume is 0.
    EXPECT_EQ(rig.sim.console.Running(), c.resume == 1) << c.name;
  }
}

// Notes the progress cells at each write to the card, as a frame sent then
// would show them (`frames`: the backend's BeforeFrame comes first).
class ProgressNotingPort : public Port {
 public:
  // Keeps references to the inner port and the screen, so both must outlive this object.
  ProgressNotingPort(Port& inner, Screen& screen, bool frames)
      : inner_(inner), screen_(screen), frames_(frames) {}
  void Out(uint16_t addr, uint8_t value) override {
    if (frames_) screen_.BeforeFrame();
    const std::string now = screen_.Text(46, 12, 8);
    // Notes a text only when it differs from the one before, so the many port writes of one
    // command leave a single entry and `seen` reads as the sequence of addresses shown.
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    inner_.Out(addr, value);
  }
  // Reads pass straight through; only writes are taken as moments at which a frame could go out.
  uint8_t In(uint16_t addr) override { return inner_.In(addr); }
  std::vector<std::string> seen;

 private:
  Port& inner_;
  Screen& screen_;
  bool frames_;
};

struct NotingRig {
  explicit NotingRig(bool frames) : port(sim.card, screen, frames) {
    sim.console.SetDemo(false);
    link.SetObserver(&messages);
  }
  // The simulator and the screen are declared ahead of the port because the port is built from
  // both, and the link follows because it is built from the port.
  FakeClock clock;
  Simulator sim{clock};
  Screen screen;
  ScriptedKeyboard kb;
  ProgressNotingPort port;
  Link link{port};
  RecordingObserver messages{&kb};
};

// The block search's box shows each page's address while it is read, then
// where the walk stopped.
TEST(BlockSearchTest, ProgressShowsThePageBeingRead) {
  // Without frames, since the block search writes its address itself before each page. Pages are
  // 140 hex bytes apart: 80001000, 80001140, 80001280. The last entry is send, kBase + 700, which
  // is 2BC hex.
  NotingRig rig(/*frames=*/false);
  uchar pattern[kPatternCells] = "QQ";
  int32_t match = 0;
  EXPECT_FALSE(BlockSearchString(rig.link, rig.screen, rig.kb, static_cast<int32_t>(kBase),
                                 static_cast<int32_t>(kBase + 700), kModeText, pattern, &match));
  // Each page's address while it is read; the resume goes out with the end
  // of the walk (send) shown.
  EXPECT_EQ(rig.port.seen,
            (std::vector<std::string>{"80001000", "80001140", "80001280", "800012bc"}));
  EXPECT_EQ(rig.screen.Text(46, 12, 8), "800012bc");
}

// The byte walk writes its address when a frame is about to be sent: every
// frame shows the step under way, with the cursor after it; between frames
// the cells are left alone, and the walk ends with its last address shown.
TEST(SearchStringTest, EachFrameShowsTheCurrentAddress) {
  // With frames on, each port write first runs the frame step and so catches the address of every
  // start. With frames off the cells stay blank for the whole walk, and only its end writes the
  // last address.
  for (bool frames : {true, false}) {
    NotingRig rig(frames);
    uchar pattern[kPatternCells] = "Q";
    int32_t match = 0;
    EXPECT_FALSE(SearchString(rig.link, rig.screen, rig.kb, static_cast<int32_t>(kBase), static_cast<int32_t>(kBase + 3),
                              kModeText, pattern, &match));
    if (frames) {
      EXPECT_EQ(rig.port.seen,
                (std::vector<std::string>{"80001000", "80001001", "80001002", "80001003"}));
    } else {
      EXPECT_EQ(rig.port.seen, (std::vector<std::string>{"        "}));
    }
    EXPECT_EQ(rig.screen.Text(46, 12, 8), "80001003") << frames;
    // The cursor stands right behind the eight digits: 46 + 8 = 54.
    EXPECT_EQ(rig.screen.wherex(), 54) << frames;
    EXPECT_EQ(rig.screen.wherey(), 12) << frames;
    // The walk takes its hook off the screen before it returns; one left in place would go on
    // writing a finished walk's address at later frames.
    EXPECT_EQ(rig.screen.frame_hook(), nullptr) << frames;
  }
}

// --- The dialog ---------------------------------------------------------------

constexpr int32_t kViewAdr = static_cast<int32_t>(0x80100000);

// A state with a small remembered range and an earlier pattern.
SearchState SmallRange(uint32_t sstart, uint32_t send) {
  // Only the range is set here. The mode stays kModeNone and the pattern cells stay empty, so a
  // test that needs an earlier pattern fills in strbuf itself.
  SearchState st;
  st.sstart = static_cast<int32_t>(sstart);
  st.send = static_cast<int32_t>(send);
  return st;
}

TEST(SearchDialogTest, Layout) {
  Rig rig;
  rig.screen.textbackground(kBlue);
  SearchState st = SmallRange(0x80001000, 0x8000100F);
  // Two Enters accept the start and end as shown, and ESC then answers the mode prompt. Most
  // dialog tests begin with the same two Enters.
  rig.kb.Feed("\r\r\x1b");  // cancel at the mode prompt: the dialog stays drawn
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled);
  const Screen& s = rig.screen;
  EXPECT_EQ(s.at(15, 10).ch, 0xDA);
  EXPECT_EQ(s.at(64, 14).ch, 0xD9);
  EXPECT_EQ(s.Text(16, 11, 43), "Enter search range:   $80001000 - $8000100f");
  EXPECT_EQ(s.Text(16, 13, 13), "Search for : ");
  struct Span {
    int row, from, to, bg;
  };
  // The black spans are the input fields: 39 to 46 and 51 to 58 for the eight digits of each
  // address, 29 for the mode, and 31 to 58 for the 28 pattern cells. The blue ones are the labels
  // and gaps between them.
  const Span spans[] = {
      {11, 16, 38, kBlue}, {11, 39, 46, kBlack}, {11, 47, 50, kBlue}, {11, 51, 58, kBlack},
      {11, 59, 63, kBlue}, {13, 16, 28, kBlue},  {13, 29, 29, kBlack}, {13, 30, 30, kBlue},
      {13, 31, 58, kBlack}, {13, 59, 63, kBlue},
  };
  for (const Span& sp : spans) {
    for (int x = sp.from; x <= sp.to; ++x) {
      EXPECT_EQ(s.at(x, sp.row).bg, sp.bg) << x << "," << sp.row;
      EXPECT_EQ(s.at(x, sp.row).fg, kLightGrey) << x << "," << sp.row;
    }
  }
  EXPECT_EQ(s.at(29, 13).ch, ' ');  // no mode written on ESC
  EXPECT_EQ(s.textbackground(), kBlue);
}

// Each field is stored when it is confirmed, so a later ESC does not undo it. In "9, Enter, 7,
// ESC" the 9 overtypes the first digit and 90001000 is kept, while the 7 is lost. ESC at the mode
// prompt resets the mode to kModeNone. In the pattern field a cancel puts a terminator into the
// first cell but leaves the cells behind it, so typing "ab" over "OLD" ends as 00, 'b', 'D'.
TEST(SearchDialogTest, CancelsKeepWhatWasStored) {
  struct Case {
    const char* name;
    std::string keys;
    uint32_t sstart, send;
    int mode;
    std::string strbuf;  // the first 4 bytes
  };
  const uint32_t s0 = 0x80001000, e0 = 0x80001010;
  const Case cases[] = {
      {"ESC in the start field", "9\x1b", s0, e0, kModeText, "OLD"},
      {"ESC in the end field", "9\r7\x1b", 0x90001000, e0, kModeText, "OLD"},
      {"ESC at the mode prompt", "\r\r\x1b", s0, e0, kModeNone, "OLD"},
      {"Enter on the first pattern cell", "\r\rt\r", s0, e0, kModeText, std::string("\0LD", 3)},
      {"ESC in the pattern field", "\r\rhab\x1b", s0, e0, kModeHex, std::string("\0bD", 3)},
  };
  for (const Case& c : cases) {
    Rig rig;
    SearchState st = SmallRange(s0, e0);
    st.mode = kModeText;
    std::memcpy(st.strbuf, "OLD", 4);
    // A previous result, checked again below: a cancelled dialog leaves both the last match and
    // its found flag alone.
    st.tmp = 0x1234;
    st.found = true;
    rig.kb.Feed(c.keys);
    int32_t adr = kViewAdr;
    EXPECT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(st.sstart), c.sstart) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(st.send), c.send) << c.name;
    EXPECT_EQ(st.mode, c.mode) << c.name;
    // Built with an explicit length, so the comparison goes on past the 00 that now stands in the
    // first cell.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(st.strbuf), c.strbuf.size()), c.strbuf)
        << c.name;
    EXPECT_EQ(st.tmp, 0x1234) << c.name;
    EXPECT_TRUE(st.found) << c.name;
    EXPECT_EQ(adr, kViewAdr) << c.name;
    EXPECT_TRUE(rig.trace.entries().empty()) << c.name << ": nothing sent to the console";
    EXPECT_EQ(rig.screen.textbackground(), kBlue) << c.name;
    EXPECT_EQ(rig.kb.waiting(), 0u) << c.name;
  }
}

TEST(SearchDialogTest, NextDialogShowsTheStartKeptBeforeACancel) {
  Rig rig;
  SearchState st = SmallRange(0x80001000, 0x80001010);
  int32_t adr = kViewAdr;
  // The new start is confirmed with Enter and the ESC lands in the end field. The start now lies
  // beyond the end, and the dialog keeps and shows it all the same; such a range walks nothing.
  rig.kb.Feed("80002000\r\x1b");
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled);
  rig.kb.Feed("\x1b");
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled);
  EXPECT_EQ(rig.screen.Text(39, 11, 20), "80002000 - $80001010");
}

TEST(SearchDialogTest, ModeKeys) {
  struct Case {
    const char* name;
    std::string mode_key;
    int mode;
    char cell;
    // The same typed "41" means two things: as hex it is the one byte 41, found at offset 2, and
    // as text it is the characters '4' and '1', found at offset 5. The match alone therefore
    // proves which mode was used.
    uint32_t match;  // RAM holds 'A' (0x41) at +2 and the text "41" at +5
  };
  const Case cases[] = {
      {"t: text", "t", kModeText, 'T', kBase + 5},
      {"T: hex", "T", kModeHex, 'H', kBase + 2},
      {"Enter: hex", "\r", kModeHex, 'H', kBase + 2},
      {"other key: hex", "x", kModeHex, 'H', kBase + 2},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Put(kBase, "xxAxx41");
    SearchState st = SmallRange(kBase, kBase + 8);
    rig.kb.Feed("\r\r" + c.mode_key + "41\r");
    int32_t adr = kViewAdr;
    EXPECT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kSearched) << c.name;
    EXPECT_EQ(st.mode, c.mode) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(st.strbuf)), "41") << c.name;
    EXPECT_TRUE(st.found) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(st.tmp), c.match) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(adr), c.match) << c.name;
    ASSERT_FALSE(rig.Reads().empty()) << c.name;
    EXPECT_EQ(rig.Reads().front(), kBase) << c.name;
    EXPECT_EQ(rig.kb.waiting(), 0u) << c.name;
  }
}

TEST(SearchDialogTest, ModeCellShowsTheChosenMode) {
  // Seen before the pattern field cancels (the caller repaints only then).
  for (auto [key, cell] : {std::pair{'t', 'T'}, std::pair{'T', 'H'}, std::pair{'\r', 'H'}}) {
    Rig rig;
    SearchState st = SmallRange(kBase, kBase + 8);
    rig.kb.Feed(std::string("\r\r") + key + "\x1b");
    int32_t adr = kViewAdr;
    SearchDialog(rig.link, rig.screen, rig.kb, st, adr);
    EXPECT_EQ(rig.screen.at(29, 13).ch, cell) << key;
    EXPECT_EQ(rig.screen.at(29, 13).bg, kBlack) << key;
  }
}

// The arrow key arrives as the two bytes 00 4D. It answers the mode prompt with hex and also moves
// to the second pattern cell, so "234" is typed behind the '1' left from before and the pattern
// becomes 1234. The 'x' that stood in the second cell is overwritten by the 2.
TEST(SearchDialogTest, RightArrowAsModeKeyChoosesHexAndMovesToCell2) {
  Rig rig;
  rig.Put(kBase, "\x55\x55\x55\x12\x34");
  SearchState st = SmallRange(kBase, kBase + 8);
  std::memcpy(st.strbuf, "1x", 3);  // left by an earlier dialog
  rig.kb.Feed(std::string("\r\r\0\x4D", 4) + "234\r");
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kSearched);
  EXPECT_EQ(st.mode, kModeHex);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(st.strbuf)), "1234");
  EXPECT_EQ(adr, static_cast<int32_t>(kBase + 3));
}

TEST(SearchDialogTest, RightArrowAsModeKeyEchoesFromCell2) {
  Rig rig;
  SearchState st = SmallRange(kBase, kBase + 8);
  rig.kb.Feed(std::string("\r\r\0\x4D", 4) + "2\x1b");  // ESC: the dialog stays drawn
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled);
  EXPECT_EQ(st.mode, kModeHex);
  // Column 29 shows the mode and 30 is the gap. Column 31, the first pattern cell, stays blank,
  // and the typed 2 appears in column 32.
  EXPECT_EQ(rig.screen.Text(29, 13, 5), "H  2 ");
}

TEST(SearchDialogTest, TypedRangeAndNoMatch) {
  Rig rig;
  rig.Put(kBase, "ABC");
  SearchState st;  // the default range, overtyped below
  // Eight digits overtype each address completely, then 't' chooses text and "abc" is the pattern.
  // The text in memory starts at kBase, one address before the range, so it must not be found.
  rig.kb.Feed("80001001\r80001004\rtabc\r");
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kSearched);
  EXPECT_EQ(static_cast<uint32_t>(st.sstart), kBase + 1);
  EXPECT_EQ(static_cast<uint32_t>(st.send), kBase + 4);
  EXPECT_FALSE(st.found);
  EXPECT_EQ(st.tmp, 0);
  // Without a match the view address keeps its value, so the caller shows the page it showed
  // before.
  EXPECT_EQ(adr, kViewAdr);
  EXPECT_EQ(rig.Reads(), Offsets(kBase, {1, 2, 3, 4}));
  EXPECT_EQ(rig.Progress(), "80001004");
  EXPECT_EQ(rig.screen.Text(16, 11, 23), std::string(23, ' '));  // the box replaced the dialog
}

// Here tmp is 0 although the search matched. Moving the view must therefore depend on `found`,
// since a test for a non-zero tmp would ignore this match.
TEST(SearchDialogTest, MatchAtZeroMovesTheView) {
  Rig rig(/*any_address=*/true);
  rig.Put(0x00000000, "\xAB");
  SearchState st = SmallRange(0xFFFFFFFE, 0x00000004);
  rig.kb.Feed("\r\rhab\r");
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kSearched);
  EXPECT_TRUE(st.found);
  EXPECT_EQ(st.tmp, 0);
  EXPECT_EQ(adr, 0);
}

// --- F10 ------------------------------------------------------------------------

TEST(SearchNextTest, StepsThroughOverlappingMatches) {
  Rig rig;
  rig.Put(kBase, "xAAAx");
  SearchState st = SmallRange(kBase, kBase + 8);
  rig.kb.Feed("\r\rtaa\r");
  int32_t adr = kViewAdr;
  ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kSearched);
  EXPECT_EQ(adr, static_cast<int32_t>(kBase + 1));

  SearchNext(rig.link, rig.screen, rig.kb, st, adr);
  EXPECT_TRUE(st.found);
  EXPECT_EQ(adr, static_cast<int32_t>(kBase + 2));
  EXPECT_EQ(st.tmp, static_cast<int32_t>(kBase + 2));

  // Forgets the earlier traffic, so that the first read seen below is the first of the third
  // search, at offset 3.
  rig.trace.Clear();
  SearchNext(rig.link, rig.screen, rig.kb, st, adr);
  EXPECT_FALSE(st.found);
  EXPECT_EQ(st.tmp, 0);
  // A failed search next leaves the view on the last match.
  EXPECT_EQ(adr, static_cast<int32_t>(kBase + 2));
  ASSERT_FALSE(rig.Reads().empty());
  EXPECT_EQ(rig.Reads().front(), kBase + 3);
  EXPECT_EQ(rig.Progress(), "80001008");
  EXPECT_EQ(static_cast<uint32_t>(st.sstart), kBase);  // F10 changes no range
  EXPECT_EQ(static_cast<uint32_t>(st.send), kBase + 8);
}

// Every way of reaching search next without a usable mode or pattern must behave alike: nothing is
// read, the view stays, and the box still counts up to the range end. Zeroed memory makes this
// strict, as a compared terminator would match it.
TEST(SearchNextTest, ComparesNothingWithoutAModeOrPattern) {
  struct Case {
    const char* name;
    std::string dialog_keys;  // empty: no dialog before F10
  };
  const Case cases[] = {
      {"before any dialog", ""},
      {"after ESC at the mode prompt", "\r\r\x1b"},
      {"after an empty text pattern", "\r\rt\r"},
      {"after an empty hex pattern", "\r\rh\x1b"},
  };
  for (const Case& c : cases) {
    Rig rig;  // RAM holds zeros: the terminator's value
    SearchState st = SmallRange(kBase, kBase + 5);
    int32_t adr = static_cast<int32_t>(kBase);
    if (!c.dialog_keys.empty()) {
      rig.kb.Feed(c.dialog_keys);
      ASSERT_EQ(SearchDialog(rig.link, rig.screen, rig.kb, st, adr), SearchOutcome::kCancelled) << c.name;
    }
    // A leftover value, so the 0 expected below has to come from the search itself.
    st.tmp = 0x55;
    SearchNext(rig.link, rig.screen, rig.kb, st, adr);
    EXPECT_FALSE(st.found) << c.name;
    EXPECT_EQ(st.tmp, 0) << c.name;
    EXPECT_EQ(adr, static_cast<int32_t>(kBase)) << c.name;
    EXPECT_TRUE(rig.Reads().empty()) << c.name;
    EXPECT_EQ(rig.Progress(), "80001005") << c.name;
  }
}

TEST(SearchNextTest, StartPastTheEndWalksNothing) {
  Rig rig;
  SearchState st = SmallRange(kBase, kBase + 5);
  st.mode = kModeText;
  std::memcpy(st.strbuf, "A", 2);
  // The view already stands on send, so the search would start at kBase + 6, behind the range end.
  // The address cells stay blank because no step is taken.
  int32_t adr = static_cast<int32_t>(kBase + 5);
  SearchNext(rig.link, rig.screen, rig.kb, st, adr);
  EXPECT_FALSE(st.found);
  EXPECT_TRUE(rig.Reads().empty());
  EXPECT_EQ(rig.Progress(), "        ");
}

// --- The search's table of cases ------------------------------------------

// Every case of the table (the command mode's search runs the same one):
// search next from the range's start on, as F10 repeated after each match,
// finds every match in order, byte by byte and in blocks.
TEST(SearchCasesTest, SearchNextFindsEveryMatchBothWays) {
  for (const search_cases::Case& c : search_cases::Cases()) {
    for (const bool block : {false, true}) {
      Rig rig;
      for (const auto& [addr, bytes] : c.memory) rig.Put(addr, bytes);
      SearchState state;
      state.sstart = static_cast<int32_t>(c.sstart);
      state.send = static_cast<int32_t>(c.send);
      state.mode = c.text ? kModeText : kModeHex;
      std::strncpy(reinterpret_cast<char*>(state.strbuf), c.pattern, kPatternCells - 1);
      state.block = block;
      // Set by hand because SearchNext is called directly and not through the rig's BlockSearch
      // helper.
      rig.block_reads = block;
      // One before the range start, since search next begins at adr + 1 and a match on the very
      // first address has to be found too.
      int32_t adr = static_cast<int32_t>(c.sstart - 1);
      std::vector<uint32_t> found;
      // The limit ends the loop if a search kept returning the same match. A table case may
      // therefore hold at most 16 matches, or its list would be cut short.
      for (int step = 0; step < 16; ++step) {
        SearchNext(rig.link, rig.screen, rig.kb, state, adr);
        if (!state.found) break;
        found.push_back(static_cast<uint32_t>(adr));
      }
      EXPECT_EQ(found, c.matches) << c.name << (block ? ", block walk" : ", byte walk");
    }
  }
}

}  // namespace
}  // namespace memkite
