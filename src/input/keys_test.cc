// SPDX-License-Identifier: MIT
#include "input/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace memkite {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------- GetKey

TEST(GetKeyTest, NoKeyWaitingGivesZeroWithoutWaiting) {
  ScriptedKeyboard kb;
  EXPECT_EQ(GetKey(kb), 0);
  EXPECT_EQ(kb.waits(), 0u);  // an empty script would have thrown had it waited
}

// Seven keys lie in nine bytes here, since each extended key takes two. The eighth call therefore
// has to find nothing and give 0. The s suffix on the literals keeps the embedded zero bytes,
// which a plain C string would end at.
TEST(GetKeyTest, EveryKeyArrivesOncePerCallInOrder) {
  // Typed before the first poll: none of them may be lost.
  ScriptedKeyboard kb("ab\r"s + "\0\x43"s + "x"s + "\0\x4d"s + "\x1b"s);
  std::vector<int> got;
  for (int i = 0; i < 8; ++i) got.push_back(GetKey(kb));
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 0x0D, 0x143, 'x', 0x14D, 0x1B, 0}));
}

TEST(GetKeyTest, ExtendedKeyIsKeptApartFromTypedCharacters) {
  // Each extended case has a typed twin with the same second byte. Zero then 0x43 must give 0x143,
  // while 0x43 alone is 'C', so only the 0x100 bit separates F9 from the letter.
  struct Case {
    const char* name;
    std::string bytes;
    KeyCode want;
  } cases[] = {
      {"F9", "\0\x43"s, key::kF9},
      {"Right", "\0\x4d"s, key::kRight},
      {"Up", "\0\x48"s, key::kUp},
      {"F1", "\0\x3b"s, key::kF1},
      {"F12 keeps its scan code", "\0\x86"s, 0x186},
      {"typed 'C' is no F9", "C", 'C'},
      {"typed 'M' is no Right", "M", 'M'},
      {"typed ';' is no F1", ";", ';'},
      {"typed 0xC8 is itself", "\xc8", 0xC8},
  };
  for (const Case& c : cases) {
    ScriptedKeyboard kb(c.bytes);
    EXPECT_EQ(GetKey(kb), c.want) << c.name;
    // A second call that gives 0 shows the first one took both bytes of an extended key.
    EXPECT_EQ(GetKey(kb), 0) << c.name << ": the scan code came twice";
  }
}

TEST(GetKeyTest, NoTypedCharacterEqualsAnExtendedKey) {
  const KeyCode extended[] = {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5,
                              key::kF6, key::kF7, key::kF8, key::kF9, key::kF10,
                              key::kUp, key::kPgUp, key::kLeft, key::kRight, key::kDown,
                              key::kPgDn, key::kHome, key::kEnd, key::kIns, key::kDel};
  // Byte 0 is left out because it announces an extended key and is not a typed character.
  for (int b = 1; b < 256; ++b) {
    // From 128 up the cast gives a negative char where char is signed. Expecting k to equal b
    // therefore also checks that the byte is widened without its sign: 0xC8 must come back as 200,
    // not as -56.
    ScriptedKeyboard kb(std::string(1, static_cast<char>(b)));
    const KeyCode k = GetKey(kb);
    EXPECT_EQ(k, b);
    EXPECT_TRUE(key::IsCharacter(k)) << b;
    for (KeyCode e : extended) EXPECT_NE(k, e) << b;
  }
}

TEST(GetKeyTest, ScanCodeLeftBySingleByteReaderIsStillTheExtendedKey) {
  // The search's mode prompt reads one byte: the 0 of an extended key. The
  // scan code that stays is the key, not a typed character.
  ScriptedKeyboard kb("\0\x4d"s + "M");
  // This takes the zero outside GetKey, so the fact that a scan code is due has to outlast the
  // single read. Without that memory the next byte, 0x4D, would come back as 'M', the same value
  // as the letter typed after it.
  EXPECT_EQ(kb.ReadByte(), 0);
  EXPECT_EQ(GetKey(kb), key::kRight);
  EXPECT_EQ(GetKey(kb), 'M');
}

