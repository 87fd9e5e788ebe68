// SPDX-License-Identifier: MIT
#include "cheats/cheat_file.h"

#include <gtest/gtest.h>

#include "cheats/code_engine.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

// Checks the cheat list reader and writer by handing them whole lists as literal text and
// comparing what comes out. Most tests run the text through ReadCheats, look at the cheats and the
// reported problems, and often pass the result through WriteCheats and CheatChanges to see what a
// save would write and announce. Where it matters whether a cheat can be on, the list also goes
// through a CodeEngine, which judges codes the reader accepts. The helper below turns parsed lines
// back into text, so comparisons ignore the file's spelling and line numbers.
std::vector<std::string> Lines(const Cheat& c) {
  std::vector<std::string> out;
  for (const CodeLine& l : c.lines) out.push_back(FormatCodeLine(l));
  return out;
}

// A row with a null formatted text expects a refusal. The message is then searched for the reason
// fragment only, so the rest of its wording may change without breaking the test.
TEST(CodeLineText, WhatIsAndIsNotACode) {
  struct Case {
    const char* text;
    const char* formatted;  // null: refused
    const char* reason;     // a word of the reason when refused
  } cases[] = {
      {"80100028 012C", "80100028 012C", nullptr},
      {"  d0100000 ffff \r", "D0100000 FFFF", nullptr},
      {"80100028-012C", "80100028 012C", nullptr},
      {"80100028+012C", "80100028 012C", nullptr},
      {"90100000 12345678", "90100000 12345678", nullptr},
      {"80100000 00??", "80100000 00??", nullptr},
      {"A7100000 1234????", "A7100000 1234????", nullptr},
      {"8010002 012C", nullptr, "a code begins with 8 hex digits, not 7"},
      {"801000280 12C", nullptr, "a code begins with 8 hex digits, not 9"},
      {"80100028 012", nullptr, "4 or 8"},
      {"80100028 01G2", nullptr, "no hex digit"},
      {"90100000 1234", nullptr, "takes 8 value digits"},
      {"80100000 12345678", nullptr, "takes 4 value digits"},
  };
  // The error text is streamed into the expectation, so a row that is refused by mistake shows
  // why. Accepted rows are compared after formatting, which also pins the spelling: upper case,
  // one blank between the words, and '?' digits left standing.
  for (const Case& c : cases) {
    CodeLine line;
    std::string error;
    const bool ok = ParseCodeLine(c.text, &line, &error);
    EXPECT_EQ(ok, c.formatted != nullptr) << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(FormatCodeLine(line), c.formatted) << c.text;
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
  }
  // A line that is meant as a code (reported when broken) against a name.
  EXPECT_TRUE(LooksLikeCode("8010002 012C"));
  // Too many digits count as a broken code just as too few do, so the line is reported instead of
  // becoming the name of a cheat.
  EXPECT_TRUE(LooksLikeCode("801000280 12C"));
  // The hard cases are names that look partly like hex. "100000" is all digits but "Gold" is no
  // value, and the letters of "Add" are all hex digits, yet both lines must stay names.
  EXPECT_FALSE(LooksLikeCode("100000 Gold"));
  EXPECT_FALSE(LooksLikeCode("Add 100"));
  EXPECT_FALSE(LooksLikeCode("Infinite Health"));
}

// The second row shows that a comment ahead of the first bracket does not settle the format, the
// fourth that a single cheatK_ key is enough without a count line, and the last that empty text
// falls back to plain.
TEST(CheatFormats, DetectedFromTheContent) {
  struct Case {
    const char* text;
    CheatFormat format;
  } cases[] = {
      {"Infinite Health\n80100028 012C\n", CheatFormat::kPlain},
      {"; a comment\n[Infinite Health]\n80100028 012C\n", CheatFormat::kSectioned},
      {"cheats = 1\n\ncheat0_desc = \"Infinite Health\"\n", CheatFormat::kKeyValue},
      {"cheat0_desc = \"x\"\n", CheatFormat::kKeyValue},
      {"", CheatFormat::kPlain},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectCheatFormat(c.text), c.format) << c.text;
}

