// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "batch/batch.h"
#include "testing/batch_rig.h"
#include "testing/sim_link_rig.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "cheats/cheat_file.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

// The command mode on the simulated console, timed by the rig's fake clock.
struct BatchCheats : ::testing::Test, BatchRig {
  int Run(const std::string& script) { return RunScript(script); }
  // Writes a list into the test's folder and gives back its path. The scripts use the path
  // unquoted, so neither the folder nor the name may hold a blank or a "#".
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = dir.File(name);
    WriteTestFile(path, text);
    return path;
  }
  TempFolder dir;
};

const char kList[] =
    "; the demo\n"
    "[Timer stops]\n"
    "Type = Gameshark\n"
    "Activation = EndFrame\n"
    "80100028 012C\n"
    "\n"
    "[Lives]\n"
    "Option = Three:3\n"
    "Option = Nine:9\n"
    "3010001E 00??\n"
    "\n"
    "[*Level up while the timer is low]\n"
    "D2100028 0064\n"
    "20100020 0001\n"
    "\n"
    "[Moon jump]\n"
    "D4000000 0004\n"
    "80100030 0200\n";

TEST_F(BatchCheats, ACheatHoldsTheRunningDemosTimerThroughASleep) {
  // With the demo on, the timer keeps changing, so the cheat has something to hold. The value read
  // back, 2c 01, is 012C with the low byte first.
  sim.console.SetDemo(true);
  const std::string path = File("demo.cheats", kList);
  ASSERT_EQ(Run("cheats " + path + "\ncheat \"Timer stops\" on\nsleep 5000\nread 80100028 2\n"), kBatchOk)
      << err;
  EXPECT_EQ(out,
            "cheats 4 sectioned\n"
            "cheat \"Timer stops\" on\n"
            "80100028  2c 01                                             |,.|\n");
  // 20 rounds a second: the timer's value is written when the demo changed it.
  const std::vector<uint8_t> codes = CommandCodes(Written());
  const size_t resumes = std::count(codes.begin(), codes.end(), kCmdResume);
  // 5000 ms at 20 rounds a second are 100 rounds with a resume each. The few more allowed leave
  // room for the rounds run at loading and at switching on, and for the read.
  EXPECT_GE(resumes, 100u);
  EXPECT_LE(resumes, 104u);
}

// A cheat of "Activation = Manual" is applied once when switched on: one
// write, then it is off while the demo runs on.
TEST_F(BatchCheats, AManualCheatIsAppliedOnce) {
  sim.console.SetDemo(true);
  // Marked on in its list, it is not applied by the loading.
  const std::string path = File("once.cheats",
                                "[*Time back to 300]\nType = Gameshark\nActivation = Manual\n80100028 012C\n");
  // The sleep before the switch gives a wrongly loaded cheat time to write, and the one after it
  // gives a cheat left on time to write again, since the demo keeps changing the timer. Both would
  // raise the count of writes above 1.
  ASSERT_EQ(Run("cheats " + path + "\nsleep 100\ncheat \"Time back to 300\" on\nsleep 2000\ncheat-list\n"), kBatchOk)
      << err;
  EXPECT_EQ(out,
            "Time back to 300: left off: applied once when switched on, not on loading\n"
            "cheats 1 sectioned\n"
            "cheat \"Time back to 300\" applied once\n"
            "\"Time back to 300\" off exact\n"
            "  80100028 012C\n");
  const std::vector<uint8_t> codes = CommandCodes(Written());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdWrite), 1);
}

