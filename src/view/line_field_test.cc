// SPDX-License-Identifier: MIT
#include "view/line_field.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace memkite {
namespace {

// A text offered to start with: the first character typed replaces it;
// Backspace or an arrow first keeps it; ESC gives back what was there.
TEST(LineField, AnOfferedTextIsReplacedByTypingOrKeptByBackspaceAndArrows) {
  const std::string left("\0\x4b", 2), home("\0\x47", 2), f1("\0\x3b", 2);
  struct Case {
    const char* name;
    std::string start, keys;
    bool taken;
    std::string result;
    size_t max_len = 20;
  } const cases[] = {
      {"typing replaces it", "233", "300\r", true, "300"},
      {"Enter takes it as it is", "233", "\r", true, "233"},
      {"Backspace first edits it", "233", "\b4\r", true, "234"},
      {"an arrow first keeps it", "233", left + "0\r", true, "2330"},
      {"Home first keeps it", "memkite.watch", home + "\b\b\b\b\bcodes\r", true, "memkite.codes"},
      {"a key with no use leaves it offered", "233", f1 + "7\r", true, "7"},
      {"ESC gives back the start", "233", "99\x1b", false, "233"},
      {"an empty field just takes typing", "", "12\b3\r", true, "13"},
      {"the limit counts from the replacement", "12345", "abcdefg\r", true, "abcdef", 6},
  };
  for (const Case& c : cases) {
    Screen screen;
    ScriptedKeyboard keyboard;
    keyboard.Feed(c.keys);
    std::string text = c.start;
    EXPECT_EQ(EditLine(screen, keyboard, nullptr, 10, 12, 20, c.max_len, &text), c.taken) << c.name;
    EXPECT_EQ(text, c.result) << c.name;
  }
}

TEST(LineField, TheOfferedTextStandsOutUntilAKeyDecides) {
  Screen screen;
  ScriptedKeyboard keyboard;
  keyboard.Feed(std::string("\0\x4b", 2));
  std::string text = "233";
  EXPECT_THROW(EditLine(screen, keyboard, nullptr, 10, 12, 20, 6, &text), KeysExhausted);
  // After the arrow the field is drawn as plain text again; before it, the
  // same cells were black on light grey (the first paint, then the second).
  EXPECT_EQ(screen.Text(10, 12, 3), "233");
  EXPECT_EQ(screen.at(10, 12).bg, kBlack);
  Screen first;
  ScriptedKeyboard none;
  std::string again = "233";
  EXPECT_THROW(EditLine(first, none, nullptr, 10, 12, 20, 6, &again), KeysExhausted);
  EXPECT_EQ(first.at(10, 12), (Cell{'2', kBlack, kLightGrey}));
  EXPECT_EQ(first.at(13, 12), (Cell{' ', kLightGrey, kBlack}));
}

}  // namespace
}  // namespace memkite
