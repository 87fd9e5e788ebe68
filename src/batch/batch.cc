// SPDX-License-Identifier: MIT
#include "batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "batch/progress_line.h"
#include "platform/line_editor/interrupt.h"
#include "platform/line_editor/line_editor.h"

#include "platform/number_text.h"
#include "memory/pattern_search.h"
#include "memory/range_reader.h"
#include "session/debug_run.h"

namespace memkite {

// Words and numbers.

bool SplitBatchLine(const std::string& line, std::vector<std::string>* words) {
  // Quotes may open and close inside a word: the line a"b c"d # x gives the single word ab cd. On
  // an open quote the function returns false, and words holds just those completed before it.
  words->clear();
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Within quotes a backslash escapes a quote or another backslash; before other characters,
      // and outside quotes, it is kept as an ordinary character. The length check keeps a
      // backslash at the line's end from reading past it.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      // Setting in_word here makes an empty pair of quotes count as an empty word instead of
      // vanishing.
      quoted = in_word = true;
    } else if (c == '#') {
      // This ends the line even in mid-word: ab#c gives ab, which is pushed after the loop.
      break;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return false;
  if (in_word) words->push_back(word);
  return true;
}

namespace {

// How often the shell looks at a held stop while the prompt waits: more
// often than the debugger beats, so that each beat goes out when due.
constexpr int kShellIdleMs = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool LooksLikeValue(const std::string& w) {
  if (w.empty()) return false;
  if (IsDigit(w[0])) return true;
  const bool lead = w[0] == '-' || w[0] == '+' || w[0] == '.';
  return lead && w.size() > 1 && (IsDigit(w[1]) || (w[1] == '.' && w.size() > 2 && IsDigit(w[2])));
}

}  // namespace

void ScannerShortForm(std::vector<std::string>* words) {
  if (words->empty()) return;
  static constexpr const char* kOps[] = {"=", "!=", "<", ">", "+", "-", "inc", "dec"};
  const std::string& name = (*words)[0];
  const bool op = std::find(std::begin(kOps), std::end(kOps), name) != std::end(kOps);
  if (op) {
    words->insert(words->begin(), "next");
  } else if (words->size() == 1 && LooksLikeValue(name)) {
    words->insert(words->begin(), {"next", "="});
  }
}

bool ParseBatchHex(const std::string& text, uint64_t max, uint64_t* out) {
  return ParseHexDigits(StripHexPrefix(text), 16, max, out);
}

bool ParseBatchCount(const std::string& text, uint64_t max, uint64_t* out) {
  return ParseDecimalText(text, max, out);
}

// The run.

Batch::Batch(Link& link, Clock& clock, std::function<void(uint64_t ms)> sleep, Session* session)
    : own_session_(session == nullptr ? std::make_unique<Session>() : nullptr),
      session_(session != nullptr ? *session : *own_session_),
      link_(link),
      clock_(clock),
      sleep_(std::move(sleep)),
      debug_memory_(link, [this] { return wrong_answer_; }),
      observing_(link, this) {
  if (own_session_ == nullptr) return;  // the session's owner drives its debugger
  driven_ = &session_.StartDebugger(debug_memory_, clock);
  // Between looks at a stop or a flush, the game runs (each look halts it).
  driven_->SetPause([this] {
    sleep_(20);
    WriteDueLocks();
  });
}

Debugger& Batch::debugger() {
  if (!session_.has_debugger()) throw BatchError{kBatchBadInput, kNoDebuggerReason};
  return session_.debugger();
}

Batch::~Batch() = default;

// A wrong answer is only recorded here, so the command runs on; CheckLink turns it into an error
// once the command has returned.
void Batch::Mismatch(uchar expected, uchar received) {
  if (wrong_answer_) return;  // the first one is the one to tell
  wrong_answer_ = true;
  expected_ = expected;
  received_ = received;
}

void Batch::Busy(uint64_t polls) {
  const uint64_t now = clock_.NowMicros();
  // The first poll of a wait starts its clock, so the limit applies to each wait and not to the
  // whole command. The clock is in microseconds: a limit of 2 ms is passed once more than 2000
  // have gone by.
  if (polls == 1) {
    wait_start_us_ = now;
  } else if (polls > kPollCount && Interrupted()) {
    // Only a console that stopped answering is left in the middle of a command.
    throw BatchError{kBatchInterrupted, "interrupted while the console did not answer"};
  } else if (now - wait_start_us_ > wait_limit_ms * 1000) {
    throw BatchError{kBatchLinkError,
                     "the console did not answer for " + std::to_string(wait_limit_ms) +
                         " ms (is it on and linked? `timeout MS` sets the limit)"};
  }
}

void Batch::CheckLink() {
  if (!wrong_answer_) return;
  // Cleared before the throw, so that in the shell one wrong answer does not fail the next command
  // as well.
  wrong_answer_ = false;
  char text[96];
  std::snprintf(text, sizeof text, "the console answered $%02x where $%02x was expected",
                received_, expected_);
  throw BatchError{kBatchLinkError, text};
}

void Batch::RunOn() {
  if (link_.resume() != 0) ResumePSX(link_);
}

bool Batch::Interrupted() const { return shell_ && InterruptCatcher::Pending(); }

void Batch::CheckInterrupted() const {
  if (Interrupted()) throw BatchError{kBatchInterrupted, "interrupted"};
}

std::function<bool(uint64_t, uint64_t)> Batch::Progress() const {
  if (!shell_) return {};
  if (!progress_) return [](uint64_t, uint64_t) { return !InterruptCatcher::Pending(); };
  progress_->Start(running_);
  ProgressLine* line = progress_.get();
  return [line](uint64_t done, uint64_t total) {
    line->Update(done, total);
    return !InterruptCatcher::Pending();
  };
}

void Batch::SetProgressTerminal(std::ostream* terminal) {
  if (terminal == nullptr) {
    progress_.reset();
    return;
  }
  progress_ = std::make_unique<ProgressLine>(*terminal, clock_);
}

void Batch::CheckAddress(uint32_t adr, uint64_t len, MemoryAccess access) const {
  std::string reason;
  if (any_address || CheckMapped(adr, len, access, &reason)) return;
  throw BatchError{kBatchBadInput, reason + " (--any-address allows it)"};
}

uint64_t Batch::LengthArg(const std::string& text, const char* what, uint64_t max) {
  uint64_t v = 0;
  if (!ParseCountText(text, max, &v)) {
    throw BatchError{kBatchBadInput, std::string(what) + " " + Quoted(text) + " is not a number from 0 to " +
                                         std::to_string(max) + " (decimal, or hex after 0x or $)"};
  }
  return v;
}

uint32_t Batch::AddressArg(const std::string& text, const char* what) const {
  uint32_t adr = 0;
  std::string error;
  if (!ResolveOneAddress(text, session_.hunt(), what, &adr, &error)) throw BatchError{kBatchBadInput, error};
  return adr;
}

std::vector<uint32_t> Batch::AddressesArg(const std::string& text, uint64_t max_all) const {
  AddressTargets found;
  std::string error;
  if (!ResolveAddressWord(text, session_.hunt(), max_all, &found, &error))
    throw BatchError{kBatchBadInput, error};
  return std::move(found.addresses);
}

BatchTargets Batch::TargetArgs(const BatchArgs& args, size_t at, uint64_t max_all,
                               MemoryAccess access, const char* usage) const {
  if (at >= args.size()) throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
  AddressTargets found;
  std::string error;
  if (!ResolveAddressWord(args[at], session_.hunt(), max_all, &found, &error)) {
    throw BatchError{kBatchBadInput, error};
  }
  BatchTargets t;
  t.addresses = std::move(found.addresses);
  t.ranks = std::move(found.ranks);
  t.next = at + 1;
  if (t.next < args.size() && ParseType(args[t.next], &t.type)) {
    ++t.next;
  } else if (!t.ranks.empty()) {
    t.type = session_.hunt().type();
  } else {
    if (t.next >= args.size()) throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
    throw BatchError{kBatchBadInput,
                     "the type " + Quoted(args[t.next]) + " is not u8, s8, u16, s16, u32 or s32"};
  }
  for (uint32_t adr : t.addresses) CheckAddress(adr, static_cast<uint64_t>(TypeSize(t.type)), access);
  return t;
}

void Batch::CheckArgs(const BatchArgs& args, size_t min, size_t max, const char* usage) {
  if (args.size() < min || args.size() > max) {
    throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
  }
}

uint32_t Batch::HexArg(const std::string& text, const char* what, uint64_t max) {
  uint64_t v = 0;
  if (!ParseBatchHex(text, max, &v)) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%llx", static_cast<unsigned long long>(max));
    throw BatchError{kBatchBadInput, std::string(what) + " " + Quoted(text) +
                                         " is not a hex number from 0 to " + limit};
  }
  // The cast keeps the low 32 bits, so max must not exceed ffffffff.
  return static_cast<uint32_t>(v);
}