TEST(GetKeyTest, ScanCodeArrivingAfterItsZeroIsStillTheExtendedKey) {
  ScriptedKeyboard kb("\0"s);
  EXPECT_EQ(GetKey(kb), 0);  // the scan code is not there yet
  // The scan code 0x48 comes only after a call has already given 0 for the half-read key. It must
  // still complete that key as 0x148 rather than arrive as the letter 'H'.
  kb.Feed("\x48");
  EXPECT_EQ(GetKey(kb), key::kUp);
}

TEST(GetKeyTest, LoneZeroIsNoKeyAndDoesNotBlock) {
  ScriptedKeyboard kb("\0"s);
  EXPECT_EQ(GetKey(kb), 0);
  EXPECT_EQ(kb.waits(), 0u);
}

// ---------------------------------------------------------- field editors

constexpr int kFieldCol = 31;
// Column 31, row 13 is also where the search dialog places its pattern field.
constexpr int kFieldRow = 13;
constexpr int kEchoFg = kYellow;  // unusual colours, to see that echoes use them
constexpr int kEchoBg = kCyan;

// Paints a field of `len` cells as the search dialog does (blanks on black),
// selects the echo colours and puts the cursor on the first cell.
void PrepareField(Screen& screen, int len, const char* old_text = "") {
  // Blue covers the whole screen before the field is painted black, so a neighbouring cell that is
  // no longer blue betrays a write outside the field.
  screen.textcolor(kLightGrey);
  screen.textbackground(kBlue);
  screen.clrscr();
  screen.gotoxy(kFieldCol, kFieldRow);
  screen.textbackground(kBlack);
  for (int i = 0; i < len; ++i) screen.putch(' ');
  screen.gotoxy(kFieldCol, kFieldRow);
  screen.cputs(old_text);
  // The echo colours are selected only after the blanks and the old text are written, so a yellow
  // on cyan cell can only come from the editor under test. The last gotoxy then meets the editors'
  // precondition that the cursor stands on the first cell.
  screen.textcolor(kEchoFg);
  screen.textbackground(kEchoBg);
  screen.gotoxy(kFieldCol, kFieldRow);
}

struct StringCase {
  const char* name;
  int mode;
  int len;
  // Has to end in Enter or ESC; otherwise the editor goes on waiting and the script runs out with
  // KeysExhausted.
  std::string keys;
  std::string want;    // the string up to its zero byte
  std::string field;   // the field's cells on screen afterwards
  // Counted from 1. After five typed characters it is 6, but it never exceeds len, because the
  // cursor stays on the last cell.
  int cursor_cell;     // where the cursor stood at the return
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class GetStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(GetStringTest, KeysGiveBufferAndScreen) {
  const StringCase& c = GetParam();
  Screen screen;
  PrepareField(screen, c.len);
  uchar buf[64];
  std::memset(buf, '#', sizeof buf);  // earlier content, kept where not typed
  ScriptedKeyboard kb(c.keys);

  GetString(screen, kb, buf, c.len, c.mode);

  // This must stop the test on failure, because the next line builds a string up to the first zero
  // and would run on through the buffer without one. Searching only len bytes also checks that the
  // terminator lies inside the field.
  ASSERT_NE(std::memchr(buf, 0, static_cast<size_t>(c.len)), nullptr) << c.name;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), c.want) << c.name;
  EXPECT_EQ(screen.Text(kFieldCol, kFieldRow, c.len), c.field) << c.name;
  EXPECT_EQ(screen.wherex(), kFieldCol + c.cursor_cell - 1) << c.name;
  EXPECT_EQ(screen.wherey(), kFieldRow) << c.name;
  EXPECT_EQ(kb.waiting(), 0u) << c.name << ": keys left unread";
  // Nothing outside the field was touched.
  EXPECT_EQ(screen.Text(kFieldCol + c.len, kFieldRow, 1), " ") << c.name;
  // The text check alone would miss a blank echoed one cell too far, as the cell already holds a
  // space; its background would turn from blue to cyan.
  EXPECT_EQ(screen.at(kFieldCol + c.len, kFieldRow).bg, kBlue) << c.name;
  EXPECT_EQ(screen.at(kFieldCol - 1, kFieldRow).bg, kBlue) << c.name;
}

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
// REQUIRES: s is no longer than len. A negative count would turn into a huge size_t in Blanks and
// make the string constructor throw.
std::string Pad(const std::string& s, int len) {
  return s + Blanks(len - static_cast<int>(s.size()));
}

