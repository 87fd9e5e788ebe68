// SPDX-License-Identifier: MIT
// A fixed piece of link work for valgrind --tool=callgrind, so that the
// instructions it costs can be counted exactly, whatever the machine's load:
//
//   fixed_search search program|bare [KIB]   text search over KIB KiB of
//                                            start addresses (default 64)
//   fixed_search page program|bare [COUNT]   COUNT page reads (default 200)
//   fixed_search block program [KIB]         the text search as a block search
//   fixed_search common program|block [KIB]  a hex search whose first byte (00)
//                                            is the commonest byte of RAM
//   fixed_search accesses                    port accesses of the default-range
//                                            searches both ways and of a page
//                                            read, one "name=N" line each
//
// The simulated console runs on a clock that stands still, so every run
// does exactly the same work. Only the functions named Measured* are meant
// to be counted: run under callgrind with --toggle-collect='*Measured*'.
// Prints "link_bytes=N" (the writes to the card's data register).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bare_link.h"
#include "memory/range_reader.h"
#include "counting_port.h"
#include "view/search_dialog.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "app/page_display.h"

namespace memkite::bench {
namespace {

constexpr int kPort = 0x0310;
constexpr uint32_t kStart = 0x80100000u;  // the demo's page and what follows
constexpr uchar kPattern[kPatternCells] = "ZQXJYV";
constexpr int kPatternLength = 6;
// 00 and then ZQXJYV: the first byte is everywhere in the demo's RAM, so
// nearly every start address costs all seven reads of the byte walk.
constexpr uchar kCommonPattern[kPatternCells] = "005a51584a5956";

}  // namespace

// Kept out of line and under their own names for --toggle-collect.
__attribute__((noinline)) void MeasuredProgramSearch(Link& link, Screen& screen, Keyboard& keyboard, uint32_t bytes) {
  int32_t match = 0;
  SearchString(link, screen, keyboard, static_cast<int32_t>(kStart), static_cast<int32_t>(kStart + bytes - 1),
               kModeText, kPattern, &match);
}

__attribute__((noinline)) void MeasuredBlockSearch(Link& link, Screen& screen, Keyboard& keyboard, uint32_t bytes) {
  int32_t match = 0;
  BlockSearchString(link, screen, keyboard, static_cast<int32_t>(kStart), static_cast<int32_t>(kStart + bytes - 1),
                    kModeText, kPattern, &match);
}

__attribute__((noinline)) void MeasuredProgramCommon(Link& link, Screen& screen, Keyboard& keyboard, uint32_t bytes, bool block) {
  int32_t match = 0;
  const auto from = static_cast<int32_t>(kStart), to = static_cast<int32_t>(kStart + bytes - 1);
  if (block) {
    BlockSearchString(link, screen, keyboard, from, to, kModeHex, kCommonPattern, &match);
  } else {
    SearchString(link, screen, keyboard, from, to, kModeHex, kCommonPattern, &match);
  }
}

__attribute__((noinline)) void MeasuredBareSearch(BareLink<SimCard>& bare, uint32_t bytes) {
  bool found = false;
  bare.TextSearch(static_cast<int32_t>(kStart), static_cast<int32_t>(kStart + bytes - 1), kPattern,
                  kPatternLength, &found);
}

// The page moves on by a row each time, so that every row is painted afresh
// (a page that did not change is not painted again).
__attribute__((noinline)) void MeasuredProgramPages(Link& link, Screen& screen, int count, uchar* buf) {
  for (int i = 0; i < count; ++i)
    DisplayRam(link, screen, static_cast<int32_t>(kStart + 16u * static_cast<uint32_t>(i % 2)), buf, nullptr);
}

__attribute__((noinline)) void MeasuredBarePages(BareLink<SimCard>& bare, int count, uchar* buf) {
  for (int i = 0; i < count; ++i) bare.PageRead(kStart + 16u * static_cast<uint32_t>(i % 2), buf);
}

}  // namespace memkite::bench

