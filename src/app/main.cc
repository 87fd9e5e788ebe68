// SPDX-License-Identifier: MIT
// MEMKITE: look at and change the main RAM of a PlayStation while it runs.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/app.h"
#include "app/diff_mode.h"
#include "app/link_choice.h"
#include "app/options.h"
#include "platform/bridge/bridge.h"
#include "batch/batch.h"
#include "app/gdb_monitor.h"
#include "gdb/gdb_server.h"
#include "platform/exit.h"
#include "platform/file_read.h"
#include "platform/line_editor/completion.h"
#include "platform/line_editor/history_file.h"
#include "platform/line_editor/interrupt.h"
#include "platform/line_editor/line_editor.h"
#include "platform/net/tcp_server.h"
#include "platform/screen.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_fds.h"
#include "platform/terminal/fd_stdout_sink.h"
#include "platform/terminal/terminal.h"
#include "cheats/cheat_file.h"
#include "hunt/hunt_session.h"
#include "watch/watch_file.h"
#include "view/link_messages.h"

using namespace memkite;

namespace {

// Standard output that did not take what was written (a full disk, a closed
// pipe): said on standard error, and the run counts as failed.
int ReportStdoutFailure(const char* what, int err) {
  std::fprintf(stderr, "memkite: cannot write %s to standard output: %s\n", what,
               std::strerror(err));
  return 1;
}

// Writes `text` to standard output; the exit status.
int PrintPage(const std::string& text, const char* what) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return ReportStdoutFailure(what, errno);
  return 0;
}

LinkSettings SettingsFromEnvironment() {
  LinkSettings settings;
  settings.link = std::getenv("MEMKITE_LINK");
  settings.trace = std::getenv("MEMKITE_TRACE");
  settings.faults = std::getenv("MEMKITE_SIM_FAULTS");
  settings.trace_max = std::getenv("MEMKITE_TRACE_MAX");
  return settings;
}

// The chosen link, or null with the message said and *status set.
std::unique_ptr<LinkChoice> ChooseLink(const LinkSettings& settings, int io_base,
                                       void (*say)(const std::string&), int* status) {
  std::string error;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, io_base, &error, status);
  if (!choice) {
    say(error);
    return nullptr;
  }
  if (!choice->warning().empty()) say(choice->warning());
  return choice;
}

void SayOnStderr(const std::string& text) { std::fprintf(stderr, "memkite: %s\n", text.c_str()); }

// The link choice's wait hook for as long as the guard lives.
class WaitHookGuard {
 public:
  WaitHookGuard(LinkChoice& choice, WaitHook hook) : choice_(choice) {
    choice_.SetWaitHook(std::move(hook));
  }
  ~WaitHookGuard() { choice_.SetWaitHook(nullptr); }
  WaitHookGuard(const WaitHookGuard&) = delete;
  WaitHookGuard& operator=(const WaitHookGuard&) = delete;

 private:
  LinkChoice& choice_;
};

