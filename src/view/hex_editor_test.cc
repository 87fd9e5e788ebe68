// SPDX-License-Identifier: MIT
#include "view/hex_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view/memory_view.h"

namespace memkite {
namespace {

using namespace std::string_literals;

constexpr int32_t kAdr = static_cast<int32_t>(0x80100000);
const std::string kUp = "\0\x48"s, kDown = "\0\x50"s, kLeft = "\0\x4b"s, kRight = "\0\x4d"s;
constexpr char kEsc[] = "\x1b";

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Notes the screen's version at every look at the keyboard, so a test can
// count the paints between two key reads.
class PaintCountingKeyboard : public ScriptedKeyboard {
 public:
  explicit PaintCountingKeyboard(const Screen& screen) : screen_(screen) {}
  std::vector<uint64_t> versions;

 protected:
  void Pump() override {
    versions.push_back(screen_.version());
    ScriptedKeyboard::Pump();
  }

 private:
  const Screen& screen_;
};

// Types a script longer than the keyboard's queue: the next part arrives
// each time the editor waits with the queue empty.
class LongScriptKeyboard : public ScriptedKeyboard {
 public:
  explicit LongScriptKeyboard(std::string script) : script_(std::move(script)) {}

 protected:
  void Block() override {
    if (next_ < script_.size()) {
      const size_t n = std::min<size_t>(128, script_.size() - next_);
      Feed(std::string_view(script_).substr(next_, n));
      next_ += n;
      return;
    }
    ScriptedKeyboard::Block();
  }

 private:
  std::string script_;
  size_t next_ = 0;
};

class HexEditorTest : public ::testing::Test {
 protected:
  HexEditorTest() {
    screen.textbackground(kBlue);
    screen.clrscr();
    std::memset(page, 0, sizeof page);
  }

  // Runs the editor over `keys`. Without a closing ESC the script runs out
  // while the editor waits, which stops it with its cursor still shown.
  void Run(const std::string& keys) {
    ScriptedKeyboard kb(keys);
    try {
      EditBuffer(screen, kb, kAdr, page);
    } catch (const KeysExhausted&) {
    }
  }

  // The cursor cell on screen as (x, y), or (0, 0) when none is shown.
  // Fails the test when the hex and ASCII marks disagree or there are several.
  std::pair<int, int> ShownCursor() {
    std::pair<int, int> found{0, 0};
    int marks = 0;
    for (int k = 0; k < kPageSize; ++k) {
      const int row = 4 + k / 16, c = k % 16;
      const bool hex = screen.at(14 + 3 * c, row).bg == kBlack;
      const bool hex2 = screen.at(15 + 3 * c, row).bg == kBlack;
      const bool ascii = screen.at(63 + c, row).bg == kBlack;
      EXPECT_TRUE(hex == hex2 && hex == ascii) << "byte " << k;
      if (hex) {
        found = {c + 1, k / 16 + 1};
        ++marks;
      }
    }
    EXPECT_LE(marks, 1);
    return found;
  }

