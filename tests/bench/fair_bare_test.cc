// SPDX-License-Identifier: MIT
// The benchmarks' baseline against the program: the bare driver
// (bench/bare_link.h) must make the program's own calls on the port, the
// same accesses and the same runs of exchanges, or its figures would set
// the program against other work. Each case drives the program and the bare
// driver over identical simulated consoles and compares every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/page_display.h"
#include "bare_link.h"
#include "hunt/hunt.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/trace_port.h"
#include "run_trace_port.h"
#include "view/search_dialog.h"

namespace memkite::bench {
namespace {

constexpr int kPort = 0x0310;

// The program's link over r1 (over t1), the bare driver on r2 (over t2).
struct Pair {
  Pair() : s1(c1, kPort), s2(c2, kPort), t1(s1.card), t2(s2.card), r1(t1), r2(t2), link(r1, kPort) {
    t1.SetRecording(true);
    t2.SetRecording(true);
  }
  // Both sides made the same calls (and so the same accesses), runs of
  // exchanges among them.
  void ExpectSame(const std::string& what) {
    EXPECT_EQ(t1.entries(), t2.entries()) << what << ": the accesses";
    ASSERT_EQ(r1.calls().size(), r2.calls().size()) << what << ": the calls";
    for (size_t i = 0; i < r1.calls().size(); ++i) {
      ASSERT_EQ(r1.calls()[i], r2.calls()[i]) << what << ": call " << i << " of " << r1.calls().size();
    }
    EXPECT_GT(r1.runs(), 0u) << what;
  }
  FakeClock c1, c2;
  Simulator s1, s2;
  TracePort t1, t2;
  RunTracePort r1, r2;
  Screen screen;
  ScriptedKeyboard keyboard;
  Link link;
};

TEST(FairBare, PageReadsMakeTheProgramsCalls) {
  for (const uint32_t adr : {0x80100000u, 0x80100010u, 0x801FFF00u}) {
    Pair pair;
    uchar b1[kBufferSize] = {}, b2[kBufferSize] = {};
    DisplayRam(pair.link, pair.screen, static_cast<int32_t>(adr), b1, nullptr);
    BareLink<RunTracePort> bare(pair.r2, kPort);
    bare.PageRead(adr, b2);
    pair.ExpectSame("a page read at " + std::to_string(adr));
    EXPECT_EQ(std::memcmp(b1, b2, kPageSize), 0);
  }
}

TEST(FairBare, TheSearchWalkMakesTheProgramsCalls) {
  Pair pair;
  // A range with the demo's texts and the bytes 00 to FF in it: first-byte
  // matches make further reads.
  const auto from = static_cast<int32_t>(0x80100000u), to = from + 0x200;
  static constexpr uchar kPattern[kPatternCells] = "ZQXJYV";
  int32_t m1 = 0;
  bool f2 = false;
  const bool f1 = SearchString(pair.link, pair.screen, pair.keyboard, from, to, kModeText, kPattern, &m1);
  BareLink<RunTracePort> bare(pair.r2, kPort);
  const int32_t m2 = bare.TextSearch(from, to, kPattern, 6, &f2);
  pair.ExpectSame("the search");
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(m1, m2);
  EXPECT_GT(pair.t1.Written(kPort).size(), 30u * 0x201u) << "the range made further reads";
}

TEST(FairBare, TheHuntsFirstScanMakesTheProgramsCalls) {
  Pair pair;
  constexpr uint32_t kStart = 0x80000000u, kLen = 64u << 10;
  Hunt hunt;
  std::string error;
  ASSERT_TRUE(hunt.SetRange(kStart, kStart + kLen - 1, &error)) << error;
  hunt.First(pair.link, HuntType::kU32, HuntFilter{});
  BareLink<RunTracePort> bare(pair.r2, kPort);
  std::vector<uint8_t> out(kLen);
  for (uint32_t off = 0; off < kLen; off += 320) {
    const uint32_t n = kLen - off < 320 ? kLen - off : 320;
    bare.Read(kStart + off, n, out.data() + off);
  }
  bare.Resume();
  pair.ExpectSame("the first scan");
}

}  // namespace
}  // namespace memkite::bench
