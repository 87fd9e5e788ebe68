// SPDX-License-Identifier: MIT
// MEMKITE: look at and change the main RAM of a PlayStation while it runs.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "app/app.h"
#include "app/batch.h"
#include "app/gdb_server.h"
#include "app/link_choice.h"
#include "app/options.h"
#include "platform/bridge/bridge.h"
#include "platform/exit.h"
#include "platform/screen.h"
#include "platform/standard_fds.h"
#include "platform/terminal/fd_stdout_sink.h"
#include "platform/terminal/terminal.h"
#include "tools/watch_file.h"

using namespace memkite;

namespace {

// Standard output that did not take what was written (a full disk, a closed
// pipe): said on standard error, and the run counts as failed.
int ReportStdoutFailure(const char* what, int err) {
  std::fprintf(stderr, "memkite: cannot write %s to standard output: %s\n", what,
               std::strerror(err));
  return 1;
}

// The whole run; main adds the last resort for memory that runs out.
int Run(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become the
  // trace file or the terminal.
  if (!OpenMissingStandardFds()) return 1;
  const Options options = ScanOptions(argc, argv);
  // Nothing here touches the link: a wrong option never reaches the card.
  if (!options.error.empty()) {
    std::fprintf(stderr, "memkite: %s (memkite --help lists the options)\n", options.error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(options.long_help ? LongHelpText().c_str() : UsageText(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      return ReportStdoutFailure("the usage page", errno);
    }
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      return ReportStdoutFailure("the version", errno);
    }
    return 0;
  }

  // The link comes first: a card that cannot be reached is reported before
  // the screen is touched.
  LinkSettings settings;
  settings.link = std::getenv("MEMKITE_LINK");
  settings.trace = std::getenv("MEMKITE_TRACE");
  settings.faults = std::getenv("MEMKITE_SIM_FAULTS");
  settings.trace_max = std::getenv("MEMKITE_TRACE_MAX");
  if (!options.gdb_server.empty()) return RunGdbServer(options, settings);
  std::string error;
  int status = 0;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, options.port, &error, &status);
  if (!choice) {
    std::fprintf(stderr, "memkite: %s\n", error.c_str());
    return status;
  }
  if (!choice->warning().empty()) std::fprintf(stderr, "memkite: %s\n", choice->warning().c_str());

  if (options.batch) {
    status = RunBatchMode(choice->port(), options, options.batch_file);
    choice->FlushTrace();
    std::fflush(stdout);
    if (const std::string trace = choice->TraceReport(); !trace.empty()) {
      std::fprintf(stderr, "memkite: %s\n", trace.c_str());
    }
    return status;
  }

  Screen screen;
  std::unique_ptr<Terminal> terminal = Terminal::Open(screen, &error);
  if (!terminal) {
    std::fprintf(stderr, "memkite: %s\n", error.c_str());
    return 1;
  }
  FdStdoutSink redirected;  // fd 1
  if (!terminal->StdoutIsTerminal()) screen.SetStdoutSink(&redirected);
  terminal->SetIdleHook([&choice] { choice->FlushTrace(); });

  Link link(choice->port(), screen, terminal->keyboard(), options.port);
  // A wait for an emulator is a wait for the card: the screen goes out and
  // the signals are answered there, and ESC once the emulator is slow.
  choice->SetWaitHook([&link](uint64_t waited_micros) {
    if (waited_micros >= kSlowRequestMicros) {
      link.CheckForEscape();
    } else {
      link.keyboard().KeyWaiting();
    }
  });
  App app(link, options);
  // The watch list's file: one per RAM image or link in the user's data folder.
  app.watch.file = DefaultWatchPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), settings.link);
  bool out_of_memory = false;
  try {
    status = app.Run();
  } catch (const ExitRequest& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out: end as any error does, with the terminal restored.
    out_of_memory = true;
    status = 1;
  }
  choice->SetWaitHook(nullptr);
  choice->FlushTrace();
  int stdout_error = redirected.write_error();
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno;
  terminal->Close(status);
  // After the terminal is back, so that the lines stay in view.
  const std::string trace = choice->TraceReport();
  if ((!trace.empty() || stdout_error != 0 || out_of_memory) && status != 0 && ::isatty(2)) {
    // After an abort or a signal the last screen stays: the lines go below
    // it, not over it.
    for (int y = screen.wherey(); y <= kScreenRows; ++y) std::fputc('\n', stderr);
  }
  if (!trace.empty()) std::fprintf(stderr, "memkite: %s\n", trace.c_str());
  if (stdout_error != 0) {
    const int failed = ReportStdoutFailure(status == 0 ? "the link messages and the farewell" : "the link messages",
                                           stdout_error);
    if (status == 0) status = failed;
  }
  if (out_of_memory) std::fprintf(stderr, "memkite: out of memory\n");
  // Ended by a signal: die of it, as the shell expects.
  if (Terminal::PendingSignal() != 0) Terminal::RaisePendingSignal();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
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
