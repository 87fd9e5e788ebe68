// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

// Checks how argument lists become Options, and then the help, usage and version texts. Scan puts
// a program name in front, because ScanOptions starts at argv[1]; it takes the vector by value, so
// the table rows stay as they were. The table tests run a new scan for each row and compare fields
// left at their defaults as well as those set, which shows that an option did not touch its
// neighbours. The row's name is added to each expectation, so a failure tells which arguments
// caused it.
Options Scan(std::vector<const char*> args) {
  args.insert(args.begin(), "memkite");
  return ScanOptions(static_cast<int>(args.size()), args.data());
}

TEST(ScanOptions, Table) {
  // A row holds the expected value of each field listed here, defaults included. A new row must
  // therefore spell out 0x310, 0x80100000, 0, 1 and false for whatever its arguments leave alone.
  struct Case {
    const char* name;
    std::vector<const char*> args;
    int port;
    // Unsigned, so that rows can give 0x80100000 as it is written; Options::adr is signed.
    uint32_t adr;
    int cont;
    int resume;
    bool help;
  };
  // Letters match by case, so -C and -F fall through as unknown. In the -h row cont is 1, because
  // -c came first, while the port stays 0x310, because -p300 comes after the stop.
  const Case cases[] = {
      {"defaults", {}, 0x310, 0x80100000, 0, 1, false},
      {"-p300", {"-p300"}, 0x300, 0x80100000, 0, 1, false},
      {"-p12345 reads four digits", {"-p12345"}, 0x1234, 0x80100000, 0, 1, false},
      {"-pxyz keeps the default", {"-pxyz"}, 0x310, 0x80100000, 0, 1, false},
      {"-p alone keeps the default", {"-p"}, 0x310, 0x80100000, 0, 1, false},
      {"-$ sets the first page", {"-$80000000"}, 0x310, 0x80000000, 0, 1, false},
      {"-$ reads eight digits", {"-$123456789"}, 0x310, 0x12345678, 0, 1, false},
      {"-$ upper-case digits", {"-$8001ABCD"}, 0x310, 0x8001ABCD, 0, 1, false},
      {"-$zz keeps the default", {"-$zz"}, 0x310, 0x80100000, 0, 1, false},
      {"-c and -f", {"-f", "-c"}, 0x310, 0x80100000, 1, 0, false},
      {"/c acts like -c", {"/c"}, 0x310, 0x80100000, 1, 1, false},
      {"xc acts like -c", {"xc"}, 0x310, 0x80100000, 1, 1, false},
      {"-C and -x change nothing", {"-C", "-x", "-F"}, 0x310, 0x80100000, 0, 1, false},
      {"one-character argument", {"c", "-"}, 0x310, 0x80100000, 0, 1, false},
      {"later overrides earlier", {"-p300", "-p200"}, 0x200, 0x80100000, 0, 1, false},
      {"-h stops the scan", {"-c", "-h", "-p300"}, 0x310, 0x80100000, 1, 1, true},
      {"negative port stays 16 bits", {"-p-1"}, 0xFFFF, 0x80100000, 0, 1, false},
  };
  for (const Case& c : cases) {
    const Options o = Scan(c.args);
    EXPECT_EQ(o.port, c.port) << c.name;
    // Cast back to unsigned, so that the comparison is between the same 32 bits and not between a
    // negative and a positive number.
    EXPECT_EQ(static_cast<uint32_t>(o.adr), c.adr) << c.name;
    EXPECT_EQ(o.cont, c.cont) << c.name;
    EXPECT_EQ(o.resume, c.resume) << c.name;
    EXPECT_EQ(o.help, c.help) << c.name;
  }
}