uint64_t Batch::CountArg(const std::string& text, const char* what, uint64_t max) {
  uint64_t v = 0;
  if (!ParseBatchCount(text, max, &v)) {
    throw BatchError{kBatchBadInput, std::string(what) + " " + Quoted(text) +
                                         " is not a decimal number from 0 to " +
                                         std::to_string(max)};
  }
  return v;
}

const BatchCommand* FindBatchCommand(const std::string& line) {
  std::vector<std::string> words;
  if (!SplitBatchLine(line, &words) || words.empty()) return nullptr;
  for (const BatchCommand& c : BatchCommands()) {
    if (words[0] == c.name) return &c;
  }
  return nullptr;
}

void Batch::Execute(const std::string& line) {
  std::vector<std::string> words;
  if (!SplitBatchLine(line, &words)) throw BatchError{kBatchBadInput, "a quote is left open"};
  if (words.empty()) return;
  ScannerShortForm(&words);
  const std::string name = words[0];
  words.erase(words.begin());
  for (const BatchCommand& c : BatchCommands()) {
    if (name != c.name) continue;
    running_ = name;
    try {
      c.run(*this, words);
    } catch (BatchError& e) {
      // The usage a handler names is the table's, so that `help` and the
      // message say the same.
      if (e.message.rfind("usage: ", 0) == 0) e.message = "usage: " + UsageText(c);
      throw;
    }
    CheckLink();
    WriteDueLocks();
    // A stop hears from the PC with every command.
    if (driven_ != nullptr && driven_->installed()) {
      std::string error;
      if (!driven_->Poll(&error)) CheckLink();
    }
    return;
  }
  throw BatchError{kBatchBadInput, "unknown command " + Quoted(name) + " (`help` lists the commands)"};
}

