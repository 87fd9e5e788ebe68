// SPDX-License-Identifier: MIT
#include "batch/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>

#include "testing/batch_rig.h"
#include "testing/sim_link_rig.h"
#include "testing/search_cases.h"

namespace memkite {
namespace {

// A clock that moves 1 ms every time it is read, so a wait on a card that
// never gets ready reaches any limit.
class TickingClock : public Clock {
 public:
  // The counter moves before it is returned, so the first reading is 1000, and 200 readings later
  // the clock stands 200 ms further on. A limit runs out by polling, with no real waiting.
  uint64_t NowMicros() override { return now_ += 1000; }

 private:
  uint64_t now_ = 0;
};

// The command mode reads a clock that ticks; its sleeps move the rig's.
struct BatchTest : ::testing::Test, BatchRig {
  // The body runs after `ticking` is built, so the rig gets the address of a live clock. `ticking`
  // is destroyed before the BatchRig base, whose destructor must therefore not read `batch_clock`.
  BatchTest() { batch_clock = &ticking; }
  int Run(const std::string& script) { return RunScript(script); }
  // Copies straight into the simulated RAM, past the link. The length is that of the string, so
  // bytes that include a zero need a std::string built with an explicit length.
  void Poke(uint32_t adr, const std::string& bytes) {
    std::memcpy(Ram(adr), bytes.data(), bytes.size());
  }

  TickingClock ticking;
};

TEST_F(BatchTest, ReadPrintsHexdumpLinesAndLetsTheConsoleRunOn) {
  Poke(0x80040000, "HELLO WORLD");
  // 0x12 is 18 bytes: one full row of 16 and a row of 2, whose hex column is padded so that the
  // text column lines up.
  ASSERT_EQ(Run("read 80040000 0x12\n"), kBatchOk) << err;
  EXPECT_EQ(out,
            "80040000  48 45 4c 4c 4f 20 57 4f  52 4c 44 00 00 00 00 00  |HELLO WORLD.....|\n"
            "80040010  00 00                                             |..|\n");
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdRead, kCmdResume}));
  EXPECT_TRUE(sim.console.Running());
}

TEST_F(BatchTest, ReadOfALongRangeUsesPageReadsWithOneResume) {
  ASSERT_EQ(Run("read $80100000 0x300\n"), kBatchOk) << err;
  // 0x300 is 768 bytes, which at 16 to a row makes 48 rows (0x30) and on the link needs three
  // pages of 320 bytes.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 0x30);
  EXPECT_EQ(CommandCodes(Written()),
            (std::vector<uint8_t>{kCmdRead, kCmdRead, kCmdRead, kCmdResume}));
}

TEST_F(BatchTest, WriteSendsOneWriteCommandOfExactlyThoseBytes) {
  ASSERT_EQ(Run("write 80100014 0a00\nread 80100014 2\n"), kBatchOk) << err;
  EXPECT_EQ(sim.console.ram()[0x100014], 0x0A);
  EXPECT_EQ(sim.console.ram()[0x100015], 0x00);
  EXPECT_EQ(CommandCodes(Written()),
            (std::vector<uint8_t>{kCmdWrite, kCmdResume, kCmdRead, kCmdResume}));
  // The offsets below count from the first byte traced, so the write has to stay the first command
  // of the script.
  const std::vector<uint8_t> w = Written();
  // The write's length goes on the link as 00 00 00 02.
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 9, w.begin() + 13), (std::vector<uint8_t>{0, 0, 0, 2}));
}

TEST_F(BatchTest, WriteTakesItsBytesInAnyNumberOfWords) {
  std::string script = "write 80150000";
  // Both spellings of a byte are mixed in one line. 600 pairs of 7 characters after the first 14
  // make 4214, well under kMaxBatchLine.
  for (int i = 0; i < 1200; ++i) script += i % 2 == 0 ? " $5a" : " a5";
  ASSERT_EQ(Run(script + "\n"), kBatchOk) << err;
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdWrite, kCmdResume}));
  for (uint32_t i = 0; i < 1200; ++i) {
    ASSERT_EQ(sim.console.ram()[0x150000 + i], i % 2 == 0 ? 0x5A : 0xA5) << i;
  }
}