// The line holding only "\r\n" must end a cheat as an empty line does. Otherwise "Press L1 for
// Moon Jump" would not start a third cheat.
TEST(CheatFormats, APlainList) {
  const CheatFileRead r = ReadCheats(
      "# Some Game (SLUS-00000)\n"
      "Infinite Health\n"
      "80100028 012C\n"
      "\n"
      "Max Money\n"
      "80100014 FFFF\n"
      "80100016 0098\n"
      "\r\n"
      "Press L1 for Moon Jump\n"
      "D0100000 FFFB\n"
      "80100030 0200\n");
  EXPECT_EQ(r.format, CheatFormat::kPlain);
  // The message after << is evaluated only when the expectation fails, and it fails only when
  // there is a first problem to show, so indexing the list here does not run on an empty one.
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  // This is an ASSERT and not an EXPECT because the lines below index the cheats. With fewer than
  // three the test has to stop here.
  ASSERT_EQ(r.cheats.size(), 3u);
  EXPECT_EQ(r.cheats[0].name, "Infinite Health");
  EXPECT_EQ(Lines(r.cheats[1]), (std::vector<std::string>{"80100014 FFFF", "80100016 0098"}));
  EXPECT_EQ(r.cheats[2].name, "Press L1 for Moon Jump");
  EXPECT_EQ(r.cheats[2].lines[1].line, 11) << "lines keep their place in the file";
}

// The list mixes a cheat with all its text keys, one with named choices and one with a range. The
// last section follows a comment with no blank line between, so the bracket alone has to begin a
// new cheat.
TEST(CheatFormats, ASectionedList) {
  const CheatFileRead r = ReadCheats(
      "; Some Game\n"
      "[Player\\Infinite Health]\n"
      "Type = Gameshark\n"
      "Activation = EndFrame\n"
      "Author = someone\n"
      "Description = keeps the health bar full\n"
      "80100028 012C\n"
      "\n"
      "[*Lives]\n"
      "Type = Gameshark\n"
      "Activation = EndFrame\n"
      "Option = Three:3\n"
      "Option = Nine:9\n"
      "3010001E 00??\n"
      "# a comment inside\n"
      "[Level select]\n"
      "OptionRange = 1:1F\n"
      "E0100040 0001\n"
      "3010001F 00??\n");
  EXPECT_EQ(r.format, CheatFormat::kSectioned);
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  ASSERT_EQ(r.cheats.size(), 3u);
  const Cheat& health = r.cheats[0];
  EXPECT_EQ(health.name, "Player\\Infinite Health");
  EXPECT_EQ(health.author, "someone");
  EXPECT_EQ(health.description, "keeps the health bar full");
  EXPECT_EQ(health.activation, "EndFrame");
  // Five key lines stand between the name and the code. Only the code may end up in the cheat's
  // lines, since whatever lands there is compiled later.
  EXPECT_EQ(Lines(health), std::vector<std::string>{"80100028 012C"}) << "keys are no names and no codes";
  EXPECT_FALSE(health.on);
  EXPECT_TRUE(r.cheats[1].on);
  // The star in "[*Lives]" becomes the on mark and not part of the name, and the two Option lines
  // keep their order in the file.
  EXPECT_EQ(r.cheats[1].options, (std::vector<CheatOption>{{"Three", 3}, {"Nine", 9}}));
  EXPECT_TRUE(r.cheats[2].has_range);
  EXPECT_EQ(r.cheats[2].range_first, 1u);
  // "1:1F" is read as hex, so the last value is 31 in decimal.
  EXPECT_EQ(r.cheats[2].range_last, 0x1Fu);
}