// These are the raw bytes a keyboard sends, for building scripts, not the key codes key::kLeft and
// key::kRight that GetKey returns.
const std::string kLeft = "\0\x4b"s, kRight = "\0\x4d"s;
std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// Fills cells 1 to 26 of a 28-cell field, so the next key lands on cell 27, the last place where a
// wildcard pair still fits.
const std::string k26Digits = "0123456789abcdef0123456789";

// Buffer and screen can differ. After "ab", Backspace blanks cell 2 on screen but leaves 'B' in
// the buffer, so Right and Enter bring it back: "AB" over a field showing "A". Enter puts its zero
// on the cursor's cell, so a full field loses its last character: "abcdefg" in 5 cells shows ABCDG
// and returns "ABCD". The key literal split before "b\r" has to stay split, because b is a hex
// digit and would be taken into the \x51 escape.
INSTANTIATE_TEST_SUITE_P(
    Text, GetStringTest,
    ::testing::Values(
        StringCase{"hello is upper-cased", 1, 28, "hello\r", "HELLO", Pad("HELLO", 28), 6},
        StringCase{"Up Down F1 F9 PgDn enter nothing", 1, 28,
                   "a\0\x48\0\x50\0\x3b\0\x43\0\x51" "b\r"s, "AB", Pad("AB", 28), 3},
        StringCase{"typed K and M are letters", 1, 28, "abKM\r", "ABKM", Pad("ABKM", 28), 5},
        StringCase{"every punctuation mark and capital is typed", 1, 28,
                   ";<=>?@ABCDHIKMPQ\r", ";<=>?@ABCDHIKMPQ", Pad(";<=>?@ABCDHIKMPQ", 28), 17},
        StringCase{"MKPEER stays MKPEER", 1, 28, "MKPEER\r", "MKPEER", Pad("MKPEER", 28), 7},
        StringCase{"k and m enter K and M", 1, 28, "km\r", "KM", Pad("KM", 28), 3},
        StringCase{"other characters as typed", 1, 28, "a-?1.\r", "A-?1.",
                   Pad("A-?1.", 28), 6},
        StringCase{"Enter on the first cell is empty", 1, 28, "\r", "", Blanks(28), 1},
        StringCase{"ESC empties the string", 1, 28, "abc\x1b", "", Pad("ABC", 28), 4},
        StringCase{"ABCD Left Left Enter is AB", 1, 28, "abcd" + kLeft + kLeft + "\r", "AB",
                   Pad("ABCD", 28), 3},
        StringCase{"AB Backspace Enter is A", 1, 28, "ab\b\r", "A", Pad("A", 28), 2},
        StringCase{"AB Backspace Right Enter is AB", 1, 28, "ab\b" + kRight + "\r", "AB",
                   Pad("A", 28), 3},
        StringCase{"Backspace on the first cell does nothing", 1, 28, "\b\ba\r", "A",
                   Pad("A", 28), 2},
        StringCase{"Left on cell 1 stays", 1, 28, kLeft + kLeft + "a\r", "A", Pad("A", 28), 2},
        StringCase{"Right on the last cell stays; passed cells keep old bytes", 1, 3,
                   Times(kRight, 4) + "z\r", "##", "  Z", 3},
        StringCase{"the last cell is overtyped and Enter ends the string there", 1, 5,
                   "abcdefg\r", "ABCD", "ABCDG", 5}));