// A stream over a text held in memory.
class TextBuf : public std::streambuf {
 public:
  explicit TextBuf(std::string& text) { Reset(text); }
  void Reset(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

// The link's name in the shell's prompt: what MEMKITE_LINK chose, without
// its file or address.
std::string LinkName(const char* link) {
  if (link == nullptr || link[0] == '\0') return "card";
  std::string name = link;
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

// Where files go that the user did not name: $XDG_DATA_HOME/memkite, else
// ~/.local/share/memkite; "" (the current folder) when neither is known.
std::string DataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/memkite";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/memkite";
  return {};
}

// Tab in the shell: from the commands' usage lines; an address may be one
// of the first candidates of `hunt` (@1 ...) or @all.
Completion CompleteCommand(std::string_view before, const Hunt& hunt) {
  static const std::vector<std::string> usages = [] {
    std::vector<std::string> lines;
    for (const BatchCommand& c : BatchCommands()) {
      std::string usage = c.usage;
      size_t at = 0;
      while (at <= usage.size()) {
        const size_t end = std::min(usage.find('\n', at), usage.size());
        lines.push_back(usage.substr(at, end - at));
        at = end + 1;
      }
    }
    return lines;
  }();
  static const std::vector<CompletionWords> words = [] {
    std::vector<CompletionWords> w(2);
    w[0].placeholder = "TYPE";
    for (ValueType t : kValueTypes) w[0].words.push_back(TypeName(t));
    w[1].placeholder = "OP";
    for (HuntOp op : kHuntOps) w[1].words.push_back(HuntOpName(op));
    return w;
  }();
  if (!hunt.active() || hunt.count() == 0) return CompleteLine(before, usages, words, ListFolder);
  std::vector<CompletionWords> with = words;
  CompletionWords one{"@N", {}};
  for (uint64_t n = 1; n <= std::min<uint64_t>(hunt.count(), 9); ++n) one.words.push_back("@" + std::to_string(n));
  CompletionWords any{"ADDR", one.words};
  any.words.push_back("@all");
  with.push_back(one);
  with.push_back(any);
  return CompleteLine(before, usages, with, ListFolder);
}

// Sleeps `ms`, or less when Ctrl-C comes (the shell's handler is in place).
void SleepUnlessInterrupted(uint64_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!InterruptCatcher::Pending()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
    (void)nanosleep(&ts, nullptr);  // cut short by the signal
  }
}

// --batch: commands from `file` ("" or "-": standard input), results to
// standard output, errors to standard error. --shell (or --batch alone on a
// terminal): the same commands at a prompt.
int RunBatchMode(const Options& options) {
  const LinkSettings settings = SettingsFromEnvironment();
  int status = 0;
  std::unique_ptr<LinkChoice> choice = ChooseLink(settings, options.port, SayOnStderr, &status);
  if (!choice) return status;
  // A named file is read whole first, as every file the user names is: a
  // regular file (a FIFO would wait for a writer) within the bound.
  std::string commands;
  TextBuf in_file(commands);
  std::istream file_stream(&in_file);
  std::istream* in = &std::cin;
  const std::string& file = options.batch_file;
  if (!file.empty() && file != "-") {
    std::string error;
    if (!ReadWholeFile(file, &commands, &error)) {
      std::cerr << "memkite: " << error << "\n";
      return kBatchBadInput;
    }
    in_file.Reset(commands);
    in = &file_stream;
  }
  const bool shell = options.shell || ((file.empty()) && isatty(STDIN_FILENO) == 1);
  SteadyClock clock;
  Link link(choice->port(), options.port);
  link.SetResume(options.resume);
  link.SetReadSize(options.read_size);
  Batch batch(link, clock, SleepUnlessInterrupted);
  batch.any_address = options.any_address;
  batch.data_folder = DataFolder();
  batch.link_name = settings.link != nullptr && settings.link[0] != '\0' ? settings.link : "card";
  status = [&] {
    // A frozen start: the status command halts the console, and nothing lets
    // it run on.
    if (link.resume() == 0) {
      try {
        (void)GetStatus(link);
        batch.CheckLink();
      } catch (const BatchError& e) {
        std::cerr << "memkite: " << e.message << "\n";
        return e.status;
      }
    }
    // A signal that ends the run takes the temporary file of a write under
    // way with it (and, in the shell, puts the terminal's modes back); in
    // the shell Ctrl-C only stops the command.
    SignalCleanup cleanup(!shell);
    if (!shell) return batch.Run(*in, std::cout, std::cerr);
    InterruptCatcher catcher;
    // With the results going to a file or a pipe, the prompt and the line
    // being typed stay on the terminal.
    std::FILE* face = isatty(STDOUT_FILENO) == 1 ? stdout : stderr;
    const std::unique_ptr<LineEditor> editor = OpenTerminalEditor(
        stdin, face, stderr,
        DefaultHistoryPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
        [&batch](std::string_view before) { return CompleteCommand(before, batch.hunt); });
    // Long work shows a progress line on the terminal, never in a file or a pipe.
    if (isatty(STDERR_FILENO) == 1) batch.SetProgressTerminal(&std::cerr);
    return batch.RunShell(*editor, "memkite " + LinkName(settings.link) + "> ", std::cout,
                          std::cerr);
  }();
  choice->FlushTrace();
  std::fflush(stdout);
  if (const std::string trace = choice->TraceReport(); !trace.empty()) SayOnStderr(trace);
  return status;
}

// --gdb-server: the address is checked before the link is opened.
int RunGdbMode(const Options& options) {
  std::string host, error;
  uint16_t port_number = 0;
  if (!ParseListenAddress(options.gdb_server, &host, &port_number, &error)) {
    GdbServer::Log(error);
    return 2;
  }
  const LinkSettings settings = SettingsFromEnvironment();
  int status = 0;
  std::unique_ptr<LinkChoice> choice = ChooseLink(settings, options.port, GdbServer::Log, &status);
  if (!choice) return status;
  GdbServer server(choice->port(), options.port, options.resume, [&choice] { choice->FlushTrace(); });
  server.SetReadSize(options.read_size);
  server.SetOnce(options.gdb_once);
  GdbSessionOptions session;
  session.target_xml = !options.gdb_no_xml;
  // The simulated console runs no code: no stub can run there.
  const std::string link_name = settings.link != nullptr ? settings.link : "card";
  session.breakpoints = link_name != "sim" && link_name.rfind("sim:", 0) != 0;
  server.SetSessionOptions(session);
  CommandModeMonitor monitor(server.link(), server.session());
  server.SetMonitorCommands(&monitor);
  if (const int failed = server.Listen(options.gdb_server); failed != 0) return failed;
  {
    WaitHookGuard hook(*choice, [&server](uint64_t) { server.BridgeWait(); });
    status = server.Serve();
  }
  choice->FlushTrace();
  if (const std::string trace = choice->TraceReport(); !trace.empty()) GdbServer::Log(trace);
  server.RaisePendingSignal();
  return status;
}

// The screen's run, from the opened terminal to its restore.
struct ScreenRun {
  int status = 0;
  bool out_of_memory = false;
};

ScreenRun RunApp(LinkChoice& choice, const Options& options, const LinkSettings& settings,
                 Screen& screen, Terminal& terminal) {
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
  app.watch.file = DefaultWatchPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), settings.link);
  app.cheats.file = DefaultCheatPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), settings.link);
  // Dumps the user names no place for go to the data folder too.
  app.transfer.OfferIn(DataFolder());
  app.hunt_side.link_name = settings.link != nullptr && settings.link[0] != '\0' ? settings.link : "card";
  if (app.hunt_side.link_name == "sim" || app.hunt_side.link_name.rfind("sim:", 0) == 0) {
    app.debugger().SetNoCode(
        "the simulated console runs no code, so a breakpoint there is never reached: nothing was "
        "changed");
  }
  app.hunt_side.data_folder = DataFolder();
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

  const ScreenRun run = RunApp(*choice, options, settings, screen, *terminal);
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