// Each cheat joins its words differently: '+' alone, a blank within a code and '+' between codes,
// ';' throughout, ':' with '-', and nothing at all. The cheat3_handler key is one the reader does
// not use, and it must pass without a problem.
TEST(CheatFormats, AKeyValueListWithEverySeparator) {
  const CheatFileRead r = ReadCheats(
      "cheats = 5\n"
      "\n"
      "cheat0_desc = \"Infinite Health\"\n"
      "cheat0_code = \"80100028+012C\"\n"
      "cheat0_enable = false\n"
      "cheat1_desc = \"Max Money\"\n"
      "cheat1_code = \"80100014 FFFF+80100016 0098\"\n"
      "cheat1_enable = true\n"
      "cheat2_desc = \"Semicolons\"\n"
      "cheat2_code = \"D0100000;FFFB;80100030;0200\"\n"
      "cheat3_desc = \"Colons and dashes\"\n"
      "cheat3_code = \"30100000:0001-30100001:0002\"\n"
      "cheat3_handler = \"1\"\n"
      "cheat4_desc = \"Joined\"\n"
      "cheat4_code = \"80100028012C\"\n");
  EXPECT_EQ(r.format, CheatFormat::kKeyValue);
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  ASSERT_EQ(r.cheats.size(), 5u);
  EXPECT_EQ(r.cheats[0].name, "Infinite Health");
  EXPECT_FALSE(r.cheats[0].on);
  // Only an enable key set to true gives the on mark; cheat 0 says false and stays off.
  EXPECT_TRUE(r.cheats[1].on);
  EXPECT_EQ(Lines(r.cheats[1]), (std::vector<std::string>{"80100014 FFFF", "80100016 0098"}));
  EXPECT_EQ(Lines(r.cheats[2]), (std::vector<std::string>{"D0100000 FFFB", "80100030 0200"}));
  EXPECT_EQ(Lines(r.cheats[3]), (std::vector<std::string>{"30100000 0001", "30100001 0002"}));
  // Twelve digits in one piece are split into the 8 of the code and the 4 of its value.
  EXPECT_EQ(Lines(r.cheats[4]), std::vector<std::string>{"80100028 012C"});
}

// Every format writes the list and reads it back as the same cheats (what the
// format carries).
TEST(CheatFormats, EachFormatReadsBackWhatItWrote) {
  // Three cheats cover what the formats treat differently: one that is on and has a menu path in
  // its name, one with choices, a range and a chosen value, and one that is applied once.
  Cheat health;
  health.name = "Player\\Infinite Health";
  health.on = true;
  // The three codes are a 4-digit write, a condition and an 8-digit write, so both value widths
  // have to survive the trip.
  for (const char* text : {"80100028 012C", "D0100000 FFFB", "90100000 12345678"}) {
    CodeLine l;
    std::string error;
    ASSERT_TRUE(ParseCodeLine(text, &l, &error)) << error;
    health.lines.push_back(l);
  }
  Cheat lives;
  lives.name = "Lives";
  CodeLine l;
  std::string error;
  ASSERT_TRUE(ParseCodeLine("3010001E 00??", &l, &error));
  lives.lines.push_back(l);
  lives.options = {{"Three", 3}, {"Nine", 9}};
  lives.has_range = true;
  lives.range_first = 1;
  lives.range_last = 0x63;
  // The chosen 9 is one of the named options and also lies in the range 1 to 63 hex, so the cheat
  // is consistent in itself.
  lives.chosen = 9;
  lives.author = "someone";
  lives.description = "lives as chosen";
  Cheat once;
  once.name = "Time back";
  once.activation = "Manual";
  once.lines.push_back(health.lines[0]);
  const std::vector<Cheat> list = {health, lives, once};
  for (CheatFormat f : {CheatFormat::kPlain, CheatFormat::kSectioned, CheatFormat::kKeyValue}) {
    const std::string text = WriteCheats(list, f);
    const CheatFileRead back = ReadCheats(text);
    // Nothing tells the reader which format was written, so the text has to be recognisable by its
    // content.
    EXPECT_EQ(back.format, f) << text;
    EXPECT_TRUE(back.problems.empty()) << CheatFormatName(f) << ": " << back.problems[0];
    ASSERT_EQ(back.cheats.size(), 3u) << text;
    for (size_t i = 0; i < 3; ++i) {
      const Cheat& was = list[i];
      const Cheat& is = back.cheats[i];
      EXPECT_EQ(is.name, was.name) << CheatFormatName(f);
      EXPECT_EQ(Lines(is), Lines(was)) << CheatFormatName(f);
      // What the format says it cannot keep is just what did not come back.
      std::vector<std::string> lost;
      // The losses are worked out from the fields that really differ, then compared with what
      // LostInFormat announces. For a plain list "Lives" gives only "its options" and "Time back"
      // only "Activation = Manual"; for a sectioned list both come out empty.
      if (RunsOnce(is) != RunsOnce(was)) lost.push_back("Activation = Manual");
      if (is.options != was.options || is.has_range != was.has_range || is.range_first != was.range_first ||
          is.range_last != was.range_last || is.chosen != was.chosen) {
        lost.push_back("its options");
      }
      EXPECT_EQ(LostInFormat(was, f), lost) << CheatFormatName(f) << " " << was.name;
      // A plain list has no on mark, so the first cheat, which is on, cannot be expected to come
      // back on from it.
      if (f != CheatFormat::kPlain) {
        EXPECT_EQ(back.cheats[i].on, list[i].on) << CheatFormatName(f);
      }
    }
    if (f == CheatFormat::kSectioned) {
      // The whole cheat is compared here, so a field added to Cheat and covered by its == but not
      // written to a sectioned list makes this fail.
      Cheat want = lives, got = back.cheats[1];
      // Line numbers are positions in the text and not part of the cheat, so both sides are set to
      // 0 before comparing.
      for (CodeLine& x : got.lines) x.line = 0;
      for (CodeLine& x : want.lines) x.line = 0;
      // The cheat was built without naming an activation, while the one read back carries the word
      // from the file, so the expected copy is given it.
      want.activation = "EndFrame";
      got.source = nullptr;  // what the file had, apart from the cheat
      EXPECT_EQ(got, want) << "everything of a cheat: " << text;
    }
  }
}