TEST_F(BatchTest, FreezeKeepsTheConsoleHaltedUntilResume) {
  ASSERT_EQ(Run("freeze\nread 80100000 1\nstatus\n"), kBatchOk) << err;
  EXPECT_FALSE(sim.console.Running());
  // `freeze` shows on the link as a status command with no resume behind it; the read and the
  // status that follow then leave out their resumes too.
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdStatus, kCmdRead, kCmdStatus}));
  trace.Clear();
  ASSERT_EQ(Run("resume\nstatus\n"), kBatchOk) << err;
  EXPECT_TRUE(sim.console.Running());
  // The first code is `resume` itself. The resume after the status shows that commands let the
  // console run on again once the freeze is over.
  EXPECT_EQ(CommandCodes(Written()), (std::vector<uint8_t>{kCmdResume, kCmdStatus, kCmdResume}));
}

TEST_F(BatchTest, StatusPrintsTheStatusWord) {
  ASSERT_EQ(Run("status  # the program counter\n"), kBatchOk) << err;
  char want[32];
  // The expected word is taken from the simulated console after the run, so no value is fixed
  // here; the test relies on the word staying the same once the console has resumed.
  std::snprintf(want, sizeof want, "status %08x\n", sim.console.Status());
  EXPECT_EQ(out, want);
}

TEST_F(BatchTest, ResetAndSleep) {
  ASSERT_EQ(Run("reset\nsleep 250\n"), kBatchOk) << err;
  EXPECT_EQ(CommandCodes(Written()), std::vector<uint8_t>{kCmdReset});
  EXPECT_EQ(slept, 250u);
}

TEST_F(BatchTest, SearchPrintsEveryMatchInTheRange) {
  Poke(0x80040000, "HELLO WORLD");
  Poke(0x80080000, "Hello World");
  Poke(0x80080100, "hello");
  ASSERT_EQ(Run("search text:hello 80000000 801fffff\n"
                "search \"text:hello w\" 80000000 801fffff\n"
                "search 48??4c 80040000 80080000\n"
                "search 4c4c 80040000 80040002\n"),
            kBatchOk)
      << err;
  EXPECT_EQ(out,
            "match 80040000\nmatch 80080000\nmatch 80080100\n"
            "match 80040000\nmatch 80080000\n"
            "match 80040000\n"
            "match 80040002\n");
  // Page reads only, over the start addresses and the pattern's tail: 2 MiB
  // and 4 or 7 bytes twice (6554 pages each), 256 KiB + 3 bytes (820), 4 bytes.
  const std::vector<uint8_t> codes = CommandCodes(Written());
  // The counts follow from pages of 320 bytes: 2097152 + 4 bytes make 6553.6 pages, rounded up to
  // 6554, and 262144 + 3 bytes make 819.2, rounded up to 820.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdRead), 6554 + 6554 + 820 + 1);
}

TEST_F(BatchTest, AMatchStartingAtTheEndIsFound) {
  Poke(0x80001000, "ABC");
  // The end of a range is the last address a match may start at, so B and C may lie past it. The
  // second range stops one byte before the match and adds no line.
  ASSERT_EQ(Run("search text:ABC 80000f00 80001000\nsearch text:ABC 80000f00 80000fff\n"), kBatchOk);
  EXPECT_EQ(out, "match 80001000\n");
}

