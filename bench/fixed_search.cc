// A fixed piece of link work for valgrind --tool=callgrind, so that the
// instructions it costs can be counted exactly, whatever the machine's load:
//
//   fixed_search search program|bare [KIB]   text search over KIB KiB of
//                                            start addresses (default 64)
//   fixed_search page program|bare [COUNT]   COUNT page reads (default 200)
//
// The simulated console runs on a clock that stands still, so every run
// does exactly the same work. Only the functions named Measured* are meant
// to be counted: run under callgrind with --toggle-collect='*Measured*'.
// Prints "link_bytes=N" (the writes to the card's data register).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bare_link.h"
#include "input/search.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "view/memory_view.h"

namespace memkite::bench {
namespace {

constexpr int kPort = 0x0310;
constexpr uint32_t kStart = 0x80100000u;  // the demo's page and what follows
constexpr uchar kPattern[kPatternCells] = "ZQXJYV";
constexpr int kPatternLength = 6;

}  // namespace

// Kept out of line and under their own names for --toggle-collect.
__attribute__((noinline)) void MeasuredProgramSearch(Link& link, uint32_t bytes) {
  int32_t match = 0;
  SearchString(link, static_cast<int32_t>(kStart), static_cast<int32_t>(kStart + bytes - 1),
               kModeText, kPattern, &match);
}

__attribute__((noinline)) void MeasuredBareSearch(BareLink<SimCard>& bare, uint32_t bytes) {
  bool found = false;
  bare.TextSearch(static_cast<int32_t>(kStart), static_cast<int32_t>(kStart + bytes - 1), kPattern,
                  kPatternLength, &found);
}

__attribute__((noinline)) void MeasuredProgramPages(Link& link, int count, uchar* buf) {
  for (int i = 0; i < count; ++i) DisplayRam(link, static_cast<int32_t>(kStart), buf, nullptr);
}

__attribute__((noinline)) void MeasuredBarePages(BareLink<SimCard>& bare, int count, uchar* buf) {
  for (int i = 0; i < count; ++i) bare.PageRead(kStart, buf);
}

}  // namespace memkite::bench

int main(int argc, char** argv) {
  using namespace memkite;
  using namespace memkite::bench;
  if (argc < 3 || (std::strcmp(argv[1], "search") != 0 && std::strcmp(argv[1], "page") != 0) ||
      (std::strcmp(argv[2], "program") != 0 && std::strcmp(argv[2], "bare") != 0)) {
    std::fprintf(stderr, "usage: fixed_search search|page program|bare [N]\n");
    return 2;
  }
  const bool search = std::strcmp(argv[1], "search") == 0;
  const bool program = std::strcmp(argv[2], "program") == 0;
  const long n = argc > 3 ? std::strtol(argv[3], nullptr, 10) : (search ? 64 : 200);
  if (n <= 0 || n > 4096) {
    std::fprintf(stderr, "fixed_search: N must be 1 to 4096\n");
    return 2;
  }

  FakeClock clock;
  Simulator sim(clock, kPort);
  Screen screen;
  ScriptedKeyboard keyboard;
  Link link(sim.card, screen, keyboard, kPort);
  BareLink<SimCard> bare(sim.card, kPort);
  uchar buf[kBufferSize] = {};
  const uint64_t before = sim.card.writes();
  if (search) {
    const auto bytes = static_cast<uint32_t>(n) * 1024u;
    program ? MeasuredProgramSearch(link, bytes) : MeasuredBareSearch(bare, bytes);
  } else {
    program ? MeasuredProgramPages(link, static_cast<int>(n), buf)
            : MeasuredBarePages(bare, static_cast<int>(n), buf);
  }
  std::printf("link_bytes=%llu\n", static_cast<unsigned long long>(sim.card.writes() - before));
  return 0;
}