TEST_F(BatchCheats, OptionsByNameOrValueAndTheList) {
  const std::string path = File("demo.cheats", kList);
  // "Nine" is found among the options and gives 9. "5" is no option's name, so it is read as a hex
  // value. The third cheat is listed as on without being switched here, because its list marks it
  // with "*".
  ASSERT_EQ(Run("cheats " + path + "\n"
                "cheat Lives on Nine\n"
                "read 8010001e 1\n"
                "cheat Lives off\n"
                "cheat Lives on 5\n"
                "read 8010001e 1\n"
                "cheat-list\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "cheats 4 sectioned\n"
            "cheat \"Lives\" on 9\n"
            "8010001e  09                                                |.|\n"
            "cheat \"Lives\" off\n"
            "cheat \"Lives\" on 5\n"
            "8010001e  05                                                |.|\n"
            "\"Timer stops\" off exact\n"
            "  80100028 012C\n"
            "\"Lives\" on exact\n"
            "  options: Three (3), Nine (9), or a hex value up to FFFF; chosen: 5\n"
            "  3010001E 00??\n"
            "\"Level up while the timer is low\" on timing: its tests are taken once a round, not every "
            "frame; adds or subtracts once a round while its test holds\n"
            "  D2100028 0064\n"
            "  20100020 0001\n"
            "\"Moon jump\" off unsupported: line 17: D4 tests the controller, which a memory link cannot see "
            "(a D0 on the game's own copy of the pad state can)\n"
            "  D4000000 0004\n"
            "  80100030 0200\n");
}

// Names in any case, and unquoted: the words before on or off.
TEST_F(BatchCheats, NamesMatchInAnyCaseAndNeedNoQuotes) {
  const std::string path = File("demo.cheats", kList + std::string("\n[Ranged]\nOptionRange = 1:63\n8010001E 00??\n"));
  // The name is all the words before on or off, which may be the last word or the one before it:
  // "timer stops on" has no option, "lives on nine" has one. An option's name is tried as written
  // first, then in any case, then as hex, which is how "3" works though the option is called
  // Three.
  ASSERT_EQ(Run("cheats " + path + "\n"
                "cheat timer stops on\n"
                "cheat TIMER STOPS off\n"
                "cheat lives on nine\n"
                "cheat Lives on 3\n"
                "cheat Ranged on 20\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "cheats 5 sectioned\n"
            "cheat \"Timer stops\" on\n"
            "cheat \"Timer stops\" off\n"
            "cheat \"Lives\" on 9\n"
            "cheat \"Lives\" on 3\n"
            "cheat \"Ranged\" on 20\n");
  EXPECT_EQ(Run("cheats " + path + "\ncheat Ranged on\n"), kBatchBadInput);
  EXPECT_NE(err.find("choose a value for its ? digits: a hex value from 1 to 63"), std::string::npos) << err;
  // The range and the value are both hex, so 64 is just one past the end, 63.
  EXPECT_EQ(Run("cheats " + path + "\ncheat Ranged on 64\n"), kBatchBadInput);
  EXPECT_NE(err.find("the value 64 is outside its range, 1 to 63"), std::string::npos) << err;
}

TEST_F(BatchCheats, ErrorsEndTheRunWithStatusTwo) {
  const std::string path = File("demo.cheats", kList);
  // With neither on nor off among the last two words, up to three words are read as NAME STATE
  // [OPTION], so "Lives maybe 3" is told that "maybe" is neither. "Moon jump maybe 3" has four
  // words and gets the usage instead.
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"cheat Nobody on\n", "no cheat named \"Nobody\"\n"},
      {"cheat \"Moon jump\" on\n", "unsupported: line 17: D4"},
      {"cheat Lives on\n", "cheat \"Lives\": choose a value for its ? digits: Three (3), Nine (9), or a hex value up to FFFF"},
      {"cheat Lives on 10000\n", "does not fit"},
      {"cheat Lives on Lots\n", "\"Lots\" is neither an option of \"Lives\" nor a hex value: Three (3), Nine (9), or"},
      {"cheat Lives maybe\n", "neither"},
      {"cheat Lives maybe 3\n", "neither"},
      {"cheat Moon jump maybe 3\n", "usage"},
      {"cheat Mon jump on\n", "no cheat named \"Mon jump\"; did you mean \"Moon jump\"?"},
      {"cheat timer on\n", "no cheat named \"timer\"; did you mean \"Timer stops\"?"},
      {"cheat \"Level up\" on\n", "did you mean \"Level up while the timer is low\"?"},
      {"cheat-export json x\n", "not plain, sectioned or key-value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("cheats " + path + "\n" + c.script), kBatchBadInput) << c.script;
    // The messages are matched in part, so a case need not repeat the line number or the rest of
    // the wording.
    EXPECT_NE(err.find(c.error), std::string::npos) << c.script << err;
  }
  EXPECT_EQ(Run("cheats " + dir.File("missing") + "\n"), kBatchBadInput);
}

TEST_F(BatchCheats, ABrokenLineIsReportedAndTheRestLoads) {
  const std::string path = File("plain.txt",
                                "Infinite time\n"
                                "80100028 012C\n"
                                "\n"
                                "Typo\n"
                                "8010002 012C\n");
  ASSERT_EQ(Run("cheats " + path + "\ncheat \"Infinite time\" on\n"), kBatchOk) << err;
  EXPECT_EQ(out, "skip " + path +
                     " line 5 (cheat \"Typo\"): \"8010002 012C\" is not a code: a code begins with 8 hex digits, not 7\n"
                     "cheats 2 plain\n"
                     "cheat \"Infinite time\" on\n");
  // The script has no sleep, so this value comes from the round that switching on runs at once.
  EXPECT_EQ(Ram16(0x80100028), 0x12C);
  // In its own format the cheat goes back as it was read, the line not
  // understood with it; in another that line cannot be written, and the
  // export says so.
  const std::string to = dir.File("out.txt");
  ASSERT_EQ(Run("cheats " + path + "\ncheat-export plain " + to + "\n"), kBatchOk) << err;
  EXPECT_EQ(out.find("left out"), std::string::npos) << out;
  std::string text, error;
  ASSERT_TRUE(ReadWholeFile(to, &text, &error)) << error;
  EXPECT_EQ(text, "Infinite time\n80100028 012C\n\nTypo\n8010002 012C\n");
  ASSERT_EQ(Run("cheats " + path + "\ncheat-export sectioned " + to + "\n"), kBatchOk) << err;
  EXPECT_NE(out.find("Typo: left out of " + to + ": line 5: \"8010002 012C\" is not a code"), std::string::npos)
      << out;
  // The number is the size of the loaded list, so it stays 2 although Typo was not written.
  EXPECT_NE(out.find("cheat-export sectioned " + to + " 2\n"), std::string::npos) << out;
  // Marked on but unsupported: loaded, named, left off.
  const std::string on = File("on.cheats", "[*Moon jump]\nD4000000 0004\n80100030 0200\n");
  ASSERT_EQ(Run("cheats " + on + "\n"), kBatchOk) << err;
  EXPECT_EQ(out.rfind("Moon jump: left off: unsupported: line 2: D4", 0), 0u) << out;
  EXPECT_NE(out.find("cheats 1 sectioned\n"), std::string::npos) << out;
}

TEST_F(BatchCheats, ExportInEachFormatReadsBack) {
  const std::string path = File("demo.cheats", kList);
  for (const char* format : {"plain", "sectioned", "key-value"}) {
    const std::string to = dir.File(std::string("out.") + format);
    ASSERT_EQ(Run("cheats " + path + "\ncheat-export " + format + " " + to + "\n"), kBatchOk) << err;
    EXPECT_NE(out.find(std::string("cheat-export ") + format + " " + to + " 4\n"), std::string::npos) << out;
    // Lives has named options, which only a sectioned list keeps.
    EXPECT_EQ(out.find("Lives: a " + std::string(format) + " list cannot keep its options\n") != std::string::npos,
              std::string(format) != "sectioned")
        << out;
    CheatFileRead r;
    std::string error;
    ASSERT_TRUE(LoadCheatFile(to, &r, &error)) << error;
    // The checks below index the third cheat, so a wrong count must end the test here. Its two
    // lines are a test and the code that depends on it, and have to come back together.
    ASSERT_EQ(r.cheats.size(), 4u) << format;
    EXPECT_EQ(r.cheats[2].name, "Level up while the timer is low") << format;
    EXPECT_EQ(r.cheats[2].lines.size(), 2u) << format;
  }
}

TEST_F(BatchCheats, SwitchingOffWritesBackAndLoadingAnotherListSwitchesOff) {
  // RAM starts as 1234, low byte first. Switched on, the cheat puts 5678 there (78 56); switched
  // off, it puts 1234 back (34 12).
  Ram(0x80100030)[0] = 0x34;
  Ram(0x80100031)[0] = 0x12;
  const std::string a = File("a.cheats", "Swap\nA7100030 12345678\n");
  const std::string b = File("b.cheats", "Other\n80100040 0001\n");
  ASSERT_EQ(Run("cheats " + a + "\ncheat Swap on\nread 80100030 2\ncheat Swap off\nread 80100030 2\n"), kBatchOk)
      << err;
  EXPECT_NE(out.find("80100030  78 56"), std::string::npos) << out;
  EXPECT_NE(out.find("80100030  34 12"), std::string::npos) << out;
  // Swap is still on when the second list is loaded, so the 34 12 read here can come only from the
  // write-back at loading. The run before ended with Swap off, which leaves RAM at 1234 for this
  // one.
  ASSERT_EQ(Run("cheats " + a + "\ncheat Swap on\ncheats " + b + "\nread 80100030 2\n"), kBatchOk) << err;
  EXPECT_NE(out.find("80100030  34 12"), std::string::npos) << "the old list's write-back: " << out;
}

// A list of a million distinct codes is taken whole (in n log n).
TEST_F(BatchCheats, AMillionCodeImport) {
  std::string text;
  // A line is 8 + 1 + 4 characters and a line break, 14 bytes, so the text grows without being
  // moved; `line` needs 15 with its terminator.
  text.reserve(14u * 1000000u);
  char line[20];
  for (unsigned i = 0; i < 1000000; ++i) {
    // The addresses alone make the codes distinct: 2 * 999999 is 1999998, below the mask's 1FFFFE
    // (2097150), so none wraps round. The values do repeat, after 65536 lines.
    std::snprintf(line, sizeof line, "80%06X %04X\n", (2 * i) & 0x1FFFFE, i & 0xFFFF);
    text += line;
  }
  const std::string path = File("million.txt", text);
  ASSERT_EQ(Run("import " + path + "\n"), kBatchOk) << err;
  EXPECT_EQ(out, "import 1000000\n");
}

}  // namespace
}  // namespace memkite