int Batch::Run(std::istream& in, std::ostream& out, std::ostream& err) {
  const int status = RunLines(in, out, err);
  // Whatever ended the run, nothing of the debugger stays in console RAM.
  FinishDebugging(err);
  err.flush();
  return status;
}

int Batch::RunLines(std::istream& in, std::ostream& out, std::ostream& err) {
  out_ = &out;
  std::string line;
  int line_no = 0;
  auto fail = [&err, &line_no](int status, const std::string& message) {
    err << "memkite: line " << line_no << ": " << message << "\n";
    err.flush();
    return status;
  };
  // One byte more than a line may hold tells a line too long from a full one.
  std::vector<char> buf(kMaxBatchLine + 2);
  for (;;) {
    errno = 0;
    in.getline(buf.data(), static_cast<std::streamsize>(buf.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) break;
    if (in.fail()) {
      if (got == 0 && in.eof()) break;  // the end
      // The line did not fit: stop here, without reading the rest of it.
      ++line_no;
      return fail(kBatchBadInput, "the line is longer than " + std::to_string(kMaxBatchLine) +
                                      " bytes, the most a command line may hold");
    }
    size_t len = got;
    if (len > 0 && !in.eof()) --len;  // the line break, counted but not stored
    if (len > kMaxBatchLine) {
      ++line_no;
      return fail(kBatchBadInput, "the line is longer than " + std::to_string(kMaxBatchLine) +
                                      " bytes, the most a command line may hold");
    }
    line.assign(buf.data(), len);
    ++line_no;
    try {
      Execute(line);
      out.flush();
    } catch (const BatchError& e) {
      out.flush();
      return fail(e.status, e.message);
    }
    // A full disk or a closed pipe: the results are lost, so the run stops.
    if (!out) return fail(kBatchOutputError, "cannot write the results to standard output");
    if (quit) break;
  }
  // A read that failed (a directory, a bad disk) is not the end of the commands.
  if (in.bad()) {
    const int read_errno = errno;
    ++line_no;
    std::string message = "cannot read the commands";
    if (read_errno != 0) message += std::string(": ") + std::strerror(read_errno);
    return fail(kBatchBadInput, message);
  }
  return kBatchOk;
}

int Batch::RunShell(LineEditor& editor, const std::string& prompt, std::ostream& out,
                    std::ostream& err) {
  shell_ = true;
  // Results pass through the progress line's buffer, which takes the line
  // away before they are written.
  std::unique_ptr<ClearingBuffer> clearing;
  std::unique_ptr<std::ostream> shown;
  out_ = &out;
  if (progress_) {
    progress_->FlushFirst(&out);
    clearing = std::make_unique<ClearingBuffer>(out, *progress_);
    shown = std::make_unique<std::ostream>(clearing.get());
    out_ = shown.get();
  }
  auto clear = [this] {
    if (progress_) progress_->Clear();
  };
  // The results' stream outlives the run; the buffer in front of it does not.
  struct PointBack {
    std::ostream*& out;
    std::ostream& to;
    ~PointBack() { out = &to; }
  } point_back{out_, out};
  // A stop held while the user sits at the prompt hears from the PC as it
  // would with every command, and nothing else happens there. A link that
  // fails meanwhile is told by the next command. Without a held stop the
  // prompt waits for a key alone.
  const auto stop_held = [this] {
    return session_.has_debugger() && session_.debugger().installed() && session_.debugger().stopped();
  };
  const auto beat = [this, stop_held] {
    if (!stop_held()) return;
    std::string error;
    try {
      (void)session_.debugger().Poll(&error);
    } catch (const BatchError&) {
      // A console that stopped answering (or Ctrl-C while it did not): the
      // line editor's wait goes on, and the next command meets the link.
    }
  };
  struct NoIdle {
    LineEditor& editor;
    ~NoIdle() { editor.SetIdle(0, {}); }
  } no_idle{editor};
  std::string line;
  while (!quit) {
    if (stop_held()) {
      editor.SetIdle(kShellIdleMs, beat);
    } else {
      editor.SetIdle(0, {});
    }
    const LineEditor::Read got = editor.ReadLine(prompt, &line);
    if (got == LineEditor::Read::kEnd) break;
    if (got == LineEditor::Read::kInterrupted) continue;
    try {
      Execute(line);
      out_->flush();
      clear();
    } catch (const BatchError& e) {
      // A wrong answer seen before the error is part of it: not told again.
      wrong_answer_ = false;
      out_->flush();
      clear();
      err << "memkite: " << e.message << "\n";
      err.flush();
    }
    (void)InterruptCatcher::Take();  // one that came after the command's end stops nothing later
    out.flush();
    if (!out) {
      err << "memkite: cannot write the results to standard output\n";
      std::string note, error;
      (void)FinishDebugging(&note, &error);
      return kBatchOutputError;
    }
  }
  FinishDebugging(err);
  return kBatchOk;
}

std::string UsageText(const BatchCommand& c) {
  std::string text = c.usage;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, " | ");
  }
  return text;
}