// One file of good, unsupported and broken cheats: every problem named with
// its line and cheat, the rest loads, and only the good ones can be on.
TEST(CheatFormats, AFileMixingGoodUnsupportedAndBrokenLines) {
  // The numbers beside the literals are the file's line numbers that the expected messages quote.
  // Adding or removing a line above one of them shifts every number after it.
  const CheatFileRead r = ReadCheats(
      "Infinite Health\n"       // 1
      "80100028 012C\n"         // 2
      "\n"
      "Moon Jump (press L1)\n"  // 4
      "D4000000 0004\n"         // 5: the controller
      "80100030 0200\n"
      "\n"
      "Typo\n"                  // 8
      "8010002 012C\n"          // 9: seven digits
      "\n"
      "Name without codes\n"    // 11
      "\n"
      "Max Money\n"             // 13
      "80100014 FFFF\n");
  // "Name without codes" is reported and makes no cheat, so "Max Money" has index 3 and not 4.
  ASSERT_EQ(r.cheats.size(), 4u);
  ASSERT_EQ(r.problems.size(), 2u);
  // rfind with position 0 matches only at the start of the string, so this checks the prefix and
  // leaves the reason's wording open.
  EXPECT_EQ(r.problems[0].rfind("line 9 (cheat \"Typo\"): ", 0), 0u) << r.problems[0];
  EXPECT_EQ(r.problems[1].rfind("line 11: ", 0), 0u) << r.problems[1];
  CodeEngine engine;
  // The cheats are passed by value, so the engine works on its own copies and `r` stays as read.
  engine.Replace(r.cheats);
  EXPECT_EQ(engine.label(0).support, Support::kExact);
  EXPECT_EQ(engine.label(1).support, Support::kUnsupported);
  EXPECT_EQ(engine.label(1).reason.rfind("line 5: D4", 0), 0u) << engine.label(1).reason;
  EXPECT_EQ(engine.label(2).support, Support::kUnsupported);
  // The engine repeats the reader's complaint with its line number, so the user sees the same
  // cause in the label as in the report.
  EXPECT_EQ(engine.label(2).reason.rfind("line 9: ", 0), 0u) << engine.label(2).reason;
  EXPECT_EQ(engine.cheat(3).name, "Max Money");
  std::string error;
  EXPECT_TRUE(engine.SwitchOn(3, std::nullopt, &error)) << error;
  // Index 2 is "Typo". It stays in the list where the user can see it, but switching it on has to
  // fail.
  EXPECT_FALSE(engine.SwitchOn(2, std::nullopt, &error));
}