TEST(ScanOptions, RefreshRateAndBlockSearch) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    int refresh_rate;
    bool block_search;
  };
  // Two limits show here. -r12345678 is cut to 123456, not refused. -r-5, -r+5 and "-r 5" fail the
  // digit test before sscanf runs, which by itself would accept the sign or skip the space.
  const Case cases[] = {
      {"defaults", {}, 30, false},
      {"-r60", {"-r60"}, 60, false},
      {"-r0 is the link's own pace", {"-r0"}, 0, false},
      {"-r1", {"-r1"}, 1, false},
      {"-r007 is decimal", {"-r007"}, 7, false},
      {"-r10x stops at the digits", {"-r10x"}, 10, false},
      {"-r reads six digits", {"-r12345678"}, 123456, false},
      {"-r alone keeps the default", {"-r"}, 30, false},
      {"-rfast keeps the default", {"-rfast"}, 30, false},
      {"-r-5 is no rate", {"-r-5"}, 30, false},
      {"-r+5 is no rate", {"-r+5"}, 30, false},
      {"-r 5 is no rate", {"-r 5"}, 30, false},
      {"later overrides earlier", {"-r10", "-r20"}, 20, false},
      {"/r acts like -r", {"/r15"}, 15, false},
      {"-b", {"-b"}, 30, true},
      {"-b with -r and -c", {"-c", "-b", "-r5"}, 5, true},
      {"-B changes nothing", {"-B", "-R5"}, 30, false},
      {"-h stops the scan before -b", {"-h", "-b", "-r5"}, 30, false},
  };
  for (const Case& c : cases) {
    const Options o = Scan(c.args);
    EXPECT_EQ(o.refresh_rate, c.refresh_rate) << c.name;
    EXPECT_EQ(o.block_search, c.block_search) << c.name;
  }
}

TEST(ScanOptions, GdbNoXml) {
  // 3333 is taken as the server's value, and the scan then goes on: cont set by the last argument
  // shows that it got to the end.
  const Options o = Scan({"--gdb-server", "3333", "--gdb-no-xml", "-c"});
  EXPECT_TRUE(o.gdb_no_xml);
  EXPECT_EQ(o.gdb_server, "3333");
  EXPECT_EQ(o.cont, 1);
  EXPECT_EQ(o.error, "");
  EXPECT_FALSE(Scan({"--gdb-server", "3333"}).gdb_no_xml);
  // This option is compared as a whole string, so one extra letter makes it unknown.
  EXPECT_EQ(Scan({"--gdb-no-xmlx"}).error, "unknown option --gdb-no-xmlx");
}

TEST(ScanOptions, OnceGoesWithTheGdbServer) {
  EXPECT_TRUE(Scan({"--gdb-server", "3333", "--once"}).gdb_once);
  EXPECT_EQ(Scan({"--gdb-server", "3333", "--once"}).error, "");
  EXPECT_FALSE(Scan({"--gdb-server", "3333"}).gdb_once);
  EXPECT_EQ(Scan({"--once"}).error, "--once goes with --gdb-server");
  EXPECT_EQ(Scan({"--batch", "--once"}).error, "--once goes with --gdb-server");
}

TEST(ScanOptions, DiffTakesTwoDumps) {
  // Scanned as a letter option, -c.bin would set cont; as the second file it is passed over. The
  // -f behind it must still count, which shows that no more than the two files were skipped.
  const Options o = Scan({"--diff", "a.bin", "-c.bin", "-f"});
  EXPECT_EQ(o.diff_a, "a.bin");
  EXPECT_EQ(o.diff_b, "-c.bin") << "the two files are taken whatever they look like";
  EXPECT_EQ(o.resume, 0);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(Scan({"--diff", "a.bin"}).error, "--diff needs two dump files");
  // Here --diff has both its files, so the scan itself succeeds; the clash is found after the
  // loop, whichever option came first.
  EXPECT_EQ(Scan({"--diff", "a", "b", "--batch"}).error, "--diff runs alone, without --batch or --gdb-server");
}