// Every case of the search's table (the screen's search runs the same one):
// a line per match, in order.
TEST_F(BatchTest, SearchFindsEveryMatchOfTheSearchCases) {
  for (const search_cases::Case& c : search_cases::Cases()) {
    // The cases share one RAM, so what an earlier case poked must be wiped or it could match
    // again.
    std::memset(Ram(0x80000000), 0, 0x200000);
    for (const auto& [addr, bytes] : c.memory) Poke(addr, bytes);
    char range[32];
    std::snprintf(range, sizeof range, " %08x %08x\n", c.sstart, c.send);
    // A text pattern is quoted as a whole so that its blanks stay in one word. A quote inside it
    // would end that word early, so the table's texts must not hold one.
    const std::string pattern = std::string(c.text ? "\"text:" : "") + c.pattern + (c.text ? "\"" : "");
    ASSERT_EQ(Run("search " + pattern + range), kBatchOk) << c.name << ": " << err;
    std::string expected;
    for (uint32_t m : c.matches) {
      // `range` is reused as the buffer for the match lines; its old content has already been
      // copied into the script.
      std::snprintf(range, sizeof range, "match %08x\n", m);
      expected += range;
    }
    EXPECT_EQ(out, expected) << c.name;
  }
}

// One script and what it must give. `out` is compared as a prefix in
// ErrorsStopTheRunWithTheLineAndStatus, but as the whole output in HuntErrorsAreBadInput.
struct ErrorCase {
  const char* name;
  const char* script;
  int status;
  const char* err;
  const char* out;
};

TEST_F(BatchTest, ErrorsStopTheRunWithTheLineAndStatus) {
  const ErrorCase cases[] = {
      {"unknown", "status\nfrobnicate 1\nstatus\n", kBatchBadInput,
       "memkite: line 2: unknown command 'frobnicate' (`help` lists the commands)\n", "status"},
      {"arguments", "read 80000000\n", kBatchBadInput, "memkite: line 1: usage: read ADDR LEN\n", ""},
      {"bad address", "# a comment\n\nread 8000000g 10\n", kBatchBadInput,
       "memkite: line 3: the address '8000000g' is not a hex number from 0 to ffffffff (or @N, @N..M, @all)\n", ""},
      {"too wide", "read 180000000 0x10\n", kBatchBadInput,
       "memkite: line 1: the address '180000000' is not a hex number from 0 to ffffffff (or @N, @N..M, @all)\n", ""},
      {"odd bytes", "write 80100000 abc\n", kBatchBadInput,
       "memkite: line 1: the bytes 'abc' are not pairs of hex digits\n", ""},
      {"bad pattern", "search 4g\n", kBatchBadInput,
       "memkite: line 1: '4g' is not a pattern: hex digit pairs, ?? or - for any byte, or "
       "text:CHARS\n",
       ""},
      {"open quote", "search \"text:a\n", kBatchBadInput, "memkite: line 1: a quote is left open\n", ""},
      {"sleep", "sleep 1.5\n", kBatchBadInput,
       "memkite: line 1: the time '1.5' is not a decimal number from 0 to 86400000\n", ""},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(Run(c.script), c.status) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out) << c.name;
    // An empty string is a prefix of any output, so a case that must print nothing needs this
    // second check.
    if (std::strlen(c.out) == 0) {
      EXPECT_EQ(out, "") << c.name;
    }
  }
}

TEST_F(BatchTest, AConsoleThatStopsAnsweringEndsTheRunWithStatus1) {
  sim.card.faults().never_ready = true;
  EXPECT_EQ(Run("timeout 200\nstatus\n"), kBatchLinkError);
  EXPECT_EQ(err,
            "memkite: line 2: the console did not answer for 200 ms (is it on and linked? "
            "`timeout MS` sets the limit)\n");
  EXPECT_EQ(out, "");
}