// Two of the problems fall in cheats with a sound code line, and they differ in effect. An unknown
// key is only reported, while a Type the program does not run marks the whole cheat as broken.
TEST(CheatFormats, SectionedProblemsAreNamedAndKeysLeftOut) {
  const CheatFileRead r = ReadCheats(
      "80100000 0001\n"        // 1: before any [name]
      "[Health]\n"
      "Type = Gameshark\n"
      "Colour = red\n"         // 4: unknown key, not a code
      "80100028 012C\n"
      "[Raw]\n"
      "Type = Raw\n"           // 7: not this program's codes
      "80100028 012C\n"
      "[Bad option]\n"
      "Option = Lots\n"        // 10: no value
      "30100000 00??\n");
  ASSERT_EQ(r.cheats.size(), 3u);
  ASSERT_EQ(r.problems.size(), 4u);
  EXPECT_EQ(r.problems[0].rfind("line 1: ", 0), 0u) << r.problems[0];
  EXPECT_EQ(r.problems[1].rfind("line 4 (cheat \"Health\")", 0), 0u) << r.problems[1];
  EXPECT_EQ(r.problems[2].rfind("line 7 (cheat \"Raw\")", 0), 0u) << r.problems[2];
  EXPECT_EQ(r.problems[3].rfind("line 10 (cheat \"Bad option\")", 0), 0u) << r.problems[3];
  EXPECT_TRUE(r.cheats[0].broken.empty()) << "an unknown key does not stop a cheat";
  EXPECT_FALSE(r.cheats[1].broken.empty());
  EXPECT_EQ(Lines(r.cheats[0]), std::vector<std::string>{"80100028 012C"});
}

// The list declares two cheats and holds keys for a third. That third one is reported and not
// loaded.
TEST(CheatFormats, KeyValueProblems) {
  const CheatFileRead r = ReadCheats(
      "cheats = 2\n"
      "cheat0_desc = \"Health\"\n"
      "cheat0_code = \"80100028+012C+80100000\"\n"  // 3: a word without its value
      "cheat1_desc = \"Fine\"\n"
      "cheat1_code = \"80100028+012C\"\n"
      "cheat2_desc = \"Past the count\"\n"         // 6
      "cheat2_code = \"80100028+012C\"\n"
      "what is this\n");                           // 8
  ASSERT_EQ(r.cheats.size(), 2u);
  ASSERT_EQ(r.problems.size(), 3u);
  EXPECT_EQ(r.problems[0].rfind("line 3 (cheat \"Health\")", 0), 0u) << r.problems[0];
  EXPECT_EQ(r.problems[1].rfind("line 6 (cheat \"Past the count\")", 0), 0u) << r.problems[1];
  EXPECT_EQ(r.problems[2].rfind("line 8: ", 0), 0u) << r.problems[2];
  // The first two words of this code make a sound line, but the third has no value, and that alone
  // marks the cheat as broken. Half a cheat must not run.
  EXPECT_FALSE(r.cheats[0].broken.empty());
}

// A broken list of any size reports its first problems by line number and
// counts the rest; the key-value reader finds its code problems last, so
// the bound must not keep the first ones found.
TEST(CheatFormats, TheReportKeepsTheFirstProblemsByLineAndCountsTheRest) {
  // Each "x" is a name that no code follows, so a thousand lines give a thousand problems.
  std::string plain;
  for (int i = 0; i < 1000; ++i) plain += "x\n";
  const CheatFileRead p = ReadCheats(plain);
  ASSERT_EQ(p.problems.size(), kShownProblems);
  // The count goes on past the bound, so a caller can say how many problems are not shown.
  EXPECT_EQ(p.problem_count, 1000u);
  EXPECT_EQ(p.problems.front().rfind("line 1: ", 0), 0u) << p.problems.front();
  EXPECT_EQ(p.problems.back().rfind("line 20: ", 0), 0u) << p.problems.back();

  std::string kv = "cheats = 100\n";  // line 1
  // Every code ends in a stray "8010". These thirty lines are 2 to 31 of the file, and the thirty
  // junk lines after them are 32 to 61.
  for (int i = 0; i < 30; ++i) kv += "cheat" + std::to_string(i) + "_code = \"80100028+012C+8010\"\n";
  for (int i = 0; i < 30; ++i) kv += "what is this\n";  // found first
  const CheatFileRead k = ReadCheats(kv);
  ASSERT_EQ(k.problems.size(), kShownProblems);
  EXPECT_EQ(k.problem_count, 60u);
  for (size_t i = 0; i < k.problems.size(); ++i) {
    EXPECT_EQ(k.problems[i].rfind("line " + std::to_string(i + 2) + " (cheat", 0), 0u) << k.problems[i];
  }
}