// '-' works only on an odd cell with another cell after it, where a byte's pair of digits begins.
// On cell 27 of 28 it writes both marks, the cursor is held on cell 28, and Enter's zero replaces
// the second mark, leaving one '?'. In a 3-cell field cell 3 is odd but has no partner, so '-' is
// ignored there.
INSTANTIATE_TEST_SUITE_P(
    Hex, GetStringTest,
    ::testing::Values(
        StringCase{"digits and lower-case letters", 0, 28, "12ab\r", "12ab", Pad("12ab", 28), 5},
        StringCase{"upper case is hex, kept lower case", 0, 28, "DEADBEEF\r", "deadbeef",
                   Pad("deadbeef", 28), 9},
        StringCase{"g, G and blanks ignored", 0, 28, "1gG 2\r", "12", Pad("12", 28), 3},
        StringCase{"function and arrow keys up and down ignored", 0, 28,
                   "1\0\x3b\0\x48\0\x50" "2\r"s, "12", Pad("12", 28), 3},
        StringCase{"- on cell 1 is a wildcard pair", 0, 28, "-\r", "??", Pad("??", 28), 3},
        StringCase{"- then digits", 0, 28, "-12\r", "??12", Pad("??12", 28), 5},
        StringCase{"- on cell 2 ignored", 0, 28, "1-\r", "1", Pad("1", 28), 2},
        StringCase{"- on cell 27 of 28 keeps one ?", 0, 28, k26Digits + "-\r", k26Digits + "?",
                   k26Digits + "??", 28},
        StringCase{"- on the last cell ignored", 0, 28, k26Digits + "1-\r", k26Digits + "1",
                   k26Digits + "1 ", 28},
        StringCase{"- on the last cell of an odd field ignored", 0, 3, "12-\r", "12", "12 ", 3},
        StringCase{"Backspace erases left", 0, 28, "12\b\r", "1", Pad("1", 28), 2},
        StringCase{"typed K is ignored, not a move", 0, 28, "12K\r", "12", Pad("12", 28), 3},
        StringCase{"Right over cells keeps old bytes", 0, 28, kRight + "1\r", "#1",
                   Pad(" 1", 28), 3},
        StringCase{"ESC empties the pattern", 0, 28, "12\x1b", "", Pad("12", 28), 3}));

// Every printable character through the key path into each field: it lands
// as itself (letters upper-cased in a text field; hex digits of either case
// lower-cased in hex fields) or, in a hex field, is ignored; it never moves
// the cursor.
TEST(PrintableCharacterTest, LandsAsItselfInEveryField) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const char ch = static_cast<char>(c);
    const char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Tested on the lower-cased character, so 'A' and 'a' both count as hex digits.
    const bool hex = (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f');
    {
      Screen screen;
      PrepareField(screen, 28);
      ScriptedKeyboard kb(std::string(1, ch) + "z\r");
      uchar buf[28] = {};
      GetString(screen, kb, buf, 28, 1);
      // The 'Z' from the second key must be in cell 2, which shows that the character under test
      // took exactly one cell, neither being dropped nor moving the cursor further.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), (std::string{upper, 'Z'})) << c;
      EXPECT_EQ(screen.Text(kFieldCol, kFieldRow, 2), (std::string{upper, 'Z'})) << c;
    }
    {
      Screen screen;
      PrepareField(screen, 28);
      ScriptedKeyboard kb(std::string(1, ch) + "1\r");
      uchar buf[28] = {};
      GetString(screen, kb, buf, 28, 0);
      // The trailing 1 shows how far the cursor went: cell 3 after '-', cell 2 after a hex digit,
      // cell 1 after an ignored character.
      const std::string want = ch == '-' ? "??1" : hex ? std::string{lower, '1'} : "1";
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), want) << c;
    }
    {
      Screen screen;
      PrepareField(screen, 8, "80100000");
      ScriptedKeyboard kb(std::string(1, ch) + "7\r");
      const int32_t v = GetHexValue(screen, kb, static_cast<int32_t>(0x80100000));
      // An ignored character leaves the cursor on cell 1, so the 7 replaces the 8: 70100000. With
      // 'F' first the field becomes f7100000. '-' has no wildcard meaning here and counts as
      // ignored.
      const std::string want = hex ? std::string{lower, '7'} + "100000" : "70100000";
      EXPECT_EQ(screen.Text(kFieldCol, kFieldRow, 8), want) << c;
      // Compared unsigned, because a value such as 0xF7100000 is negative as int32_t and would not
      // equal what stoul returns.
      EXPECT_EQ(static_cast<uint32_t>(v), std::stoul(want, nullptr, 16)) << c;
    }
  }
}

