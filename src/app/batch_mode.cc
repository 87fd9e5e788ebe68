// SPDX-License-Identifier: MIT
// --batch and --shell: the command mode over the chosen link.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "app/mode_support.h"
#include "app/modes.h"
#include "app/paths.h"
#include "batch/batch.h"
#include "platform/file_read.h"
#include "platform/line_editor/completion.h"
#include "platform/line_editor/interrupt.h"
#include "platform/line_editor/line_editor.h"
#include "platform/signal_cleanup.h"

namespace memkite {

namespace {

// A stream over a text held in memory.
class TextBuf : public std::streambuf {
 public:
  explicit TextBuf(std::string& text) { Reset(text); }
  void Reset(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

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

}  // namespace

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
  const RunPaths paths = PathsFromEnvironment();
  batch.session().data_folder() = paths.data_folder;
  batch.session().link_name() = paths.link;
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
        stdin, face, stderr, paths.history_file,
        [&batch](std::string_view before) { return CompleteCommand(before, batch.session().hunt()); });
    // Long work shows a progress line on the terminal, never in a file or a pipe.
    if (isatty(STDERR_FILENO) == 1) batch.SetProgressTerminal(&std::cerr);
    return batch.RunShell(*editor, "memkite " + paths.prompt_name + "> ", std::cout,
                          std::cerr);
  }();
  choice->FlushTrace();
  std::fflush(stdout);
  if (const std::string trace = choice->TraceReport(); !trace.empty()) SayOnStderr(trace);
  return status;
}

}  // namespace memkite