// The format is not passed to the load. It has to be found from the saved text, as for a list that
// comes from elsewhere.
TEST(CheatFiles, SavedAndLoadedWithTheFormatKept) {
  TempFolder dir;
  Cheat c;
  c.name = "Health";
  c.on = true;
  CodeLine l;
  std::string error;
  ASSERT_TRUE(ParseCodeLine("80100028 012C", &l, &error));
  c.lines.push_back(l);
  const std::string path = dir.File("sub/game.cheats");
  ASSERT_TRUE(SaveCheatFile(path, {c}, CheatFormat::kKeyValue, &error)) << error;
  CheatFileRead r;
  ASSERT_TRUE(LoadCheatFile(path, &r, &error)) << error;
  EXPECT_EQ(r.format, CheatFormat::kKeyValue);
  ASSERT_EQ(r.cheats.size(), 1u);
  EXPECT_TRUE(r.cheats[0].on);
  EXPECT_FALSE(LoadCheatFile(dir.File("missing"), &r, &error));
  // The message has to name the file that could not be read; the missing file's own name serves as
  // the word to look for.
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // rmdir only takes an empty folder, so the file goes first.
  std::remove(path.c_str());
  rmdir(dir.File("sub").c_str());
}

// Both folders are given in the first call and the data folder wins over the home folder. Of the
// link only the last path part is used, so "sim:/x/game.bin" gives "game.bin". With everything
// null there is no path at all.
TEST(CheatFiles, TheDefaultFileSitsBesideTheWatchList) {
  EXPECT_EQ(DefaultCheatPath("/data", "/home/u", "sim:/x/game.bin"), "/data/memkite/game.bin.cheats");
  EXPECT_EQ(DefaultCheatPath(nullptr, nullptr, nullptr), "");
}

