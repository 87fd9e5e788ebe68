// SPDX-License-Identifier: MIT
// Measures the bridges through the whole link: the time of a page read (the
// read command of 320 bytes and the resume command, as the memory view sends
// them) and of a search through the default range for a text that is not
// there (2 MiB of single-byte read commands).
//
//   bridge_figures LINK [PAGES]     e.g. bridge_figures pcsxr:127.0.0.1:12345
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/search_dialog.h"
#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "view/link_messages.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

using namespace memkite;

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bridge_figures LINK [PAGES]\n");
    return 2;
  }
  int pages = argc > 2 ? std::atoi(argv[2]) : 50;
  std::string error;
  std::unique_ptr<BridgeLink> bridge = OpenBridge(argv[1], 0x0310, &error);
  if (!bridge) {
    std::fprintf(stderr, "bridge_figures: %s\n", error.c_str());
    return 1;
  }
  Screen screen;
  ScriptedKeyboard keyboard;
  Link link(*bridge);
  ScreenLinkObserver messages(screen, keyboard);
  link.SetObserver(&messages);
  uchar page[512];
  std::printf("status word %08x\n", static_cast<uint32_t>(GetStatus(link)));
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < pages; ++i) {
    GetRamArea(link, static_cast<int32_t>(0x80100000u), 320, page);
    ResumePSX(link);
  }
  double per_page = Seconds(t0) / pages;
  std::printf("page read + resume: %.1f ms (%d pages)\n", per_page * 1000, pages);
  std::printf("first bytes: %.16s %02x%02x%02x%02x\n", reinterpret_cast<char*>(page), page[16],
              page[17], page[18], page[19]);
  const uchar pattern[] = "QZXJ NOT HERE";
  int32_t match = 0;
  uint64_t trips = bridge->console().round_trips();
  t0 = std::chrono::steady_clock::now();
  bool found = SearchString(link, screen, keyboard, static_cast<int32_t>(0x80000000u),
                            static_cast<int32_t>(0x80200000u), kModeText, pattern, &match);
  double search = Seconds(t0);
  std::printf("default-range search: %.2f s (found %d, %llu round trips)\n", search, found,
              static_cast<unsigned long long>(bridge->console().round_trips() - trips));
  const uchar marker[] = "memkite psx test";
  t0 = std::chrono::steady_clock::now();
  found = SearchString(link, screen, keyboard, static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80200000u),
                       kModeText, marker, &match);
  std::printf("marker search: %.2f s, found %d at %08x\n", Seconds(t0), found,
              static_cast<uint32_t>(match));
  ResumePSX(link);
  std::printf("row 1: %s\n", screen.RowText(1).c_str());
  return bridge->console().lost() ? 3 : 0;
}
