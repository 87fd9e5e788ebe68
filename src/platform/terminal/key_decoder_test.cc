// SPDX-License-Identifier: MIT
#include "platform/terminal/key_decoder.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace memkite {
namespace {

// The key bytes as the program reads them: an extended key as 0 and its scan
// code.
std::string Bytes(const DecodedKeys& keys) {
  std::string s;
  for (size_t i = 0; i < keys.count; ++i) {
    if (keys.keys[i].extended) s.push_back('\0');
    s.push_back(static_cast<char>(keys.keys[i].code));
  }
  return s;
}

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Feeds `input` at once, then lets the escape delay run out.
std::string Decode(std::string_view input, bool utf8 = true) {
  KeyDecoder d(utf8);
  DecodedKeys keys;
  d.Feed(input, &keys);
  d.Expire(&keys);
  return Bytes(keys);
}

// Feeds `input` and reports what arrived before any escape delay ran out.
std::string DecodeNoExpire(std::string_view input) {
  KeyDecoder d;
  DecodedKeys keys;
  d.Feed(input, &keys);
  return Bytes(keys);
}

struct Case {
  const char* name;
  std::string input;
  std::string want;
};

TEST(KeyDecoderTest, NamedKeysFromTheirTerminalSequences) {
  const Case cases[] = {
      // Function keys: xterm (SS3 for F1-F4, vt220 numbers above), rxvt and
      // PuTTY (ESC [ 11 ~ ...), the Linux console (ESC [ [ A ...).
      {"F1 xterm", "\x1bOP", Ext(scan::kF1)},
      {"F1 rxvt", "\x1b[11~", Ext(scan::kF1)},
      {"F1 linux", "\x1b[[A", Ext(scan::kF1)},
      {"F2 xterm", "\x1bOQ", Ext(scan::kF2)},
      {"F2 rxvt", "\x1b[12~", Ext(scan::kF2)},
      {"F2 linux", "\x1b[[B", Ext(scan::kF2)},
      {"F3 xterm", "\x1bOR", Ext(scan::kF3)},
      {"F3 rxvt", "\x1b[13~", Ext(scan::kF3)},
      {"F3 linux", "\x1b[[C", Ext(scan::kF3)},
      {"F4 xterm", "\x1bOS", Ext(scan::kF4)},
      {"F4 rxvt", "\x1b[14~", Ext(scan::kF4)},
      {"F4 linux", "\x1b[[D", Ext(scan::kF4)},
      {"F5", "\x1b[15~", Ext(scan::kF5)},
      {"F5 linux", "\x1b[[E", Ext(scan::kF5)},
      {"F6", "\x1b[17~", Ext(scan::kF6)},
      {"F7", "\x1b[18~", Ext(scan::kF7)},
      {"F8", "\x1b[19~", Ext(scan::kF8)},
      {"F9", "\x1b[20~", Ext(scan::kF9)},
      {"F10", "\x1b[21~", Ext(scan::kF10)},
      {"F11", "\x1b[23~", Ext(scan::kF11)},
      {"F12", "\x1b[24~", Ext(scan::kF12)},
      // Cursor keys in normal (CSI) and keypad-transmit (SS3) mode.
      {"Up", "\x1b[A", Ext(scan::kUp)},
      {"Up app", "\x1bOA", Ext(scan::kUp)},
      {"Down", "\x1b[B", Ext(scan::kDown)},
      {"Down app", "\x1bOB", Ext(scan::kDown)},
      {"Right", "\x1b[C", Ext(scan::kRight)},
      {"Right app", "\x1bOC", Ext(scan::kRight)},
      {"Left", "\x1b[D", Ext(scan::kLeft)},
      {"Left app", "\x1bOD", Ext(scan::kLeft)},
      {"Home xterm", "\x1b[H", Ext(scan::kHome)},
      {"Home app", "\x1bOH", Ext(scan::kHome)},
      {"Home vt220", "\x1b[1~", Ext(scan::kHome)},
      {"Home rxvt", "\x1b[7~", Ext(scan::kHome)},
      {"End xterm", "\x1b[F", Ext(scan::kEnd)},
      {"End app", "\x1bOF", Ext(scan::kEnd)},
      {"End vt220", "\x1b[4~", Ext(scan::kEnd)},
      {"End rxvt", "\x1b[8~", Ext(scan::kEnd)},
      {"PgUp", "\x1b[5~", Ext(scan::kPgUp)},
      {"PgDn", "\x1b[6~", Ext(scan::kPgDn)},
      {"Ins", "\x1b[2~", Ext(scan::kIns)},
      {"Del", "\x1b[3~", Ext(scan::kDel)},
      // Modified keys count as the key itself.
      {"Ctrl-Up", "\x1b[1;5A", Ext(scan::kUp)},
      {"Shift-F1 xterm", "\x1b[1;2P", Ext(scan::kF1)},
      {"Ctrl-F5", "\x1b[15;5~", Ext(scan::kF5)},
      {"Shift-Ins rxvt", "\x1b[2$", Ext(scan::kIns)},
      {"Ctrl-PgUp rxvt", "\x1b[5^", Ext(scan::kPgUp)},
      {"Shift-Tab", "\x1b[Z", Ext(0x0F)},
      // Single bytes.
      {"Enter CR", "\r", "\x0d"},
      {"Enter LF", "\n", "\x0d"},
      {"Enter keypad", "\x1bOM", "\x0d"},
      {"Backspace DEL", "\x7f", "\x08"},
      {"Backspace BS", "\x08", "\x08"},
      {"Tab", "\t", "\t"},
      {"letters and digits", "aZ09", "aZ09"},
      {"space and tilde", " ~", " ~"},
      {"keypad digit", "\x1bOp", "0"},
      {"keypad plus", "\x1bOk", "+"},
      // ESC itself, alone and before an ordinary key (Alt+x).
      {"lone ESC", "\x1b", "\x1b"},
      {"ESC ESC", "\x1b\x1b", "\x1b\x1b"},
      {"Alt-x", "\x1bx", "\x1bx"},
      {"ESC then [ typed", "\x1b[", "\x1b["},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), c.want) << c.name;
  }
}