  Screen screen;
  uchar page[kBufferSize];
};

TEST_F(HexEditorTest, CursorMovesAndWraps) {
  struct Case {
    const char* name;
    std::string keys;
    int x, y;
  } cases[] = {
      {"opens on the first byte", "", 1, 1},
      {"Left on the first byte goes to the last", kLeft, 16, 20},
      {"Right on the last byte goes to the first", kLeft + kRight, 1, 1},
      {"Left in column 1 of row 5 goes to column 16 of row 4", Times(kDown, 4) + kLeft, 16, 4},
      {"Right in column 16 of row 4 goes to column 1 of row 5",
       Times(kDown, 4) + kLeft + kRight, 1, 5},
      {"Up in row 1 goes to row 20, same column", Times(kRight, 2) + kUp, 3, 20},
      {"Down in row 20 goes to row 1", Times(kRight, 2) + kUp + kDown, 3, 1},
      {"Enter goes to column 1 of the next row", Times(kRight, 5) + "\r", 1, 2},
      {"Enter in row 20 goes to column 1 of row 1", kUp + Times(kRight, 3) + "\r", 1, 1},
      {"typed P is no Down", "P", 1, 1},
      {"typed H is no Up", "H", 1, 1},
      {"typed K is no Left", "K", 1, 1},
      {"typed M is no Right", "M", 1, 1},
      {"other keys stay", "xZ \0\x3b\0\x49\0\x51"s, 1, 1},
  };
  for (const Case& c : cases) {
    std::memset(page, 0, sizeof page);
    Run(c.keys);
    EXPECT_EQ(ShownCursor(), std::make_pair(c.x, c.y)) << c.name;
    for (int k = 0; k < kBufferSize; ++k) ASSERT_EQ(page[k], 0) << c.name << " byte " << k;
  }
}

TEST_F(HexEditorTest, DigitsChangeNibbles) {
  struct Byte {
    int k;
    uchar value;
  };
  struct Case {
    const char* name;
    std::vector<Byte> before;
    std::string keys;
    std::vector<Byte> after;
    int x, y;
  } cases[] = {
      {"high nibble keeps the low one and the cursor", {{0, 0x7E}}, "3", {{0, 0x3E}}, 1, 1},
      {"then the low nibble moves on", {{0, 0x7E}}, "3c", {{0, 0x3C}}, 2, 1},
      {"two digits on the last byte wrap to the first", {{319, 0x00}}, kLeft + "12",
       {{319, 0x12}}, 1, 1},
      {"an arrow resets to the high nibble", {{0, 0x7E}, {1, 0x55}}, "3" + kRight + "4",
       {{0, 0x3E}, {1, 0x45}}, 2, 1},
      {"Enter keeps the nibble: the next digit is a low one", {{0, 0x7E}, {16, 0xAB}},
       "3\r5", {{0, 0x3E}, {16, 0xA5}}, 2, 2},
      {"upper-case A to F are digits", {{0, 0x7E}, {1, 0}, {2, 0}}, "ABCDEF",
       {{0, 0xAB}, {1, 0xCD}, {2, 0xEF}}, 4, 1},
      {"mixed case", {{0, 0x7E}}, "Fa", {{0, 0xFA}}, 2, 1},
      {"typed P is no move and keeps the nibble", {{0, 0x7E}, {16, 0x11}}, "3P9",
       {{0, 0x39}, {16, 0x11}}, 2, 1},
      {"digit after wrap from column 16", {{15, 0x00}, {16, 0xFF}}, Times(kRight, 15) + "abc",
       {{15, 0xAB}, {16, 0xCF}}, 1, 2},
  };
  for (const Case& c : cases) {
    std::memset(page, 0, sizeof page);
    for (const Byte& b : c.before) page[b.k] = b.value;
    Run(c.keys);
    for (const Byte& b : c.after)
      EXPECT_EQ(int{page[b.k]}, int{b.value}) << c.name << " byte " << b.k;
    EXPECT_EQ(ShownCursor(), std::make_pair(c.x, c.y)) << c.name;
    // The view shows the buffer as it is now.
    for (const Byte& b : c.after) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b.value);
      EXPECT_EQ(screen.Text(14 + 3 * (b.k % 16), 4 + b.k / 16, 2), hex) << c.name;
    }
  }
}

// Every printable character: a hex digit (either case) sets the high nibble
// and leaves the cursor; anything else changes nothing and moves nothing.
TEST_F(HexEditorTest, PrintableCharacterIsADigitOrNothing) {
  for (int c = 0x20; c < 0x7F; ++c) {
    std::memset(page, 0x5A, sizeof page);
    Run(std::string(1, static_cast<char>(c)));
    const char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    int v = -1;
    if (l >= '0' && l <= '9') v = l - '0';
    if (l >= 'a' && l <= 'f') v = l - 'a' + 10;
    EXPECT_EQ(int{page[0]}, v < 0 ? 0x5A : v * 16 + 0x0A) << c;
    for (int k = 1; k < kBufferSize; ++k) ASSERT_EQ(page[k], 0x5A) << c << " byte " << k;
    EXPECT_EQ(ShownCursor(), std::make_pair(1, 1)) << c;
  }
}