TEST(GetStringEchoTest, EchoesInTheCurrentColours) {
  Screen screen;
  PrepareField(screen, 28);
  uchar buf[28] = {};
  // The pair fills cells 3 and 4 and leaves the cursor on cell 5. Backspace then blanks cell 4,
  // and Enter ends the string there, giving "ab?". Cell 4 shows that the blank Backspace writes
  // also carries the echo colours.
  ScriptedKeyboard kb("ab-\b\r");  // hex: a, b, then '-' on cell 3, Backspace
  GetString(screen, kb, buf, 28, 0);
  for (int cell = 1; cell <= 4; ++cell) {
    const Cell& got = screen.at(kFieldCol + cell - 1, kFieldRow);
    EXPECT_EQ(got.fg, kEchoFg) << "cell " << cell;
    EXPECT_EQ(got.bg, kEchoBg) << "cell " << cell;
  }
  EXPECT_EQ(screen.Text(kFieldCol, kFieldRow, 4), "ab? ");
  EXPECT_EQ(screen.at(kFieldCol + 4, kFieldRow).bg, kBlack);  // never echoed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "ab?");
}

TEST(GetStringEchoTest, ESCClearsOnlyTheFirstByte) {
  Screen screen;
  PrepareField(screen, 28);
  uchar buf[28];
  std::memset(buf, '#', sizeof buf);
  ScriptedKeyboard kb("abc\x1b");
  GetString(screen, kb, buf, 28, 1);
  // The explicit length of 5 makes the string read past the leading zero, so the bytes behind it
  // can be compared: B and C as typed, then untouched filler.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "\0BC##"s);
}

// A keyboard that notes where the cursor stood each time the program waited.
class CursorNotingKeyboard : public ScriptedKeyboard {
 public:
  // Keeps a reference, so the screen must outlive the keyboard.
  explicit CursorNotingKeyboard(const Screen& screen) : screen_(screen) {}
  std::vector<int> cols;

 protected:
  // The column is noted before the base class handles the wait, so it is the place where the
  // cursor stands while the program is idle.
  void Block() override {
    cols.push_back(screen_.wherex());
    ScriptedKeyboard::Block();
  }

 private:
  const Screen& screen_;
};

TEST(FieldIdleTest, WaitsInsteadOfPollingAndTheCursorIsInPlace) {
  struct Case {
    const char* name;
    int mode;
    std::string keys;
    int cell_at_wait;
  } cases[] = {
      {"fresh field", 1, "", 1},
      {"after typing", 1, "ab", 3},
      {"after Backspace the cursor is on the blank", 1, "ab\b", 2},
      {"Left past cell 1 is clamped before the wait", 1, Times(kLeft, 3), 1},
      {"typing past the end is clamped before the wait", 1, "abcdefg", 5},
      {"hex wildcard", 0, "-", 3},
  };
  for (const Case& c : cases) {
    Screen screen;
    PrepareField(screen, 5);
    uchar buf[8] = {};
    CursorNotingKeyboard kb(screen);
    kb.Feed(c.keys);
    // The keys after the wait come much later than any spinning loop would
    // give up on; a waiting editor gets them at its first wait.
    kb.FeedAfterPolls(1'000'000, "\r");
    GetString(screen, kb, buf, 5, c.mode);
    EXPECT_EQ(kb.waits(), 1u) << c.name;
    // The bound is loose on purpose: a few polls per key are fine, while a loop that polled until
    // Enter arrived would need about a million.
    EXPECT_LT(kb.polls(), 100u) << c.name << ": the editor spun while idle";
    // Guards the index below, which would be out of range if the editor had never waited.
    ASSERT_EQ(kb.cols.size(), 1u) << c.name;
    EXPECT_EQ(kb.cols[0], kFieldCol + c.cell_at_wait - 1) << c.name;
  }
}

// The ninth digit lands on the last cell again, so 9 replaces 8 and the value is 0x12345679.
TEST(FieldIdleTest, HexValueWaitsInsteadOfPolling) {
  Screen screen;
  PrepareField(screen, 8, "80100000");
  CursorNotingKeyboard kb(screen);
  kb.Feed("123456789");
  kb.FeedAfterPolls(1'000'000, "\r");
  EXPECT_EQ(GetHexValue(screen, kb, static_cast<int32_t>(0x80100000)), 0x12345679);
  EXPECT_EQ(kb.waits(), 1u);
  EXPECT_LT(kb.polls(), 100u);
  ASSERT_EQ(kb.cols.size(), 1u);
  EXPECT_EQ(kb.cols[0], kFieldCol + 7);  // clamped onto the last cell
}

