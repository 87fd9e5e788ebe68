// SPDX-License-Identifier: MIT
#include "platform/trace_port.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/port.h"

namespace memkite {
namespace {

// A port whose reads give the low byte of the address.
class EchoPort : public Port {
 public:
  void Out(uint16_t, uint8_t) override {}
  uint8_t In(uint16_t addr) override { return static_cast<uint8_t>(addr); }
};

std::string ReadAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Two writes and a read: 12 + 12 + 11 bytes of lines.
void ThreeAccesses(TracePort& t) {
  t.Out(0x310, 0x69);
  t.Out(0x310, 0x00);
  t.In(0x312);
}

TEST(TracePort, LinesGoToTheFileUpToTheLimitThenOneLastLine) {
  const std::string all = "out 0310 69\nout 0310 00\nin 0312 12\n";
  struct Case {
    const char* name;
    uint64_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"no limit", UINT64_MAX, all},
      {"exactly the three lines", 35, all + TraceLimitLine(35)},
      {"one byte short of the third", 34, "out 0310 69\nout 0310 00\n" + TraceLimitLine(34)},
      {"room for one", 12, "out 0310 69\n" + TraceLimitLine(12)},
      {"nothing", 0, TraceLimitLine(0)},
  };
  for (const Case& c : cases) {
    EchoPort inner;
    TracePort t(inner);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    t.SetFile(f);
    t.SetLimit(c.limit);
    ThreeAccesses(t);
    // Past the limit nothing more is written, and the port still works.
    EXPECT_EQ(t.In(0x3ab), 0xab) << c.name;
    t.Out(0x310, 0x01);
    t.Flush();
    const bool cut = c.limit != UINT64_MAX;
    EXPECT_EQ(ReadAll(f), cut ? c.expected : c.expected + "in 03ab ab\nout 0310 01\n") << c.name;
    EXPECT_EQ(t.limit_reached(), cut) << c.name;
    EXPECT_EQ(t.write_error(), 0) << c.name;
    std::fclose(f);
  }
}

TEST(TracePort, TheLimitLineNamesTheSetting) {
  EXPECT_EQ(TraceLimitLine(1024), "# trace stopped: MEMKITE_TRACE_MAX (1024 bytes) reached\n");
}

// A full disk: the first failed write is kept, the log stops, the port and
// the recording go on.
TEST(TracePort, AFailedWriteIsKeptAndTheLogStops) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  EchoPort inner;
  TracePort t(inner);
  t.SetFile(f);
  t.SetRecording(true);
  for (int i = 0; i < 1000; ++i) ThreeAccesses(t);  // more than a stdio buffer
  t.Flush();
  EXPECT_EQ(t.write_error(), ENOSPC);
  EXPECT_LT(t.bytes_logged(), 35u * 1000);
  EXPECT_EQ(t.entries().size(), 3000u);
  EXPECT_EQ(t.In(0x312), 0x12);
  std::fclose(f);
}

// Failing only at the flush (a few lines, all in the buffer) counts too.
TEST(TracePort, AFailedFlushIsKept) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  EchoPort inner;
  TracePort t(inner);
  t.SetFile(f);
  ThreeAccesses(t);
  EXPECT_EQ(t.write_error(), 0);
  t.Flush();
  EXPECT_EQ(t.write_error(), ENOSPC);
  std::fclose(f);
}

}  // namespace
}  // namespace memkite
