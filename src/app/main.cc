// SPDX-License-Identifier: MIT
// MEMKITE: look at and change the main RAM of a PlayStation while it runs.
// main only chooses the mode (modes.h, one file each).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/diff_mode.h"
#include "app/mode_support.h"
#include "app/modes.h"
#include "app/options.h"
#include "platform/bridge/bridge.h"
#include "platform/standard_fds.h"

using namespace memkite;

namespace {

// The whole run; main adds the last resort for memory that runs out.
int Run(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become the
  // trace file or the terminal.
  if (!OpenMissingStandardFds()) return 1;
  Options options = ScanOptions(argc, argv);
  if (options.error.empty() && !options.help && !options.version) {
    int size = 0;
    if (ChooseReadSize(options.read_size, std::getenv("MEMKITE_READ_SIZE"), &size, &options.error)) {
      options.read_size = size;
    }
  }
  // Nothing here touches the link: a wrong option never reaches the card.
  if (!options.error.empty()) {
    std::fprintf(stderr, "memkite: %s (memkite --help lists the options)\n", options.error.c_str());
    return 2;
  }
  if (options.help) {
    return PrintPage(options.long_help ? LongHelpText() : std::string(UsageText()), "the usage page");
  }
  if (options.version) return PrintPage(VersionText(), "the version");
  if (!options.diff_a.empty()) {
    CardAccess rights;
    return RunDiffMode(options, rights, stdout, ::isatty(1) != 0);
  }
  if (!options.gdb_server.empty()) return RunGdbMode(options);
  if (options.batch) return RunBatchMode(options);
  return RunScreenMode(options);
}

}  // namespace

// A little memory kept back from the start: when an allocation fails, the
// new handler gives it back, so that the bad_alloc thrown next can itself be
// allocated (with the address space that short, the runtime's own reserve
// for exceptions may be empty, and the throw would end in std::terminate).
// When not even the reserve could be had, no exception can be: the message
// and status 1 at once (nothing is open yet at such a limit).
namespace {
void* g_reserve = nullptr;
bool g_reserved = false;
void GiveBackReserve() {
  if (!g_reserved) {
    static const char kMessage[] = "memkite: out of memory\n";
    if (write(2, kMessage, sizeof kMessage - 1) < 0) {}
    _exit(1);
  }
  if (g_reserve == nullptr) throw std::bad_alloc();
  std::free(g_reserve);
  g_reserve = nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  g_reserve = std::malloc(64 * 1024);
  g_reserved = g_reserve != nullptr;
  std::set_new_handler(GiveBackReserve);
  // Memory that runs out outside the screen's own run (the console's RAM at
  // start, the command mode, the GDB server): unwound, so that whatever was
  // opened is closed, and reported.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("memkite: out of memory\n", stderr);
    return 1;
  }
}