// --shell is the command mode at a prompt; --any-address goes with either.
TEST(ScanOptions, ShellAndAnyAddress) {
  // --shell alone must set both batch and shell, since it is the command mode with a prompt added.
  Options o = Scan({"--shell", "--any-address", "-f"});
  EXPECT_TRUE(o.batch);
  EXPECT_TRUE(o.shell);
  EXPECT_TRUE(o.any_address);
  EXPECT_EQ(o.resume, 0);
  EXPECT_EQ(o.error, "");
  // The whole object is replaced, so shell and resume from the scan above do not carry over.
  o = Scan({"--batch", "cmds.txt", "--any-address"});
  EXPECT_FALSE(o.shell);
  EXPECT_EQ(o.batch_file, "cmds.txt");
  EXPECT_TRUE(o.any_address);
  EXPECT_FALSE(Scan({"--batch"}).any_address);
  EXPECT_EQ(Scan({"--shell", "--gdb-server", "3333"}).error,
            "--shell and --gdb-server cannot run together");
  // --batch has already taken cmds.txt when --shell is reached, so the clash shows only once all
  // arguments are scanned.
  EXPECT_EQ(Scan({"--batch", "cmds.txt", "--shell"}).error, "--shell reads no file: --batch FILE runs one");
  EXPECT_EQ(Scan({"--shellx"}).error, "unknown option --shellx");
}

TEST(ScanOptions, LongOptions) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    // help and version are set by options that stop the scan; batch lets it go on, so it can be
    // true together with a cont of 1.
    bool help, version, batch;
    const char* batch_file;
    const char* gdb_server;
    const char* error;  // "" for none
    int cont;           // whether a later -c was still looked at
  };
  // An error does not clear the other fields. In the row with --batch and --gdb-server both are
  // still filled in and cont is 1, because the clash is looked for after the loop. For "-h
  // --bogus" error stays empty, because the bad option is not reached. x-help has '-' as its
  // second character, which is an unknown letter, so nothing changes.
  const Case cases[] = {
      {"--help", {"--help", "-c"}, true, false, false, "", "", "", 0},
      {"--version", {"--version", "-c"}, false, true, false, "", "", "", 0},
      {"-c before --help counts", {"-c", "--help"}, true, false, false, "", "", "", 1},
      {"--batch alone", {"--batch", "-c"}, false, false, true, "", "", "", 1},
      {"--batch FILE", {"--batch", "cmds.txt", "-c"}, false, false, true, "cmds.txt", "", "", 1},
      {"--batch - is standard input by name", {"--batch", "-"}, false, false, true, "-", "", "",
       0},
      {"--batch=FILE", {"--batch=a b", "-c"}, false, false, true, "a b", "", "", 1},
      {"--gdb-server PORT", {"--gdb-server", "3333", "-c"}, false, false, false, "", "3333", "",
       1},
      {"--gdb-server=HOST:PORT", {"--gdb-server=127.0.0.1:3333"}, false, false, false, "",
       "127.0.0.1:3333", "", 0},
      {"--gdb-server without a value", {"--gdb-server"}, false, false, false, "", "",
       "--gdb-server needs [HOST:]PORT", 0},
      {"--gdb-server followed by an option", {"--gdb-server", "-c"}, false, false, false, "", "",
       "--gdb-server needs [HOST:]PORT", 0},
      {"--bogus stops the scan", {"--bogus", "-c", "--help"}, false, false, false, "", "",
       "unknown option --bogus", 0},
      {"-- alone is no option of ours", {"--"}, false, false, false, "", "",
       "unknown option --", 0},
      {"--helpme is not --help", {"--helpme"}, false, false, false, "", "",
       "unknown option --helpme", 0},
      {"--batchfile is not --batch", {"--batchfile"}, false, false, false, "", "",
       "unknown option --batchfile", 0},
      {"--batch with --gdb-server", {"--batch", "-", "--gdb-server", "3333", "-c"}, false, false,
       true, "-", "3333", "--batch and --gdb-server cannot run together", 1},
      {"-h stops before a bad option", {"-h", "--bogus"}, true, false, false, "", "", "", 0},
      {"x-help is the letter -", {"x-help"}, false, false, false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    const Options o = Scan(c.args);
    EXPECT_EQ(o.help, c.help) << c.name;
    EXPECT_EQ(o.version, c.version) << c.name;
    EXPECT_EQ(o.batch, c.batch) << c.name;
    EXPECT_EQ(o.batch_file, c.batch_file) << c.name;
    EXPECT_EQ(o.gdb_server, c.gdb_server) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(o.cont, c.cont) << c.name;
  }
}