TEST(KeyDecoderTest, CompleteSequencesNeedNoEscapeDelay) {
  // Everything but a lone ESC is there at once, before any timeout.
  EXPECT_EQ(DecodeNoExpire("\x1bOP"), Ext(scan::kF1));
  EXPECT_EQ(DecodeNoExpire("\x1b[24~"), Ext(scan::kF12));
  EXPECT_EQ(DecodeNoExpire("\x1bx"), "\x1bx");
  EXPECT_EQ(DecodeNoExpire("\x1b"), "");
  KeyDecoder d;
  DecodedKeys keys;
  d.Feed("\x1b", &keys);
  EXPECT_TRUE(d.pending());
  d.Expire(&keys);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(Bytes(keys), "\x1b");
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsStillDecodes) {
  KeyDecoder d;
  DecodedKeys keys;
  d.Feed("\x1bO", &keys);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(keys.count, 0u);
  d.Feed("P", &keys);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(Bytes(keys), Ext(scan::kF1));
}

TEST(KeyDecoderTest, KeysInARowKeepTheirOrder) {
  EXPECT_EQ(Decode("\x1b[A\x1b[B"), Ext(scan::kUp) + Ext(scan::kDown));
  EXPECT_EQ(Decode("a\x1bOPb\r"), "a" + Ext(scan::kF1) + "b\r");
  EXPECT_EQ(Decode("\x1b\x1b[A"), "\x1b" + Ext(scan::kUp));
}