TEST_F(BatchTest, AWrongAnswerEndsTheRunWithStatus1) {
  // The read's command code (write 4) comes back wrong.
  sim.card.faults().wrong_answer_at = static_cast<int64_t>(sim.card.writes()) + 4;
  sim.card.faults().wrong_value = 0x55;
  EXPECT_EQ(Run("read 80100000 0x10\nstatus\n"), kBatchLinkError);
  EXPECT_EQ(err, "memkite: line 1: the console answered $55 where $00 was expected\n");
  // The link's own message went nowhere near the screen or the output.
  EXPECT_EQ(screen.Text(1, 1, 10), std::string(10, ' '));
}

TEST_F(BatchTest, HelpListsEveryCommand) {
  ASSERT_EQ(Run("help\n"), kBatchOk);
  for (const BatchCommand& c : BatchCommands()) {
    // The expected lines come from the command table itself, so a command added there is checked
    // without a change here. The line break makes sure the usage ends its line.
    EXPECT_NE(out.find(std::string(c.usage) + "\n"), std::string::npos) << c.name;
  }
}

TEST_F(BatchTest, AHuntFromAScript) {
  Poke(0x80020000, std::string(64, '\0'));
  // 64 00 00 00 is 100 with the low byte first. The explicit length keeps the three zeros, which a
  // plain C string would lose.
  Poke(0x80020010, std::string("\x64\0\0\0", 4));
  Poke(0x80020024, std::string("\x64\0\0\0", 4));
  // The write turns 100 into 110 at 80020010, so increased-by 10 keeps that one. After the undo,
  // `next unchanged` keeps the other, 80020024: undo brings back the old values as well as the old
  // candidates, or 110 would count as unchanged. Two more undos go back past the first scan, to 0
  // candidates.
  ASSERT_EQ(Run("range 80020000 $8002003f\n"
                "first u32 = 100\n"
                "list\n"
                "write 80020010 6e000000\n"
                "next increased-by 10\n"
                "list 5\n"
                "undo\n"
                "next unchanged\n"
                "undo\n"
                "undo\n"
                "align 1\n"
                "first u8 between $60 0x70\n"
                "first s8\n"
                "next < -1\n"),
            kBatchOk)
      << err;
  // The last three counts come from new first scans and one `next`: of the 64 bytes only 64 and 6e
  // lie between 60 and 70 hex, `first s8` without an operation takes all 64, and none of them is
  // below -1.
  EXPECT_EQ(out,
            "2 candidates\n"
            "@1 80020010 u32 100 100\n"
            "@2 80020024 u32 100 100\n"
            "1 candidates\n"
            "@1 80020010 u32 110 110\n"
            "2 candidates\n"
            "1 candidates\n"
            "2 candidates\n"
            "0 candidates\n"
            "2 candidates\n"
            "64 candidates\n"
            "0 candidates\n");
}

TEST_F(BatchTest, ListShowsTheValueNowAgainstTheLastScan) {
  Poke(0x80020000, std::string("\xff\xff", 2));
  ASSERT_EQ(Run("range 80020000 80020001\nfirst s16 = -1\nwrite 80020000 feff\nlist\n"), kBatchOk)
      << err;
  // fe ff is -2 with the low byte first. The value now comes first in the row, then the one the
  // last scan saw, -1.
  EXPECT_EQ(out, "1 candidates\n@1 80020000 s16 -2 -1\n");
}

