#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace memkite {
namespace {

Options Scan(std::vector<const char*> args) {
  args.insert(args.begin(), "memkite");
  return ScanOptions(static_cast<int>(args.size()), args.data());
}

TEST(ScanOptions, Table) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    int port;
    uint32_t adr;
    int cont;
    int resume;
    bool help;
  };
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

TEST(UsageText, IsThePageLineByLine) {
  const std::string u = UsageText();
  EXPECT_EQ(u.rfind("\nMEMKITE V1.00", 0), 0u);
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
