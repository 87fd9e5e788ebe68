// SPDX-License-Identifier: MIT
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace memkite {
namespace {

TEST(ShownTextTest, ControlsAreWrittenOutAndTextStays) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, so that the NUL case can pass its length of 4;
    // built from the pointer alone it would end after "a".
    std::string in;
    // Inputs such as "\x9b" "2J" are split because a hex escape takes in every hex digit that
    // follows, here the 2 as well.
    std::string want;
  } cases[] = {
      {"plain", "Infinite HP", "Infinite HP"},
      {"backslash kept (menu groups)", "Items\\Max", "Items\\Max"},
      {"title sequence", "\x1b]0;pwned\x07\x1b[2J", "\\e]0;pwned\\x07\\e[2J"},
      {"line breaks", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"UTF-8 kept", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"C1 CSI as UTF-8", "a\xc2\x9b" "2J", "a\\xC2\\x9B2J"},
      {"C1 CSI as a lone byte", "a\x9b" "2J", "a\\x9B2J"},
      {"a cut character", "ok\xe2\x82", "ok\\xE2\\x82"},
      {"overlong ESC", "\xc0\x9b", "\\xC0\\x9B"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"NBSP kept", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.in), c.want) << c.name;
}

TEST(ShownTextTest, ShownLinesKeepsTheLineBreaksOnly) {
  // The \r before a break is written out, as ShownLines cuts at \n alone; the empty second-last
  // line still yields its break.
  EXPECT_EQ(ShownLines("a\x1b[2J\nb\r\n\n"), "a\\e[2J\nb\\r\n\n");
  EXPECT_EQ(ShownLines("no break"), "no break");
  EXPECT_EQ(ShownLines(""), "");
}

TEST(ShownTextTest, NoByteBelowSpaceOrDelSurvivesAnyInput) {
  for (int c = 0; c < 256; ++c) {
    // The x is no continuation byte, so a lead byte such as 0xC3 comes out as \xC3x.
    const std::string shown = ShownText(std::string(1, static_cast<char>(c)) + "x");
    for (char s : shown) {
      // Where char is signed, bytes from 0x80 up would compare as negative.
      const auto u = static_cast<unsigned char>(s);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << c;
      EXPECT_LT(u, 0x80) << c << ": a lone byte past ASCII is never well-formed";
    }
  }
}

}  // namespace
}  // namespace memkite