TEST_F(BatchTest, HuntErrorsAreBadInput) {
  const ErrorCase cases[] = {
      {"next first", "next changed\n", kBatchBadInput,
       "memkite: line 1: no hunt under way: `first` starts one\n", ""},
      {"type", "first u64\n", kBatchBadInput,
       "memkite: line 1: 'u64' is not a type: u8, s8, u16, s16, u32, s32\n", ""},
      {"first changed", "first u8 changed\n", kBatchBadInput,
       "memkite: line 1: 'changed' is not an operation of a first scan: unknown, =, !=, <, >, "
       "between\n",
       ""},
      {"value range", "range 80020000 8002000f\nfirst u8 = 256\n", kBatchBadInput,
       "memkite: line 2: '256' is out of range for u8 (0 to 255)\n", ""},
      {"missing value", "range 80020000 8002000f\nfirst u8 between 1\n", kBatchBadInput,
       "memkite: line 2: between takes 2 values\n", ""},
      {"undo", "undo\n", kBatchBadInput, "memkite: line 1: no scan to undo\n", ""},
      {"range", "range 80000010 80000000\n", kBatchBadInput,
       "memkite: line 1: the range ends before it starts\n", ""},
      {"next value", "range 80020000 8002000f\nfirst s8\nnext increased-by x\n", kBatchBadInput,
       "memkite: line 3: 'x' is not a number (decimal, or hex with $ or 0x)\n", "16 candidates\n"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(Run(c.script), c.status) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// A stream buffer that takes nothing: standard output on a full disk.
class FullBuf : public std::streambuf {
 protected:
  // No put area is ever set, so the first character written already lands here, and the
  // end-of-file answer marks the stream as bad.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// Gives `text`, then fails as a read from a directory or a bad disk does.
class FailingInBuf : public std::streambuf {
 public:
  // The read pointers must point into the member, not the parameter, which is gone after the
  // constructor; hence the move first and setg after it.
  explicit FailingInBuf(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // The istream catches this and sets its bad bit. Returning end of file instead would look like
  // the normal end of the commands.
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST_F(BatchTest, OutputThatCannotBeWrittenEndsTheRunWithStatus1) {
  Batch batch(link, ticking, [](uint64_t) {});
  std::istringstream in("status\nfreeze\nstatus\n");
  FullBuf full;
  std::ostream out_stream(&full);
  std::ostringstream err_stream;
  EXPECT_EQ(batch.Run(in, out_stream, err_stream), kBatchOutputError);
  EXPECT_EQ(err_stream.str(), "memkite: line 1: cannot write the results to standard output\n");
  // The run stopped there: the console was never frozen.
  EXPECT_TRUE(sim.console.Running());
}

TEST_F(BatchTest, CommandsThatCannotBeReadAreBadInput) {
  Batch batch(link, ticking, [](uint64_t) {});
  FailingInBuf failing("status\n");
  std::istream in(&failing);
  std::ostringstream out_stream, err_stream;
  EXPECT_EQ(batch.Run(in, out_stream, err_stream), kBatchBadInput);
  EXPECT_EQ(out_stream.str().rfind("status ", 0), 0u);
  EXPECT_EQ(err_stream.str().rfind("memkite: line 2: cannot read the commands", 0), 0u)
      << err_stream.str();
}

// Bytes without end and without a line break, counting what was taken.
class EndlessLine : public std::streambuf {
 public:
  // Whole chunks already used up, plus the part of the current one that has been read. Before the
  // first chunk the pointers are null and the sum is 0.
  size_t taken() const { return taken_ + static_cast<size_t>(gptr() - eback()); }

 protected:
  int_type underflow() override {
    // The used chunk has to be counted before setg moves the pointers back to its start.
    taken_ += static_cast<size_t>(gptr() - eback());
    std::memset(chunk_, 'x', sizeof chunk_);
    setg(chunk_, chunk_, chunk_ + sizeof chunk_);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  char chunk_[4096];
  size_t taken_ = 0;
};

// A command line holds at most 64 KiB: a longer one ends the run with
// status 2 before any of it runs, and is not read further (a line of
// 200 MB once took 818 MB of memory and came back whole on standard error).
TEST_F(BatchTest, ALineLongerThan64KiBEndsTheRun) {
  // One byte short of the limit, so that with the "#" in front the line holds exactly 65536 bytes;
  // the "x" added in two cases makes it 65537.
  const std::string full(kMaxBatchLine - 1, 'x');
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"64 KiB, a comment", "#" + full + "\nstatus\n", kBatchOk, "status "},
      {"64 KiB at the end, no line break", "status\n#" + full, kBatchOk, "status "},
      {"one byte more", "status\n#" + full + "x\nstatus\n", kBatchBadInput, "status "},
      {"one byte more at the end", "status\n#" + full + "x", kBatchBadInput, "status "},
      {"far more", "write 80100000 " + std::string(1 << 20, 'a') + "\n", kBatchBadInput, ""},
  };
  const uint8_t before = sim.console.ram()[0x100000];
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script), c.status) << c.name << ": " << err;
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << c.name << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.out.empty() ? 0 : 1) << c.name;
    if (c.status != kBatchOk) {
      const std::string line = c.out.empty() ? "1" : "2";
      EXPECT_EQ(err, "memkite: line " + line +
                         ": the line is longer than 65536 bytes, the most a command line may hold\n")
          << c.name;
    }
  }
  EXPECT_EQ(sim.console.ram()[0x100000], before) << "nothing of the long write ran";
  // The long write is all "a", so had any of it run the byte would be AA. If RAM held AA
  // beforehand, the comparison above would prove nothing.
  EXPECT_NE(before, 0xAA);

  EndlessLine endless;
  std::istream in(&endless);
  std::ostringstream out_stream, err_stream;
  Batch batch(link, ticking, [](uint64_t) {});
  EXPECT_EQ(batch.Run(in, out_stream, err_stream), kBatchBadInput);
  // Beyond the limit itself, this leaves room for one chunk of 4096 bytes and 2 bytes more.
  EXPECT_LE(endless.taken(), kMaxBatchLine + 4096 + 2) << "the rest of the line is not read";
}

// A word an error quotes is cut to 60 characters, control characters shown
// as "?": the message is one short line whatever the word.
TEST_F(BatchTest, ErrorsQuoteAtMost60CharactersOfAWord) {
  const std::string word(1000, 'q');
  // 57 characters and three dots make 60. The last case below has a word of exactly 60, which is
  // quoted uncut.
  const std::string cut = "'" + std::string(57, 'q') + "...'";
  struct Case {
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {word + "\n", "unknown command " + cut + " (`help` lists the commands)"},
      {"read " + word + " 4\n", "the address " + cut + " is not a hex number from 0 to ffffffff (or @N, @N..M, @all)"},
      {"write 80100000 " + word + "\n", "the bytes " + cut + " are not pairs of hex digits"},
      {"search " + word + "\n",
       cut + " is not a pattern: hex digit pairs, ?? or - for any byte, or text:CHARS"},
      {"st\x1b[2Jatus\n", "unknown command 'st?[2Jatus' (`help` lists the commands)"},
      {std::string(60, 'w') + "\n", "unknown command '" + std::string(60, 'w') +
                                        "' (`help` lists the commands)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script), kBatchBadInput) << c.error;
    EXPECT_EQ(err, "memkite: line 1: " + c.error + "\n");
  }
}

TEST(BatchWords, SplitKeepsQuotedBlanksAndDropsComments) {
  std::vector<std::string> w;
  ASSERT_TRUE(SplitBatchLine("  search \"text:A B\" 1 # 2 3", &w));
  EXPECT_EQ(w, (std::vector<std::string>{"search", "text:A B", "1"}));
  // Inside quotes a backslash keeps the next quote as a character and "#" starts no comment. The
  // carriage return at the end is dropped, so lines ending in CR LF split the same way.
  ASSERT_TRUE(SplitBatchLine("x \"a\\\"b#\"\r", &w));
  EXPECT_EQ(w, (std::vector<std::string>{"x", "a\"b#"}));
  // `w` still holds the words of the call before, so the empty result shows that the list is
  // replaced, not added to.
  ASSERT_TRUE(SplitBatchLine("# only a comment", &w));
  EXPECT_TRUE(w.empty());
  EXPECT_FALSE(SplitBatchLine("a \"b", &w));
}

}  // namespace
}  // namespace memkite
