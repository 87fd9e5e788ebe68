// SPDX-License-Identifier: MIT
#include "code/symbols.h"

#include <gtest/gtest.h>

#include <string>

namespace memkite {
namespace {

// Loads symbol tables from bytes held in memory and checks what they answer. The text map is asked
// by name, by exact address and by nearest name below. Failed loads go over a good table, whose
// names must survive. A bare PS-X EXE header shows that a gp can come without names.
TEST(SymbolTable, TextMapInEitherOrderWithComments) {
  SymbolTable t;
  std::string error;
  // Mixes both column orders, plain, 0x and $ addresses, a CRLF ending, a blank line, an indented
  // line and trailing comments.
  ASSERT_TRUE(t.LoadBytes("# a map\nmain 80010000\n0x80010040 helper\r\n\n  data $80100000  # the block\n_gp 80108000\n",
                          "game.map", &error))
      << error;
  uint32_t a = 0;
  EXPECT_TRUE(t.Find("helper", &a));
  EXPECT_EQ(a, 0x80010040u);
  EXPECT_FALSE(t.Find("Helper", &a));
  EXPECT_EQ(t.NameAt(0x80010000), "main");
  EXPECT_EQ(t.NameAt(0x80010004), "");
  EXPECT_EQ(t.Describe(0x8001001c), "main+0x1c");
  EXPECT_EQ(t.Describe(0x80010040), "helper");
  EXPECT_EQ(t.Describe(0x8000fffc), "");            // below every name
  EXPECT_EQ(t.Describe(0x80120000), "");            // 64 KiB past the last
  EXPECT_TRUE(t.has_gp());
  EXPECT_EQ(t.gp(), 0x80108000u);
}

TEST(SymbolTable, ABadFileLeavesTheTableAsItWas) {
  SymbolTable t;
  std::string error;
  ASSERT_TRUE(t.LoadBytes("main 80010000\n", "a.map", &error));
  // The ELF bytes are two literals because E is a hex digit and would otherwise join the \x7f
  // escape.
  const struct {
    const char* bytes;
    const char* says;
  } cases[] = {
      {"main 80010000\nthis line has words\n", "a.map: line 2 is not NAME ADDR"},
      {"main zz\n", "line 1 is not NAME ADDR"},
      {"# nothing\n", "no NAME ADDR lines"},
      {"\x7f" "ELF\x02\x01", "not a 32-bit little-endian ELF file"},
  };
  // One table goes through every case, so main must outlive each failure in turn.
  for (const auto& c : cases) {
    EXPECT_FALSE(t.LoadBytes(c.bytes, "a.map", &error)) << c.bytes;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    uint32_t a = 0;
    EXPECT_TRUE(t.Find("main", &a));
  }
}

TEST(SymbolTable, PsxExeGivesGp) {
  std::string exe(0x800, '\0');
  exe.replace(0, 8, "PS-X EXE");
  // The bytes 00 80 10 80 read little-endian as 0x80108000.
  exe[0x14] = '\x00';
  exe[0x15] = '\x80';
  exe[0x16] = '\x10';
  exe[0x17] = '\x80';
  SymbolTable t;
  std::string error;
  ASSERT_TRUE(t.LoadBytes(exe, "game.exe", &error)) << error;
  EXPECT_TRUE(t.has_gp());
  EXPECT_EQ(t.gp(), 0x80108000u);
  EXPECT_EQ(t.size(), 0u);
}

}  // namespace
}  // namespace memkite
