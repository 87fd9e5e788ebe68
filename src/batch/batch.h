// SPDX-License-Identifier: MIT
// The command mode (memkite --batch [FILE]): commands from a file or standard
// input, one per line, run in order against the link; results on standard
// output, one line each; no terminal.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "debug/console_memory.h"
#include "debug/debugger.h"
#include "link/link.h"
#include "link/memory_map.h"
#include "platform/clock.h"
#include "session/session.h"
#include "hunt/candidate_ref.h"
#include "cheats/code_engine.h"
#include "code/patch_list.h"
#include "code/symbols.h"
#include "hunt/hunt.h"
#include "memory/pointer_chain.h"
#include "hunt/triage.h"
#include "watch/watch_io.h"
#include "watch/watch_list.h"

namespace memkite {

// Exit statuses of a run.
inline constexpr int kBatchOk = 0;
inline constexpr int kBatchLinkError = 1;  // the console did not answer, or answered wrong
inline constexpr int kBatchBadInput = 2;   // a bad command, argument or file
inline constexpr int kBatchOutputError = 1;  // standard output did not take the results
// Ctrl-C in the shell stopped the command: its message is said, and the
// prompt comes back.
inline constexpr int kBatchInterrupted = 130;

// The most bytes of one command line (its line break not counted): a longer
// line ends the run with kBatchBadInput before any of it is run.
inline constexpr size_t kMaxBatchLine = 65536;

// The longest a single wait for the card may last before the run ends with
// kBatchLinkError (the `timeout` command changes it).
inline constexpr uint64_t kDefaultWaitLimitMs = 5000;

// Thrown by a command to end the run: `status` and a message for standard
// error (the runner adds "memkite: line N: ").
struct BatchError {
  int status;
  std::string message;
};

class Batch;
class LineEditor;
class ProgressLine;

// What a command's address word and the type after it name (TargetArgs).
struct BatchTargets {
  std::vector<uint32_t> addresses;  // one, or the candidates in rank order
  std::vector<uint64_t> ranks;      // the candidates' ranks; empty for an address
  WatchType type = WatchType::kU8;
  size_t next = 0;                  // the argument after the address and the type
};
using BatchArgs = std::vector<std::string>;

// Whether a debugger's `monitor` takes a command beside the GDB server's own
// words: the locks and the cheats, which go on while the debugger works. A
// command that names files is the server's user's, never a client's: the
// monitor refuses it.
enum class MonitorUse { kNo, kYes, kNamesFile };

// One row of the command table: the name, the usage lines (one for each form;
// `help`, the usage errors, the manual page and docs/commands.md say them as
// they stand here), the handler, which gets the arguments after the name,
// and what a debugger's monitor makes of it.
struct BatchCommand {
  const char* name;
  const char* usage;
  void (*run)(Batch& batch, const BatchArgs& args);
  MonitorUse monitor = MonitorUse::kNo;
};

// A command's usage on one line, as its usage errors say it: the table's
// usage lines joined by " | ".
std::string UsageText(const BatchCommand& c);

// The command table: every group's rows, in the order `help` lists them.
std::span<const BatchCommand> BatchCommands();
// The row of the command a line starts with; null for a blank line, an open
// quote or no such command.
const BatchCommand* FindBatchCommand(const std::string& line);
// The groups, one file each: the console and its memory (console_commands.cc),
// the value hunt (hunt_commands.cc), the watch list, locks, codes and dumps
// (watch_commands.cc).
std::span<const BatchCommand> ConsoleCommands();
std::span<const BatchCommand> HuntCommands();
std::span<const BatchCommand> WatchCommands();
std::span<const BatchCommand> CheatCommands();  // cheat_commands.cc
std::span<const BatchCommand> CodeCommands();   // code_commands.cc
std::span<const BatchCommand> DebugCommands();  // debug_commands.cc
// delete ADDR|all: the breakpoint at ADDR, or every one (debug_commands.cc;
// `delete @N` is the hunt's).
void DeleteBreakpoints(Batch& batch, const std::string& which);

// Splits one line into words: blanks separate them, double quotes keep blanks
// inside a word (\" and \\ stand for " and \ there), and '#' outside quotes
// starts a comment that runs to the end of the line.
// On success returns true with the words in *words (none for a blank or
// comment line). On failure (a quote left open) returns false.
bool SplitBatchLine(const std::string& line, std::vector<std::string>* words);

// The value scanners' words for the operations of `next` and `until`, put
// in place at (*args)[at]: "+" and "inc" for increased ("+ N": increased-by
// N), "-" and "dec" for decreased. Other words are left as they are.
void ScannerOpWords(BatchArgs* args, size_t at);

// A line in a value scanner's short form, as the long form it stands for: a
// bare value "300" as "next = 300", a line that starts with an operation
// ("= 300", "!= 0", "< 5", "> 5", "+", "- 2", "inc", "dec") as "next" with
// it. A value is a word that starts with a digit (or a sign or a point and a
// digit). Other lines are left as they are.
void ScannerShortForm(std::vector<std::string>* words);

// Numbers as the commands take them. Addresses, lengths and byte data are hex,
// with or without "$" or "0x"; counts and times are decimal.
// On success each returns true with *out set; on failure false.
bool ParseBatchHex(const std::string& text, uint64_t max, uint64_t* out);
bool ParseBatchCount(const std::string& text, uint64_t max, uint64_t* out);

// A run of the command mode over a link. The run is the link's observer: a
// wait that lasts too long ends the run, and a wrong answer becomes the
// error of the command it came in.
class Batch : public LinkObserver {
  // The run's domain state: `session` when one is given, else the run's own.
  std::unique_ptr<Session> own_session_;
  Session& session_;