// A save keeps the user's file: a list with comments, blank lines, keys of
// its own and no Type keys comes back byte for byte, unchanged and after one
// switch (only the on mark changes), in each format.
TEST(CheatFiles, ASaveKeepsTheUsersFile) {
  // Every list holds the same three cheats, with "Lives" in the middle, so the checks below can
  // use the same indexes for each format. Details a rewrite would lose are mixed in: lower-case
  // codes, doubled blank lines, CR LF endings, a last line without an end, a handler key and a
  // cheat without an enable key.
  struct Case {
    CheatFormat format;
    std::string text;
    std::string switched;  // the text with cheat 1 ("Lives") switched on
  } cases[] = {
      {CheatFormat::kPlain,
       "# Some Game (USA)\n# codes tried on an emulator\n\nInfinite time\n80100028 012c\n\n\nLives\n"
       "; the byte at 1E\n3010001E 0009\n\nMoon jump\nd0100000 0001\n80100030 0200\n",
       "# Some Game (USA)\n# codes tried on an emulator\n\nInfinite time\n80100028 012c\n\n\nLives\n"
       "; the byte at 1E\n3010001E 0009\n\nMoon jump\nd0100000 0001\n80100030 0200\n"},
      {CheatFormat::kSectioned,
       "; Some Game (USA)\r\n\r\n[Infinite time]\r\nAuthor = someone\r\n80100028 012c\r\n\r\n[Lives]\r\n"
       "; the byte at 1E\r\n3010001E 0009\r\n\r\n[*Moon jump]\r\nd0100000 0001\r\n80100030 0200",
       "; Some Game (USA)\r\n\r\n[Infinite time]\r\nAuthor = someone\r\n80100028 012c\r\n\r\n[*Lives]\r\n"
       "; the byte at 1E\r\n3010001E 0009\r\n\r\n[*Moon jump]\r\nd0100000 0001\r\n80100030 0200"},
      {CheatFormat::kKeyValue,
       "# from a frontend\ncheats = 3\n\ncheat0_desc = \"Infinite time\"\ncheat0_code = \"80100028 012c\"\n"
       "cheat0_enable = false\ncheat0_handler = 1\n\ncheat1_desc = \"Lives\"\ncheat1_code = \"3010001E+0009\"\n"
       "cheat1_enable = false\n\ncheat2_desc = \"Moon jump\"\ncheat2_code = \"d0100000:0001:80100030:0200\"\n",
       "# from a frontend\ncheats = 3\n\ncheat0_desc = \"Infinite time\"\ncheat0_code = \"80100028 012c\"\n"
       "cheat0_enable = false\ncheat0_handler = 1\n\ncheat1_desc = \"Lives\"\ncheat1_code = \"3010001E+0009\"\n"
       "cheat1_enable = true\n\ncheat2_desc = \"Moon jump\"\ncheat2_code = \"d0100000:0001:80100030:0200\"\n"},
  };
  for (const Case& c : cases) {
    const char* name = CheatFormatName(c.format);
    CheatFileRead r = ReadCheats(c.text);
    ASSERT_EQ(r.format, c.format) << name;
    ASSERT_EQ(r.cheats.size(), 3u) << name;
    EXPECT_EQ(WriteCheats(r.cheats, c.format), c.text) << name << ": unchanged";
    // The copies taken here still carry the text they were read from, which lets the later parts
    // of the loop start again from the list as loaded.
    const std::vector<Cheat> saved = r.cheats;
    EXPECT_TRUE(CheatChanges(saved, r.cheats, c.format).empty()) << name;
    // Only the flag changes. The sectioned list must gain one star and the key-value list must
    // turn one false into true, with every other byte as before.
    r.cheats[1].on = true;
    EXPECT_EQ(WriteCheats(r.cheats, c.format), c.switched) << name << ": switched";
    EXPECT_EQ(CheatChanges(saved, r.cheats, c.format),
              c.format == CheatFormat::kPlain ? std::vector<std::string>{} : std::vector<std::string>{"Lives switched on"})
        << name << ": a plain list keeps no on/off";
    // Deleted: the cheat's lines go, the rest stays (a key-value list's keys
    // numbered again and counted).
    std::vector<Cheat> two = {saved[0], saved[2]};
    // The first and third cheats are kept, so the text written back has to be closed up over a
    // hole in the middle.
    const std::string without = WriteCheats(two, c.format);
    EXPECT_EQ(without.find("3010001E"), std::string::npos) << name << ": " << without;
    EXPECT_NE(without.find("Moon jump"), std::string::npos) << name << ": " << without;
    const CheatFileRead back = ReadCheats(without);
    ASSERT_EQ(back.cheats.size(), 2u) << name << ": " << without;
    // The file spells the code in lower case; the comparison sees it in upper case because Lines
    // formats the parsed code.
    EXPECT_EQ(Lines(back.cheats[1]), (std::vector<std::string>{"D0100000 0001", "80100030 0200"})) << name;
    EXPECT_EQ(CheatChanges(saved, two, c.format), std::vector<std::string>{"Lives deleted"}) << name;
    if (c.format == CheatFormat::kKeyValue) {
      EXPECT_NE(without.find("cheats = 2\n"), std::string::npos) << without;
      // "Moon jump" was cheat 2 and is now cheat 1. Its key takes the new number while the value
      // keeps its colons and lower-case digits, which shows the old text was reused and not
      // written anew.
      EXPECT_NE(without.find("cheat1_code = \"d0100000:0001:80100030:0200\""), std::string::npos) << without;
    }
    // An edited cheat is written in full, the others as they were.
    std::vector<Cheat> edited = saved;
    // 0x63 is written as the four digits 0063, a text that occurs nowhere in the original lists,
    // so finding it proves the new value was written.
    edited[0].lines[0].value = 0x63;
    const std::string e = WriteCheats(edited, c.format);
    EXPECT_NE(e.find("0063"), std::string::npos) << name << ": " << e;
    // The neighbour of the edited cheat has to survive. For the sectioned list its comment is
    // searched for together with the CR LF, which a cheat written out in full would not have.
    EXPECT_NE(e.find(c.format == CheatFormat::kSectioned ? "; the byte at 1E\r\n" : "3010001E"), std::string::npos)
        << name << ": " << e;
    EXPECT_EQ(ReadCheats(e).cheats.size(), 3u) << name << ": " << e;
    EXPECT_EQ(CheatChanges(saved, edited, c.format), std::vector<std::string>{"Infinite time edited"}) << name;
    // A new one after them, in full.
    std::vector<Cheat> more = saved;
    Cheat added;
    added.name = "Gold";
    // The new cheat borrows parsed lines but has no text of its own from a file, so a save has
    // nothing to copy and must write it in full.
    added.lines = saved[0].lines;
    more.push_back(added);
    const CheatFileRead with = ReadCheats(WriteCheats(more, c.format));
    // The sectioned list ends without a line end. If the new cheat were appended straight to it,
    // "[Gold]" would join the last code line and the count would be three.
    ASSERT_EQ(with.cheats.size(), 4u) << name << ": " << WriteCheats(more, c.format);
    EXPECT_EQ(with.cheats[3].name, "Gold") << name;
    EXPECT_EQ(CheatChanges(saved, more, c.format), std::vector<std::string>{"Gold added"}) << name;
  }
}

