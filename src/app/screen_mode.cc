// SPDX-License-Identifier: MIT
// The screen: the program on the terminal over the chosen link.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "app/app.h"
#include "app/mode_support.h"
#include "app/modes.h"
#include "app/paths.h"
#include "platform/bridge/bridge.h"
#include "platform/exit.h"
#include "platform/screen.h"
#include "platform/terminal/fd_stdout_sink.h"
#include "platform/terminal/terminal.h"
#include "session/debug_run.h"
#include "view/link_messages.h"

namespace memkite {

namespace {

// The screen's run, from the opened terminal to its restore.
struct ScreenRun {
  int status = 0;
  bool out_of_memory = false;
};

ScreenRun RunApp(LinkChoice& choice, const Options& options, Screen& screen, Terminal& terminal) {
  Link link(choice.port(), options.port);
  link.SetReadSize(options.read_size);
  ScreenLinkObserver messages(screen, terminal.keyboard());
  link.SetObserver(&messages);
  // A wait for an emulator is a wait for the card: the screen goes out and
  // the signals are answered there, and ESC once the emulator is slow.
  WaitHookGuard hook(choice, [&messages, &terminal](uint64_t waited_micros) {
    if (waited_micros >= kSlowRequestMicros) {
      messages.CheckForEscape();
    } else {
      terminal.keyboard().KeyWaiting();
    }
  });
  App app(link, screen, terminal.keyboard(), options);
  // The watch list's file: one per RAM image or link in the user's data folder.
  const RunPaths paths = PathsFromEnvironment();
  app.watch.file = paths.watch_file;
  app.cheats.file = paths.cheat_file;
  // Dumps the user names no place for go to the data folder too.
  app.transfer.OfferIn(paths.data_folder);
  app.hunt_side.link_name = paths.link;
  if (paths.simulated) {
    app.debugger().SetNoCode(kNoCodeReason);
  }
  app.hunt_side.data_folder = paths.data_folder;
  ScreenRun run;
  try {
    run.status = app.Run();
  } catch (const ExitRequest& e) {
    run.status = e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out: end as any error does, with the terminal restored.
    run.out_of_memory = true;
    run.status = 1;
  }
  return run;
}

}  // namespace

// The screen: the link comes first, so that a card that cannot be reached is
// reported before the screen is touched.
int RunScreenMode(const Options& options) {
  const LinkSettings settings = SettingsFromEnvironment();
  int status = 0;
  std::unique_ptr<LinkChoice> choice = ChooseLink(settings, options.port, SayOnStderr, &status);
  if (!choice) return status;
  Screen screen;
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::Open(screen, &error);
  if (!terminal) {
    SayOnStderr(error);
    return 1;
  }
  FdStdoutSink redirected;  // fd 1
  if (!terminal->StdoutIsTerminal()) screen.SetStdoutSink(&redirected);
  terminal->SetIdleHook([&choice] { choice->FlushTrace(); });

  const ScreenRun run = RunApp(*choice, options, screen, *terminal);
  status = run.status;
  choice->FlushTrace();
  int stdout_error = redirected.write_error();
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno;
  terminal->Close(status);
  // After the terminal is back, so that the lines stay in view.
  const std::string trace = choice->TraceReport();
  if ((!trace.empty() || stdout_error != 0 || run.out_of_memory) && status != 0 && ::isatty(2)) {
    // After an abort or a signal the last screen stays: the lines go below
    // it, not over it.
    for (int y = screen.wherey(); y <= kScreenRows; ++y) std::fputc('\n', stderr);
  }
  if (!trace.empty()) SayOnStderr(trace);
  if (stdout_error != 0) {
    const int failed = ReportStdoutFailure(
        status == 0 ? "the link messages and the farewell" : "the link messages", stdout_error);
    if (status == 0) status = failed;
  }
  if (run.out_of_memory) SayOnStderr("out of memory");
  // Ended by a signal: die of it, as the shell expects.
  if (Terminal::PendingSignal() != 0) Terminal::RaisePendingSignal();
  return status;
}

}  // namespace memkite
