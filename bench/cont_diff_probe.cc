// SPDX-License-Identifier: MIT
// The program wired as main.cc wires it (the chosen link, the ncurses
// terminal, App), with a counter around its main loop, for the continuous
// diff figures in a pseudo-terminal:
//
//   MEMKITE_LINK=sim:FILE cont_diff_probe -c
//
// The key 'm' (bound to no command) marks the window: the passes, the time
// and the write system calls between the first 'm' and the second are
// counted. With MEMKITE_PROBE_CHANGE set, one byte of the page on view
// (0x80100005) is changed in the simulated console's RAM before every pass
// of the window, behind the link's back, as a game would change it.
// ESC ends the program; the figures go to standard error as one line:
//   passes=N seconds=S writes=W demo_frames=F
// (F: frames the simulated console's demo ran in the window, 0 on another
// link).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/link_choice.h"
#include "app/options.h"
#include "input/keys.h"
#include "platform/exit.h"
#include "platform/screen.h"
#include "platform/sim/simulator.h"
#include "platform/terminal/terminal.h"
#include "view/link_messages.h"

using namespace memkite;

namespace {

constexpr uchar kMarkKey = 'm';
constexpr uint32_t kChangingByte = 0x80100005u;

// Write system calls made so far (the terminal's frames), from /proc.
unsigned long long WriteCalls() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return 0;
  char line[128];
  unsigned long long n = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "syscw:", 6) == 0) n = std::strtoull(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ScanOptions(argc, argv);
  const bool change = std::getenv("MEMKITE_PROBE_CHANGE") != nullptr;
  LinkSettings settings;
  settings.link = std::getenv("MEMKITE_LINK");
  std::string error;
  int status = 0;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, options.port, &error, &status);
  if (!choice) {
    std::fprintf(stderr, "cont_diff_probe: %s\n", error.c_str());
    return status;
  }
  Simulator* sim = choice->simulator();
  if (change && sim == nullptr) {
    std::fprintf(stderr, "cont_diff_probe: MEMKITE_PROBE_CHANGE needs the simulated console\n");
    return 2;
  }
  Screen screen;
  std::unique_ptr<Terminal> terminal = Terminal::Open(screen, &error);
  if (!terminal) {
    std::fprintf(stderr, "cont_diff_probe: %s\n", error.c_str());
    return 1;
  }
  Keyboard& keyboard = terminal->keyboard();
  Link link(choice->port(), options.port);
  ScreenLinkObserver messages(screen, keyboard);
  link.SetObserver(&messages);
  App app(link, screen, keyboard, options);

  using Clock = std::chrono::steady_clock;
  int marks = 0;
  unsigned long long passes = 0, writes0 = 0, writes1 = 0, frames0 = 0, frames1 = 0;
  Clock::time_point t0, t1;
  uint8_t value = 0;
  try {
    app.Start();
    // App::MainLoop, with the marks and the counter.
    while (app.running != 0) {
      KeyCode ch = GetKey(keyboard);
      if (ch == kMarkKey) {
        ++marks;
        if (marks == 1) {
          t0 = Clock::now();
          writes0 = WriteCalls();
          if (sim != nullptr) frames0 = (sim->console.ram(), sim->console.demo_frames());
        } else if (marks == 2) {
          t1 = Clock::now();
          writes1 = WriteCalls();
          if (sim != nullptr) frames1 = (sim->console.ram(), sim->console.demo_frames());
        }
        ch = 0;
      }
      const bool counting = marks == 1;
      if (counting && change) sim->console.WriteByte(kChangingByte, ++value);
      app.Pass(ch);
      if (counting) ++passes;
      if (app.running != 0 && ch == 0) app.WaitForWork();
    }
    app.Shutdown();
  } catch (const ExitRequest& e) {
    status = e.status;
  }
  terminal->Close(status);
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  std::fprintf(stderr, "passes=%llu seconds=%.6f writes=%llu demo_frames=%llu\n", passes,
               marks >= 2 ? seconds : 0.0, writes1 - writes0, frames1 - frames0);
  return status;
}
