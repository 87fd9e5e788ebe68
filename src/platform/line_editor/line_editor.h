// SPDX-License-Identifier: MIT
// Reading command lines from a person: a prompt, line editing, history and
// completion. Abstract so that the shell can be driven by a script of lines
// in tests; the real one is libedit's on the terminal (OpenTerminalEditor).
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_editor/completion.h"

namespace memkite {

class LineEditor {
 public:
  enum class Read {
    kLine,         // *line holds the line, without its line end
    kInterrupted,  // Ctrl-C: the line typed so far is dropped
    kEnd,          // Ctrl-D on an empty line, or the end of the input
  };
  virtual ~LineEditor() = default;
  // Shows `prompt` and reads one line. A line that is not blank goes into
  // the history.
  virtual Read ReadLine(const std::string& prompt, std::string* line) = 0;

  // While ReadLine waits for a key, `idle` is called every `every_ms` (at
  // least 1), and the wait goes on: the prompt and the line typed so far
  // stay as they are. `idle` writes nothing to the terminal and throws
  // nothing. An empty function calls nothing (the default).
  void SetIdle(int every_ms, std::function<void()> idle) {
    idle_ms_ = every_ms < 1 ? 1 : every_ms;
    idle_ = std::move(idle);
  }

 protected:
  int idle_ms() const { return idle_ ? idle_ms_ : -1; }  // -1: wait without end
  void Idle() const {
    if (idle_) idle_();
  }

 private:
  int idle_ms_ = 100;
  std::function<void()> idle_;
};

// Completes the text before the cursor (see CompleteLine).
using Completer = std::function<Completion(std::string_view before_cursor)>;

// libedit on the terminal at `in` and `out` (emacs keys, ~/.editrc read under
// the name "memkite"); the history loaded from `history` and each new line
// appended to it as it is entered ("" keeps none); Tab completes through
// `complete`: one candidate is put in, several are put in as far as they
// agree, then listed on the next Tab. Problems with the history file are
// written to `err` once.
std::unique_ptr<LineEditor> OpenTerminalEditor(std::FILE* in, std::FILE* out, std::FILE* err,
                                               const std::string& history, Completer complete);

// Lines from a list, as a person would type them: for tests of the shell.
// An entry "^C" reads as Ctrl-C; an entry "^idle" is a wait at the prompt
// that calls the idle function once; after the last, the end.
class ScriptedEditor : public LineEditor {
 public:
  explicit ScriptedEditor(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  Read ReadLine(const std::string& prompt, std::string* line) override;
  // The prompts shown so far.
  const std::vector<std::string>& prompts() const { return prompts_; }
  // How each of those prompts waited: the idle function's period in ms, -1
  // for a wait for a key alone.
  const std::vector<int>& waits() const { return waits_; }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  std::vector<std::string> prompts_;
  std::vector<int> waits_;
};

}  // namespace memkite