 public:
  // `clock` times the waits for the card; `sleep` waits the given
  // milliseconds (the sleep command; tests move a fake clock instead).
  // The commands act on `session` (null: a session of the run's own).
  Batch(Link& link, Clock& clock, std::function<void(uint64_t ms)> sleep, Session* session = nullptr);
  ~Batch() override;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Runs every line of `in` in order, the results to `out`, an error as one
  // line "memkite: line N: message" to `err`, where the run stops.
  // Returns kBatchOk, or the status of the error.
  int Run(std::istream& in, std::ostream& out, std::ostream& err);
  // The shell: lines from `editor` after `prompt`, until Ctrl-D or `quit`.
  // An error is said on `err` as "memkite: message" and the next line is
  // read; Ctrl-C stops the command under way (between its reads, or in a
  // wait for a console that does not answer) and leaves what was found as it
  // was. Returns kBatchOk, or kBatchOutputError when `out` failed.
  int RunShell(LineEditor& editor, const std::string& prompt, std::ostream& out,
               std::ostream& err);
  // The shell's progress line goes to `terminal` (a terminal; nullptr: none,
  // as when standard error is not one): long work shows it after a second.
  void SetProgressTerminal(std::ostream* terminal);
  // Runs one command line. Throws BatchError.
  void Execute(const std::string& line);

