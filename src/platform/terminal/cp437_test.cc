// SPDX-License-Identifier: MIT
#include "platform/terminal/cp437.h"

#include <clocale>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

namespace memkite {
namespace {

struct Glyph {
  uint8_t c;
  char32_t u;
  char ascii;
};

// The box set that the frame and the dialogs draw, every other line and
// corner piece, and a few of the rest.
TEST(Cp437Test, GlyphsAndTheirStandIns) {
  const Glyph cases[] = {
      {0xDA, U'┌', '+'}, {0xC4, U'─', '-'}, {0xBF, U'┐', '+'}, {0xB3, U'│', '|'},
      {0xC0, U'└', '+'}, {0xD9, U'┘', '+'}, {0xC3, U'├', '+'}, {0xB4, U'┤', '+'},
      {0xC2, U'┬', '+'}, {0xC1, U'┴', '+'}, {0xC5, U'┼', '+'},
      {0xC9, U'╔', '+'}, {0xCD, U'═', '='}, {0xBB, U'╗', '+'}, {0xBA, U'║', '|'},
      {0xC8, U'╚', '+'}, {0xBC, U'╝', '+'}, {0xCE, U'╬', '+'}, {0xD5, U'╒', '+'},
      {0xB8, U'╕', '+'}, {0xD6, U'╓', '+'}, {0xB7, U'╖', '+'}, {0xD8, U'╪', '+'},
      {0xD7, U'╫', '+'},
      {0xB0, U'░', '#'}, {0xB1, U'▒', '#'}, {0xB2, U'▓', '#'}, {0xDB, U'█', '#'},
      {0xDC, U'▄', '#'}, {0xDF, U'▀', '#'}, {0xDD, U'▌', '#'}, {0xDE, U'▐', '#'},
      {0x7F, U'⌂', '^'},
      {0x80, U'Ç', 'C'}, {0x81, U'ü', 'u'}, {0x84, U'ä', 'a'}, {0x8E, U'Ä', 'A'},
      {0x9C, U'£', 'L'}, {0x9E, U'₧', 'P'}, {0xA8, U'¿', '?'}, {0xAE, U'«', '<'},
      {0xE0, U'α', 'a'}, {0xE1, U'ß', 'B'}, {0xE3, U'π', 'p'}, {0xE6, U'µ', 'u'},
      {0xEC, U'∞', '8'}, {0xF1, U'±', '+'}, {0xF8, U'°', 'o'}, {0xFA, U'·', '.'},
      {0xFB, U'√', 'v'}, {0xFD, U'²', '2'}, {0xFE, U'■', '#'}, {0xFF, U'\u00A0', ' '},
      {0x01, U'☺', 'o'}, {0x18, U'↑', '^'}, {0x1A, U'→', '>'},
      {0x20, U' ', ' '}, {0x41, U'A', 'A'}, {0x7E, U'~', '~'},
  };
  for (const Glyph& g : cases) {
    EXPECT_EQ(Cp437ToUnicode(g.c), g.u) << "byte " << int{g.c};
    EXPECT_EQ(Cp437ToAscii(g.c), g.ascii) << "byte " << int{g.c};
  }
}

TEST(Cp437Test, AsciiMapsToItself) {
  for (int c = 0x20; c < 0x7F; ++c) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(c)), static_cast<char32_t>(c)) << c;
    EXPECT_EQ(Cp437ToAscii(static_cast<uint8_t>(c)), static_cast<char>(c)) << c;
  }
}

TEST(Cp437Test, StandInsArePrintableAscii) {
  for (int c = 0; c < 256; ++c) {
    const char a = Cp437ToAscii(static_cast<uint8_t>(c));
    EXPECT_GE(a, 0x20) << c;
    EXPECT_LT(a, 0x7F) << c;
  }
}

// Every glyph from 0x20 on is a different character, so no two bytes look
// alike on screen, and the way back from a typed character finds the byte.
TEST(Cp437Test, GlyphsAreDistinctAndMapBack) {
  for (int c = 0x20; c < 0xFF; ++c) {
    for (int d = c + 1; d < 0xFF; ++d) {
      EXPECT_NE(Cp437ToUnicode(static_cast<uint8_t>(c)), Cp437ToUnicode(static_cast<uint8_t>(d)))
          << c << " and " << d;
    }
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c)), &back)) << c;
    EXPECT_EQ(back, c);
  }
  uint8_t unused = 0;
  EXPECT_FALSE(UnicodeToCp437(U'€', &unused));
  EXPECT_FALSE(UnicodeToCp437(U'\n', &unused));
}

// Each glyph must take exactly one column, or every cell after it in the row
// would be shifted on the terminal.
TEST(Cp437Test, EveryGlyphIsOneColumnWide) {
  const std::string old = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(c)))), 1)
        << "byte " << c;
  }
  std::setlocale(LC_CTYPE, old.c_str());
}

}  // namespace
}  // namespace memkite
