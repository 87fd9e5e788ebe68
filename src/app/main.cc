// MEMKITE: look at and change the main RAM of a PlayStation while it runs.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/batch.h"
#include "app/link_choice.h"
#include "app/options.h"
#include "platform/exit.h"
#include "platform/screen.h"
#include "platform/terminal/fd_stdout_sink.h"
#include "platform/terminal/terminal.h"

using namespace memkite;

int main(int argc, char** argv) {
  const Options options = ScanOptions(argc, argv);
  // Nothing here touches the link: a wrong option never reaches the card.
  if (!options.error.empty()) {
    std::fprintf(stderr, "memkite: %s (memkite --help lists the options)\n", options.error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(options.long_help ? LongHelpText().c_str() : UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (options.batch) {
    std::fputs("memkite: --batch is not built yet\n", stderr);
    return 2;
  }
  if (!options.gdb_server.empty()) {
    std::fputs("memkite: --gdb-server is not built yet\n", stderr);
    return 2;
  }

  // The link comes first: a card that cannot be reached is reported before
  // the screen is touched.
  LinkSettings settings;
  settings.link = std::getenv("MEMKITE_LINK");
  settings.trace = std::getenv("MEMKITE_TRACE");
  settings.faults = std::getenv("MEMKITE_SIM_FAULTS");
  std::string error;
  int status = 0;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, options.port, &error, &status);
  if (!choice) {
    std::fprintf(stderr, "memkite: %s\n", error.c_str());
    return status;
  }
  if (!choice->warning().empty()) std::fprintf(stderr, "memkite: %s\n", choice->warning().c_str());

  std::string batch_file;
  if (BatchRequested(argc, argv, &batch_file)) {
    status = RunBatchMode(choice->port(), options, batch_file);
    choice->FlushTrace();
    std::fflush(stdout);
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
  App app(link, options);
  try {
    status = app.Run();
  } catch (const ExitRequest& e) {
    status = e.status;
  }
  choice->FlushTrace();
  std::fflush(stdout);
  terminal->Close(status);
  // Ended by a signal: die of it, as the shell expects.
  if (Terminal::PendingSignal() != 0) Terminal::RaisePendingSignal();
  return status;
}