  // For the handlers.
  Link& link() { return link_; }
  Session& session() { return session_; }
  const Session& session() const { return session_; }
  std::ostream& out() { return *out_; }
  // Where Execute's results go when it runs outside Run (the GDB server's
  // monitor commands).
  void SetOutput(std::ostream& out) { out_ = &out; }
  // Waits `ms` milliseconds, writing the locks at their rate meanwhile.
  void Sleep(uint64_t ms);
  // Waits until the clock reads `until_us`, writing the locks meanwhile.
  // Returns false, sooner, when interrupted.
  bool WaitUntil(uint64_t until_us);
  Clock& clock() { return clock_; }
  // Throws BatchError{kBatchBadInput} naming the command's usage when
  // args.size() is not within [min, max].
  static void CheckArgs(const BatchArgs& args, size_t min, size_t max, const char* usage);
  // Parse or throw BatchError{kBatchBadInput} with a message naming `what`.
  static uint32_t HexArg(const std::string& text, const char* what, uint64_t max = 0xFFFFFFFF);
  static uint64_t CountArg(const std::string& text, const char* what, uint64_t max);
  // A length or a count: decimal unless written with "0x" or "$" (printed
  // lengths are written with "0x": LengthText).
  static uint64_t LengthArg(const std::string& text, const char* what, uint64_t max);
  // One address: hex, or a candidate word naming one (@N, @N..N); `what`
  // names the slot in the message ("the address", "the start").
  uint32_t AddressArg(const std::string& text, const char* what) const;
  // Every address `text` names: hex, @N, @N..M or @all (at most `max_all`).
  std::vector<uint32_t> AddressesArg(const std::string& text, uint64_t max_all) const;
  // args[at] is an address, @N or @all (at most `max_all` candidates), and
  // args[at + 1] its type, which candidates may leave out (the hunt's type).
  // Each address is checked for `access` of the type's size (CheckAddress).
  BatchTargets TargetArgs(const BatchArgs& args, size_t at, uint64_t max_all,
                          MemoryAccess access, const char* usage) const;
  // After console work: BatchError{kBatchLinkError} naming the received and
  // the expected byte when the console answered wrong since the last check.
  void CheckLink();
  // Lets the console run on after a command that halted it, unless frozen.
  void RunOn();
  // Whether Ctrl-C asked the shell to stop the command under way (never in
  // a script), and the same as BatchError{kBatchInterrupted}.
  bool Interrupted() const;
  void CheckInterrupted() const;
  // The progress callback of long work: stops it once interrupted.
  std::function<bool(uint64_t, uint64_t)> Progress() const;
  // Throws BatchError{kBatchBadInput} with the reason when [adr, adr + len)
  // is not all RAM, the scratchpad or (for reads) the ROM, unless
  // any_address is set.
  void CheckAddress(uint32_t adr, uint64_t len, MemoryAccess access) const;

  // --any-address: reads and writes go anywhere, the I/O registers too.
  bool any_address = false;
  // Set by `quit`: the run ends after the command.
  bool quit = false;
  // How long a wait for a console that does not answer lasts before it ends
  // the command (timeout MS). The run's domain state (the hunt, the watch
  // list and its locks, the cheats, the console's code, where files go) is
  // the session's: session().
  uint64_t wait_limit_ms = kDefaultWaitLimitMs;
  // Writes the locks and runs the cheats that are on when they are due (the
  // commands call it as they end).
  void WriteDueLocks();
  // Breakpoints and registers (break, delete, wait, regs, continue, step):
  // the session's debugger. A run with a session of its own starts it over
  // this run's link and drives it (every command is a word to a stop; the run
  // finishes it as it ends); a run on a given session acts on the one its
  // owner started, and throws BatchError{kBatchBadInput} when there is none.
  Debugger& debugger();
  // Ends the debugging as the run ends, when this run drives it: a stop goes
  // on, every breakpoint and the stub are taken out. Returns true with what
  // the user should know in *note ("" for nothing), or false with the reason
  // in *error; each a line with its newline. The second form says either on
  // `err` as "memkite: ...".
  bool FinishDebugging(std::string* note, std::string* error);
  void FinishDebugging(std::ostream& err);

 private:
  int RunLines(std::istream& in, std::ostream& out, std::ostream& err);
  void Busy(uint64_t polls) override;
  void Mismatch(uchar expected, uchar received) override;

  Link& link_;
  Clock& clock_;
  std::function<void(uint64_t ms)> sleep_;
  // The first wrong answer since the last check, (expected, received).
  bool wrong_answer_ = false;
  uchar expected_ = 0, received_ = 0;
  uint64_t wait_start_us_ = 0;
  bool shell_ = false;  // RunShell: Ctrl-C stops a command, errors do not end the run
  std::unique_ptr<ProgressLine> progress_;  // the shell's, on a terminal
  std::string running_;                     // the command under way, for the progress line
  std::ostream* out_ = nullptr;
  LinkConsoleMemory debug_memory_;
  Debugger* driven_ = nullptr;  // the session's debugger when this run started it
  // The run is the link's observer while it lives; whatever was before is
  // put back after.
  ObserverScope observing_;
};

}  // namespace memkite