bool Batch::FinishDebugging(std::string* note, std::string* error) {
  if (driven_ == nullptr || !driven_->installed()) return true;
  try {
    if (!driven_->Finish(clock_.NowMicros() + 10'000'000, note, error)) {
      *error += "\n";
      return false;
    }
  } catch (const BatchError& e) {
    *error = e.message + "\n";
    return false;
  }
  return true;
}

void Batch::FinishDebugging(std::ostream& err) {
  std::string note, error;
  const std::string& say = FinishDebugging(&note, &error) ? note : error;
  if (!say.empty()) err << "memkite: " << say;
}

// The command table: each group's rows, in the order `help` lists them.
std::span<const BatchCommand> BatchCommands() {
  static const std::vector<BatchCommand> all = [] {
    std::vector<BatchCommand> rows;
    for (auto group : {ConsoleCommands(), HuntCommands(), WatchCommands(), CheatCommands(),
                       CodeCommands(), DebugCommands()}) {
      rows.insert(rows.end(), group.begin(), group.end());
    }
    return rows;
  }();
  return all;
}
bool TakeOption(BatchArgs* args, const char* name, std::string* value, std::string* second) {
  const size_t values = second != nullptr ? 2 : 1;
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != name) continue;
    if (i + values >= args->size()) {
      throw BatchError{kBatchBadInput,
                       std::string(name) + (values == 1 ? " needs a value" : " needs two values")};
    }
    *value = (*args)[i + 1];
    if (second != nullptr) *second = (*args)[i + 2];
    const auto first = args->begin() + static_cast<std::ptrdiff_t>(i);
    args->erase(first, first + static_cast<std::ptrdiff_t>(values) + 1);
    return true;
  }
  return false;
}

bool TakeSwitch(BatchArgs* args, const char* name) {
  const auto it = std::find(args->begin(), args->end(), name);
  if (it == args->end()) return false;
  args->erase(it);
  return true;
}

ReadSource TakeSource(Batch& b, BatchArgs* args) {
  std::string path, at;
  const bool has_at = TakeOption(args, "--at", &at);
  ReadSource s;
  if (!TakeOption(args, "--file", &path)) {
    if (has_at) throw BatchError{kBatchBadInput, "--at goes with --file"};
    s.source = std::make_unique<LinkSource>(b.link());
    return s;
  }
  auto image = std::make_unique<ImageSource>();
  std::string error;
  const uint32_t base = has_at ? b.AddressArg(at, "the dump's address") : 0x80000000;
  if (!LoadImage(path, base, image.get(), &error)) throw BatchError{kBatchBadInput, error};
  s.source = std::move(image);
  s.file = true;
  return s;
}

}  // namespace memkite