// Running out of keys must not count as Enter: GetString may not return by itself, and the
// exception from the wait passes through it.
TEST(FieldIdleTest, EditorWithoutEnterWaitsForMore) {
  Screen screen;
  PrepareField(screen, 28);
  uchar buf[28] = {};
  ScriptedKeyboard kb("abc");
  EXPECT_THROW(GetString(screen, kb, buf, 28, 1), KeysExhausted);
}

// ------------------------------------------------------------ GetHexValue

struct HexCase {
  const char* name;
  // Unsigned, so that cases can write addresses such as 0x80100000 directly; the test casts to
  // int32_t at the call.
  uint32_t old;
  std::string keys;
  uint32_t want;
  const char* field;
  int cursor_cell;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class GetHexValueTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(GetHexValueTest, KeysGiveValueAndScreen) {
  const HexCase& c = GetParam();
  Screen screen;
  // Eight digits and the zero byte. The zero padding matters because the field must show all eight
  // cells: 0x12 becomes "00000012".
  char old_text[9];
  std::snprintf(old_text, sizeof old_text, "%08x", c.old);
  PrepareField(screen, 8, old_text);
  ScriptedKeyboard kb(c.keys);

  const int32_t got = GetHexValue(screen, kb, static_cast<int32_t>(c.old));

  EXPECT_EQ(static_cast<uint32_t>(got), c.want) << c.name;
  EXPECT_EQ(screen.Text(kFieldCol, kFieldRow, 8), c.field) << c.name;
  EXPECT_EQ(screen.wherex(), kFieldCol + c.cursor_cell - 1) << c.name;
  EXPECT_EQ(screen.wherey(), kFieldRow) << c.name;
  EXPECT_EQ(kb.waiting(), 0u) << c.name;
  EXPECT_EQ(screen.Text(kFieldCol + 8, kFieldRow, 1), " ") << c.name;
}

// Unlike GetString, Enter here takes all eight digits wherever the cursor stands, so "9" alone
// turns 80100000 into 90100000. Two Rights and a 7 change the third digit only: 80700000. After
// ESC the digits already typed stay on screen, although the result is the cancel value.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetHexValueTest,
    ::testing::Values(
        HexCase{"Enter at once keeps the old value", 0x80100000, "\r", 0x80100000, "80100000", 1},
        HexCase{"9 replaces the first digit", 0x80100000, "9\r", 0x90100000, "90100000", 2},
        HexCase{"deadbeef typed is the cancel value", 0x80100000, "deadbeef\r", 0xDEADBEEF,
                "deadbeef", 8},
        HexCase{"ESC is the cancel value", 0x80100000, "12\x1b", 0xDEADBEEF, "12100000", 3},
        HexCase{"Backspace changes nothing", 0x80100000, "\b\b\r", 0x80100000, "80100000", 1},
        HexCase{"upper case is hex, shown lower case", 0x80100000, "A0010070\r", 0xA0010070,
                "a0010070", 8},
        HexCase{"the ninth digit overwrites the last cell", 0x80100000, "123456789\r",
                0x12345679, "12345679", 8},
        HexCase{"Left on cell 1 stays", 0x80100000, kLeft + "5\r", 0x50100000, "50100000", 2},
        HexCase{"Right moves over digits", 0x80100000, kRight + kRight + "7\r", 0x80700000,
                "80700000", 4},
        HexCase{"Right stops at the last cell", 0x80100000, Times(kRight, 9) + "1\r",
                0x80100001, "80100001", 8},
        HexCase{"typed K is no move", 0x80100000, "1K2\r", 0x12100000, "12100000", 3},
        HexCase{"typed M is no move", 0x80100000, "M5\r", 0x50100000, "50100000", 2},
        HexCase{"leading zeros", 0x00000012, "\r", 0x00000012, "00000012", 1},
        HexCase{"all ones", 0xFFFFFFFF, "\r", 0xFFFFFFFF, "ffffffff", 1},
        HexCase{"other keys ignored", 0x80100000, "gx \0\x3b\0\x48\0\x50\r"s, 0x80100000,
                "80100000", 1}));

}  // namespace
}  // namespace memkite