TEST(ScanOptions, ReadSize) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    int read_size;
    bool error;
  };
  const Case cases[] = {
      {"not given", {"-c"}, 0, false},
      {"as the next argument", {"--read-size", "4096", "-c"}, 4096, false},
      {"after =", {"--read-size=32767"}, 32767, false},
      {"one byte", {"--read-size=1"}, 1, false},
      {"0", {"--read-size=0"}, 0, true},
      {"past the most", {"--read-size=32768"}, 0, true},
      {"a sign", {"--read-size=+320"}, 0, true},
      {"hex", {"--read-size=0x100"}, 0, true},
      {"no value", {"--read-size"}, 0, true},
      {"empty", {"--read-size="}, 0, true},
  };
  for (const Case& c : cases) {
    const Options o = Scan(c.args);
    EXPECT_EQ(o.read_size, c.read_size) << c.name;
    EXPECT_EQ(o.error.empty(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(o.error, "--read-size needs a number of bytes from 1 to 32767") << c.name;
    }
  }
}

TEST(ChooseReadSize, TheOptionThenTheSettingThenThePage) {
  struct Case {
    const char* name;
    int option;
    const char* setting;
    bool ok;
    int size;
  };
  const Case cases[] = {
      {"neither", 0, nullptr, true, 320},
      {"an empty setting", 0, "", true, 320},
      {"the setting", 0, "8192", true, 8192},
      {"the option over the setting", 1024, "8192", true, 1024},
      {"the option over a bad setting", 1024, "lots", true, 1024},
      {"a bad setting", 0, "lots", false, 0},
      {"a setting past the most", 0, "40000", false, 0},
  };
  for (const Case& c : cases) {
    int size = 0;
    std::string error;
    EXPECT_EQ(ChooseReadSize(c.option, c.setting, &size, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.name;
    } else {
      EXPECT_EQ(error, std::string("MEMKITE_READ_SIZE must be a number of bytes from 1 to 32767, not \"") +
                           c.setting + "\"")
          << c.name;
    }
  }
}

TEST(LongHelpText, HasTheUsagePageTheLongOptionsAndTheEnvironment) {
  const std::string t = LongHelpText();
  EXPECT_EQ(t.rfind(UsageText(), 0), 0u);
  for (const char* want : {"-r<n>", "-b ", "--help", "--version", "--batch [FILE]", "--gdb-server [HOST:]PORT", "--gdb-no-xml", "--once", "--diff A B",
                           "--read-size N", "MEMKITE_READ_SIZE", "MEMKITE_LINK", "card", "sim:FILE", "pcsxr", "gdb:HOST:PORT",
                           "MEMKITE_TRACE"}) {
    EXPECT_NE(t.find(want), std::string::npos) << want;
  }
}

TEST(VersionText, NameAndVersion) {
  // This file gives MEMKITE_VERSION no fallback as options.cc does, so the build has to define it,
  // with the same value for both.
  EXPECT_EQ(VersionText(), std::string("memkite ") + MEMKITE_VERSION + "\n");
  EXPECT_STRNE(MEMKITE_VERSION, "");
}

TEST(UsageText, IsThePageLineByLine) {
  const std::string u = UsageText();
  // V1.00 is fixed text in the page and does not follow MEMKITE_VERSION.
  EXPECT_EQ(u.rfind("\nMEMKITE V1.00", 0), 0u);
  // Compared letter by letter, spelling and spacing included: a change to these lines in UsageText
  // needs the same change here.
  EXPECT_NE(u.find("\n\nUsage: MEMKITE [-p<port>] [-$<adress>] [-c] [-f] [-h]\n\n"
                   "-p<port>     - Portadress of Comms-link card (default: 0310)\n"
                   "-$<adress>   - RAMadress of PSX at startup (default: $80100000)\n"
                   "-c           - startup with continous diff-read\n"
                   "-f           - freeze PSX at startup\n"
                   "-h           - This page\n\n"),
            std::string::npos);
  EXPECT_EQ(u.substr(u.size() - 2), "\n\n");
}

}  // namespace
}  // namespace memkite