TEST_F(HexEditorTest, EveryByteValueCanBeTypedAndNothingPastThePageChanges) {
  std::memset(page, 0xEE, sizeof page);
  std::string keys;
  const char* digits = "0123456789abcdef";
  for (int k = 0; k < kPageSize; ++k) {
    keys += digits[(k & 0xFF) >> 4];
    keys += digits[k & 0x0F];
  }
  keys += "99";  // wrapped round onto the first byte again
  keys += kEsc;
  LongScriptKeyboard kb(keys);
  EditBuffer(screen, kb, kAdr, page);
  EXPECT_EQ(page[0], 0x99);
  for (int k = 1; k < kPageSize; ++k) ASSERT_EQ(page[k], static_cast<uchar>(k)) << k;
  for (int k = kPageSize; k < kBufferSize; ++k) ASSERT_EQ(page[k], 0xEE) << k;
}

TEST_F(HexEditorTest, EscRepaintsWithoutCursorAndKeepsAHalfTypedByte) {
  page[0] = 0x7E;
  page[1] = 0x01;  // the editor shows no differences at all
  ScriptedKeyboard kb(Times(kRight, 1) + Times(kLeft, 1) + "3" + kEsc);
  EditBuffer(screen, kb, kAdr, page);  // returns: no KeysExhausted
  EXPECT_EQ(page[0], 0x3E);
  EXPECT_EQ(ShownCursor(), std::make_pair(0, 0));
  for (int k = 0; k < kPageSize; ++k) {
    const int row = 4 + k / 16, c = k % 16;
    ASSERT_EQ(screen.at(14 + 3 * c, row).fg, kLightGrey) << k;
    ASSERT_EQ(screen.at(63 + c, row).bg, kBlue) << k;
  }
  EXPECT_EQ(screen.Text(3, 4, 14), "$80100000: 3e ");
  EXPECT_EQ(screen.Text(3, 23, 11), "$80100130: ");
  EXPECT_EQ(screen.wherex(), 1);
  EXPECT_EQ(screen.wherey(), 24);
  EXPECT_EQ(kb.waiting(), 0u);
}

// Paints = the increases of the screen's version between the start, every
// look at the keyboard and the end.
int CountPaints(const std::vector<uint64_t>& seen) {
  int paints = 0;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i] > seen[i - 1]) ++paints;
  return paints;
}

TEST_F(HexEditorTest, RepaintsOnceAfterEveryKeyAndNeverWhileIdle) {
  struct Case {
    const char* name;
    std::string now;     // typed before the editor opens
    std::string later;   // arrives while the editor is idle
    int paints;
  } cases[] = {
      {"ESC at once: opening paint and the closing one", kEsc, "", 2},
      {"a key that changes nothing repaints too", "A" + std::string(kEsc), "", 3},
      {"each of several keys", "x3" + kRight + "\r" + kEsc, "", 6},
      {"an extended key is one key", kUp + kEsc, "", 3},
      {"an idle pass does not repaint", "", "A" + std::string(kEsc), 3},
  };
  for (const Case& c : cases) {
    PaintCountingKeyboard kb(screen);
    kb.Feed(c.now);
    if (!c.later.empty()) kb.FeedAfterPolls(1'000'000, c.later);
    std::vector<uint64_t> seen{screen.version()};
    EditBuffer(screen, kb, kAdr, page);
    seen.insert(seen.end(), kb.versions.begin(), kb.versions.end());
    seen.push_back(screen.version());
    EXPECT_EQ(CountPaints(seen), c.paints) << c.name;
    EXPECT_EQ(kb.waits(), c.later.empty() ? 0u : 1u) << c.name;
    EXPECT_LT(kb.polls(), 100u) << c.name << ": the editor spun while idle";
  }
}

}  // namespace
}  // namespace memkite