namespace {

// Port accesses of the default range's searches and of a page read, over a
// counting port in front of a console that stands still.
int PrintAccesses() {
  using namespace memkite;
  using namespace memkite::bench;
  struct Work {
    const char* name;
    int kind;  // 0 text walk, 1 text block, 2 common walk, 3 common block, 4 page read,
               // 5 all of RAM read as a dump reads it, at the default read size, 6 at the most
  };
  const Work works[] = {{"search_walk", 0},  {"search_block", 1}, {"common_walk", 2},
                        {"common_block", 3}, {"page_read", 4},    {"ram_read_320", 5},
                        {"ram_read_32767", 6}};
  for (const Work& w : works) {
    FakeClock clock;
    Simulator sim(clock, kPort);
    CountingPort counting(sim.card);
    Screen screen;
    ScriptedKeyboard keyboard;
    Link link(counting, kPort);
    const auto from = static_cast<int32_t>(0x80000000u), to = static_cast<int32_t>(0x80200000u);
    int32_t match = 0;
    uchar buf[kBufferSize] = {};
    bool found = false;
    switch (w.kind) {
      case 0: found = SearchString(link, screen, keyboard, from, to, kModeText, kPattern, &match); break;
      case 1: found = BlockSearchString(link, screen, keyboard, from, to, kModeText, kPattern, &match); break;
      case 2: found = SearchString(link, screen, keyboard, from, to, kModeHex, kCommonPattern, &match); break;
      case 3: found = BlockSearchString(link, screen, keyboard, from, to, kModeHex, kCommonPattern, &match); break;
      case 4: DisplayRam(link, screen, static_cast<int32_t>(kStart), buf, nullptr); break;
      default: {
        if (w.kind == 6) link.SetReadSize(kMaxReadSize);
        std::vector<uchar> ram(2u << 20);
        if (ReadRangeInto(link, 0x80000000u, ram.size(), ram.data()) != ReadOutcome::kFinished) return 1;
        break;
      }
    }
    if (found) {
      std::fprintf(stderr, "fixed_search: %s found the pattern at %08x\n", w.name,
                   static_cast<unsigned>(match));
      return 1;
    }
    std::printf("%s=%llu\n", w.name, static_cast<unsigned long long>(counting.accesses()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace memkite;
  using namespace memkite::bench;
  if (argc == 2 && std::strcmp(argv[1], "accesses") == 0) return PrintAccesses();
  const char* kinds[] = {"search", "page", "block", "common"};
  bool kind_ok = false;
  for (const char* k : kinds) kind_ok = kind_ok || (argc >= 3 && std::strcmp(argv[1], k) == 0);
  if (!kind_ok || (std::strcmp(argv[2], "program") != 0 && std::strcmp(argv[2], "bare") != 0 &&
                   std::strcmp(argv[2], "block") != 0)) {
    std::fprintf(stderr,
                 "usage: fixed_search search|page|block|common program|bare|block [N]\n"
                 "       fixed_search accesses\n");
    return 2;
  }
  const bool page = std::strcmp(argv[1], "page") == 0;
  const bool program = std::strcmp(argv[2], "program") == 0;
  const long n = argc > 3 ? std::strtol(argv[3], nullptr, 10) : (page ? 200 : 64);
  if (n <= 0 || n > 4096) {
    std::fprintf(stderr, "fixed_search: N must be 1 to 4096\n");
    return 2;
  }

  FakeClock clock;
  Simulator sim(clock, kPort);
  Screen screen;
  ScriptedKeyboard keyboard;
  Link link(sim.card, kPort);
  BareLink<SimCard> bare(sim.card, kPort);
  uchar buf[kBufferSize] = {};
  const uint64_t before = sim.card.writes();
  const auto bytes = static_cast<uint32_t>(n) * 1024u;
  if (std::strcmp(argv[1], "search") == 0) {
    program ? MeasuredProgramSearch(link, screen, keyboard, bytes) : MeasuredBareSearch(bare, bytes);
  } else if (std::strcmp(argv[1], "block") == 0) {
    MeasuredBlockSearch(link, screen, keyboard, bytes);
  } else if (std::strcmp(argv[1], "common") == 0) {
    MeasuredProgramCommon(link, screen, keyboard, bytes, std::strcmp(argv[2], "block") == 0);
  } else {
    program ? MeasuredProgramPages(link, screen, static_cast<int>(n), buf)
            : MeasuredBarePages(bare, static_cast<int>(n), buf);
  }
  std::printf("link_bytes=%llu\n", static_cast<unsigned long long>(sim.card.writes() - before));
  return 0;
}