TEST(KeyDecoderTest, SequencesThatNameNoKeyAreDroppedWhole) {
  const Case cases[] = {
      {"focus in", "\x1b[I", ""},
      {"mouse report", "\x1b[<0;12;5M", ""},
      {"unknown tilde number", "\x1b[99~", ""},
      {"unknown CSI final", "\x1b[1;5X", ""},
      {"cursor report", "\x1b[12;40R", ""},
      {"unknown SS3", "\x1bOZ", ""},
      {"then a key", "\x1b[I" "a", "a"},
      // A runaway sequence must not turn into typed characters.
      {"overlong", "\x1b[1;2;3;4;5;6;7;8;9", ""},
      {"overlong then a key", "\x1b[1111111111111111111~b", "b"},
      // A control byte ends a begun sequence and still counts.
      {"Enter inside CSI", "\x1b[1\r", "\x0d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), c.want) << c.name;
  }
}

TEST(KeyDecoderTest, Utf8CharactersBecomeCodePage437) {
  const Case cases[] = {
      {"a umlaut", "\xc3\xa4", "\x84"},
      {"e acute", "\xc3\xa9", "\x82"},
      {"pound", "\xc2\xa3", "\x9c"},
      {"box line", "\xe2\x94\x82", "\xb3"},
      {"house", "\xe2\x8c\x82", "\x7f"},
      {"euro: not in code page 437", "\xe2\x82\xac", ""},
      {"emoji", "\xf0\x9f\x98\x80", ""},
      {"broken character then a key", "\xc3" "a", "a"},
      {"stray continuation byte", "\x80" "a", "a"},
      {"over-long CR is no Enter", "\xe0\x80\x8d", ""},
      {"over-long 'A' is no key", "\xe0\x81\x81", ""},
      {"NUL (Ctrl-Space)", std::string(1, '\0'), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), c.want) << c.name;
  }
  // A character cut off by the escape delay is dropped.
  KeyDecoder d;
  DecodedKeys keys;
  d.Feed("\xe2\x94", &keys);
  EXPECT_TRUE(d.pending());
  d.Expire(&keys);
  EXPECT_EQ(keys.count, 0u);
}

TEST(KeyDecoderTest, EightBitBytesAreThemselvesOutsideUtf8) {
  EXPECT_EQ(Decode("\xe4", false), "\xe4");
  EXPECT_EQ(Decode("\xc3\xa4", false), "\xc3\xa4");
  EXPECT_EQ(Decode("\x1bOP", false), Ext(scan::kF1));
}

TEST(KeyDecoderTest, AddedSequencesDecodeAndWin) {
  KeyDecoder d;
  // A console whose F1 is ESC [ M (by the CSI rules an unknown key).
  ASSERT_TRUE(d.AddSequence("\x1b[M", DosKey{true, scan::kF1}));
  // A database that says ESC O P is F2 is believed over the built-in rule.
  ASSERT_TRUE(d.AddSequence("\x1bOP", DosKey{true, scan::kF2}));
  DecodedKeys keys;
  d.Feed("\x1b[M\x1bOP\x1b[A", &keys);
  EXPECT_EQ(Bytes(keys), Ext(scan::kF1) + Ext(scan::kF2) + Ext(scan::kUp));

  EXPECT_FALSE(d.AddSequence("", DosKey{true, scan::kF3}));
  EXPECT_FALSE(d.AddSequence("\x1b", DosKey{true, scan::kF3}));
  EXPECT_FALSE(d.AddSequence("OP", DosKey{true, scan::kF3}));
  EXPECT_FALSE(d.AddSequence("\x1b[111111111111111111~", DosKey{true, scan::kF3}));
}

TEST(KeyDecoderTest, SequenceThatStartsALongerOneDecodesOnTimeout) {
  KeyDecoder d;
  ASSERT_TRUE(d.AddSequence("\x1bx", DosKey{true, scan::kF12}));
  ASSERT_TRUE(d.AddSequence("\x1bxy", DosKey{true, scan::kF11}));
  DecodedKeys keys;
  d.Feed("\x1bxy", &keys);
  EXPECT_EQ(Bytes(keys), Ext(scan::kF11));
  keys.count = 0;
  d.Feed("\x1bx", &keys);
  EXPECT_TRUE(d.pending());
  d.Expire(&keys);
  EXPECT_EQ(Bytes(keys), Ext(scan::kF12));
}

}  // namespace
}  // namespace memkite