// A key-value cheat's keys numbered again after a deletion, however its
// number was spelt (cheat01_ is cheat 1).
TEST(CheatFiles, KeyValueKeysAreNumberedAgainAsTheyWereRead) {
  // The number 01 has to be read as 1 to match the count, and the key has to be found again in
  // that spelling when it is renumbered.
  const CheatFileRead r = ReadCheats(
      "cheats = 2\ncheat0_desc = \"A\"\ncheat0_code = \"80100000+0001\"\n\n"
      "cheat01_desc = \"B\"\ncheat01_code = \"80100002+0001\"\ncheat01_enable = \"false\"\n");
  ASSERT_EQ(r.cheats.size(), 2u);
  std::vector<Cheat> one = {r.cheats[1]};
  one[0].on = true;
  // The blank line between the cheats belonged to the text of the first one and goes with it. The
  // quotes around the enable value stay, so "false" in quotes becomes "true" in quotes.
  EXPECT_EQ(WriteCheats(one, CheatFormat::kKeyValue),
            "cheats = 1\ncheat0_desc = \"B\"\ncheat0_code = \"80100002+0001\"\ncheat0_enable = \"true\"\n");
}

// A value chosen for a cheat's '?' digits changes only its Chosen line; a
// cheat marked on that the load left off keeps its mark.
TEST(CheatFiles, ASaveChangesOnlyTheChosenValueAndKeepsMarksTheLoadLeftOff) {
  // "Lives" is off and needs a value, "Moon jump" is marked on but uses a code the engine does not
  // support, and "Time back" is marked on but is applied once. The last two are therefore left off
  // by the load.
  const std::string text =
      "[Lives]\nOption = Three:3\nOption = Nine:9\n3010001E 00??\n\n"
      "[*Moon jump]\nD4000000 0004\n80100030 0200\n\n"
      "[*Time back]\nActivation = Manual\n80100028 012C\n";
  CodeEngine engine;
  EXPECT_EQ(engine.Replace(ReadCheats(text).cheats).size(), 2u) << "both left off";
  // The list is copied after the load, so the two cheats it left off count as off already and do
  // not show up as changes later.
  const std::vector<Cheat> saved = engine.cheats();
  EXPECT_EQ(WriteCheats(engine.cheats(), CheatFormat::kSectioned), text) << "the marks kept";
  std::string error;
  // The 9 is allowed as the named choice "Nine". Without a value this call would fail, since the
  // cheat has '?' digits.
  ASSERT_TRUE(engine.SwitchOn(0, 9, &error)) << error;
  EXPECT_EQ(WriteCheats(engine.cheats(), CheatFormat::kSectioned),
            "[*Lives]\nChosen = 9\nOption = Three:3\nOption = Nine:9\n3010001E 00??\n\n"
            "[*Moon jump]\nD4000000 0004\n80100030 0200\n\n"
            "[*Time back]\nActivation = Manual\n80100028 012C\n");
  // The value changed as well, from none to 9, but a cheat gets one entry and being switched on is
  // the one reported.
  EXPECT_EQ(CheatChanges(saved, engine.cheats(), CheatFormat::kSectioned),
            std::vector<std::string>{"Lives switched on"});
  CodeEngine again;
  // This load switches "Lives" on without being given a value, so it works only if the Chosen line
  // was written and read back.
  again.Replace(ReadCheats(WriteCheats(engine.cheats(), CheatFormat::kSectioned)).cheats);
  ASSERT_TRUE(again.cheat(0).on);
  EXPECT_EQ(again.cheat(0).chosen, 9u) << "read back";
  const std::vector<Cheat> before = again.cheats();
  // The cheat is already on. Switching it on again with another value is the way to change the
  // value.
  ASSERT_TRUE(again.SwitchOn(0, 3, &error)) << error;
  // The first 21 characters are the 9 of the name line, the 11 of the Chosen line and the "O" of
  // Option. That last letter shows the old Chosen line was replaced and not left below the new
  // one.
  EXPECT_EQ(WriteCheats(again.cheats(), CheatFormat::kSectioned).substr(0, 21), "[*Lives]\nChosen = 3\nO");
  EXPECT_EQ(CheatChanges(before, again.cheats(), CheatFormat::kSectioned),
            std::vector<std::string>{"Lives: value 3 chosen"});
}

}  // namespace
}  // namespace memkite
