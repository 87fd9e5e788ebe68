// SPDX-License-Identifier: MIT
#include "app/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/batch_watch.h"
#include "app/options.h"

#include "tools/number_text.h"
#include "tools/pattern_search.h"
#include "tools/range_reader.h"

namespace memkite {

// Words and numbers.

bool SplitBatchLine(const std::string& line, std::vector<std::string>* words) {
  // One pass with two flags: `quoted` is the state inside quotes, `in_word` says a word has begun
  // even if it has no characters yet. Quoted and bare text that touch form one word, so `write
  // 80010000 "a b"c # x` gives `write`, `80010000` and `a bc`.
  words->clear();
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a backslash escapes just a quote or another backslash; before anything else
      // it is kept as it is, so "C:\dir" needs no doubling. Outside quotes it is an ordinary
      // character.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      // Setting `in_word` here lets `""` come out as an empty word instead of vanishing.
      quoted = in_word = true;
    } else if (c == '#') {
      // A # ends the line even in the middle of a word: `a#b` gives `a`, pushed after the loop.
      // Only quotes protect it.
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
  // On failure `words` still holds the words finished before the open quote, so callers must look
  // at the result first.
  if (quoted) return false;
  if (in_word) words->push_back(word);
  return true;
}

bool ParseBatchHex(const std::string& text, uint64_t max, uint64_t* out) {
  return ParseHexDigits(StripHexPrefix(text), 16, max, out);
}

bool ParseBatchCount(const std::string& text, uint64_t max, uint64_t* out) {
  // 19 digits at most keeps the sum below from overflowing: 9999999999999999999 still fits in 64
  // bits, while 20 digits might not. Leading zeros count toward the 19. `*out` is left alone on
  // every failure.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// The run.

Batch::Batch(Link& link, Clock& clock, std::function<void(uint64_t ms)> sleep)
    : link_(link), clock_(clock), sleep_(std::move(sleep)) {
  // The link now holds pointers into this object, so the batch must stay at one address and be
  // destroyed before the link.
  link_.screen().SetStdoutSink(&messages_);
  link_.SetWaitWatch(this);
  // Start from the present count, so that mismatches from before this object are not blamed on the
  // first command.
  checked_mismatches_ = link_.mismatches;
}

Batch::~Batch() {
  // Detach both pointers while the link still exists; otherwise it would go on calling a destroyed
  // object.
  link_.SetWaitWatch(nullptr);
  link_.screen().SetStdoutSink(nullptr);
}

// Keeps just the latest text, which CheckLink reads for the details of a mismatch. Empty writes
// are skipped so they don't wipe it.
void Batch::Messages::Write(const char* text, size_t len) {
  if (len == 0) return;
  last.assign(text, len);
}

// Called by the link while it waits. Poll 1 restarts the clock, so the limit holds for each wait
// and not for a whole command: with `wait_limit_ms` at 2000, a wait fails once more than 2000000
// microseconds have passed since its first poll.
void Batch::Busy(uint64_t polls) {
  const uint64_t now = clock_.NowMicros();
  if (polls == 1) {
    wait_start_us_ = now;
  } else if (now - wait_start_us_ > wait_limit_ms * 1000) {
    // Throwing is the way out of the link's wait loop; the error unwinds through the command to
    // Run, which ends the run.
    throw BatchError{kBatchLinkError,
                     "the console did not answer for " + std::to_string(wait_limit_ms) +
                         " ms (is it on and linked? `timeout MS` sets the limit)"};
  }
}

// The link reports a wrong answer by raising a counter, not by throwing, so this compares it with
// the last count seen and turns a change into an error. The new count is stored before the throw,
// so one mismatch is reported once.
void Batch::CheckLink() {
  if (link_.mismatches == checked_mismatches_) return;
  checked_mismatches_ = link_.mismatches;
  unsigned expected = 0, got = 0;
  // This format has to match the message the link prints. If the last message is anything else,
  // fewer than two numbers are read and the general error below is used.
  if (std::sscanf(messages_.last.c_str(), "*** Error! ($%x) - ($%x)", &expected, &got) == 2) {
    char text[96];
    std::snprintf(text, sizeof text, "the console answered $%02x where $%02x was expected", got,
                  expected);
    throw BatchError{kBatchLinkError, text};
  }
  throw BatchError{kBatchLinkError, "the console answered wrong"};
}

// Commands that halt the console call this afterward; in a frozen run `resume` is 0 and the
// console stays halted.
void Batch::RunOn() {
  if (link_.resume != 0) ResumePSX(link_);
}

// `args` excludes the command name, so `read ADDR LEN` counts as 2.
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
    throw BatchError{kBatchBadInput, std::string(what) + " '" + text +
                                         "' is not a hex number from 0 to " + limit};
  }
  // The cast keeps 32 bits, so `max` must not be above ffffffff.
  return static_cast<uint32_t>(v);
}

uint64_t Batch::CountArg(const std::string& text, const char* what, uint64_t max) {
  uint64_t v = 0;
  if (!ParseBatchCount(text, max, &v)) {
    throw BatchError{kBatchBadInput, std::string(what) + " '" + text +
                                         "' is not a decimal number from 0 to " +
                                         std::to_string(max)};
  }
  return v;
}

void Batch::RunLine(const std::string& line) {
  std::vector<std::string> words;
  if (!SplitBatchLine(line, &words)) throw BatchError{kBatchBadInput, "a quote is left open"};
  // Blank lines and lines with just a comment end here, before any link check or lock write.
  if (words.empty()) return;
  const std::string name = words[0];
  words.erase(words.begin());
  for (const BatchCommand& c : BatchCommands()) {
    if (name != c.name) continue;
    // CheckLink runs after every command, so a handler needs its own call only where it must stop
    // earlier, for example before printing. Locks are written last, and not at all if the command
    // or the check threw.
    c.run(*this, words);
    CheckLink();
    WriteDueLocks();
    return;
  }
  throw BatchError{kBatchBadInput, "unknown command '" + name + "' (`help` lists the commands)"};
}

int Batch::Run(std::istream& in, std::ostream& out, std::ostream& err) {
  // Handlers print through `out()`, so this must be set before the first line runs.
  out_ = &out;
  std::string line;
  int line_no = 0;
  auto fail = [&err, &line_no](int status, const std::string& message) {
    err << "memkite: line " << line_no << ": " << message << "\n";
    err.flush();
    return status;
  };
  for (;;) {
    // Cleared before each read, so that a value left by an earlier command is not reported as the
    // reason for a failed read.
    errno = 0;
    if (!std::getline(in, line)) break;
    ++line_no;
    try {
      RunLine(line);
      // Flushing after each command lets a reader on a pipe see results before the next command,
      // and makes a failed write show up in the test of `out` below.
      out.flush();
    } catch (const BatchError& e) {
      // Partial results go out before the error message, so the two appear in order.
      out.flush();
      return fail(e.status, e.message);
    }
    // A full disk or a closed pipe: the results are lost, so the run stops.
    if (!out) return fail(kBatchOutputError, "cannot write the results to standard output");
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

// The commands.

namespace {

void CmdHelp(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "help");
  for (const BatchCommand& c : BatchCommands()) b.out() << c.usage << "\n";
}

void CmdStatus(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "status");
  const auto status = static_cast<uint32_t>(GetStatus(b.link()));
  // Checked before printing, so a status from a wrong answer is never shown as a result.
  b.CheckLink();
  b.RunOn();
  b.out() << "status ";
  b.out() << Hex8(status);
  b.out() << "\n";
}

// The status command halts the console; no resume follows while frozen.
void CmdFreeze(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "freeze");
  // Already frozen: the console is halted, so nothing is sent.
  if (b.link().resume == 0) return;
  (void)GetStatus(b.link());
  // Cleared only once GetStatus has returned; from here on RunOn does nothing until `resume` or a
  // new flag value.
  b.link().resume = 0;
}

void CmdResume(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "resume");
  // Setting the flag lets later commands run the console on again. The resume itself is sent
  // whatever the flag was, unlike in RunOn.
  b.link().resume = 1;
  ResumePSX(b.link());
}

// A reset starts the console running; a frozen run halts it again.
void CmdReset(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "reset");
  ResetPSX(b.link());
  if (b.link().resume == 0) (void)GetStatus(b.link());
}

void CmdSleep(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "sleep MS");
  b.Sleep(Batch::CountArg(args[0], "the time", 24ull * 3600 * 1000));
}

void CmdTimeout(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "timeout MS");
  const uint64_t ms = Batch::CountArg(args[0], "the time", 24ull * 3600 * 1000);
  // CountArg accepts 0, but with a limit of 0 Busy would throw as soon as the clock moved between
  // two polls.
  if (ms == 0) throw BatchError{kBatchBadInput, "the time must be at least 1 ms"};
  b.wait_limit_ms = ms;
}

// hexdump -C lines: the address, 16 bytes in two groups of 8, the printable
// characters between bars. A short last line keeps the bars' column.
class HexdumpLines {
 public:
  HexdumpLines(std::ostream& out, uint32_t adr) : out_(out), adr_(adr) {}
  // Bytes collect across calls, so pages need not be multiples of 16 long. A full line prints
  // itself; the caller must call Flush once for the rest.
  void Add(const uchar* bytes, int n) {
    for (int i = 0; i < n; ++i) {
      line_[fill_++] = bytes[i];
      if (fill_ == 16) Flush();
    }
  }
  void Flush() {
    // A length that divides by 16 leaves nothing over, and then no extra line is printed.
    if (fill_ == 0) return;
    // A full line takes 79 characters: 10 for the address, 48 for the bytes, 2 spaces, 2 bars, 16
    // characters and the newline. It is written by length, so it needs no terminator.
    char text[96];
    int at = std::snprintf(text, sizeof text, "%08x  ", adr_);
    for (int i = 0; i < 16; ++i) {
      if (i < fill_) {
        at += std::snprintf(text + at, sizeof text - at, "%02x ", line_[i]);
      } else {
        at += std::snprintf(text + at, sizeof text - at, "   ");
      }
      if (i == 7) text[at++] = ' ';
    }
    text[at++] = ' ';
    text[at++] = '|';
    for (int i = 0; i < fill_; ++i) {
      text[at++] = (line_[i] >= 0x20 && line_[i] < 0x7F) ? static_cast<char>(line_[i]) : '.';
    }
    text[at++] = '|';
    text[at++] = '\n';
    out_.write(text, at);
    // Moves on by 16 even after a short line, so Flush belongs only at the end: called after 5
    // bytes, it would make the next address 11 too high.
    adr_ += 16;
    fill_ = 0;
  }

 private:
  std::ostream& out_;
  uint32_t adr_;
  uchar line_[16] = {};
  int fill_ = 0;
};

void CmdRead(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "read ADDR LEN");
  const uint32_t adr = Batch::HexArg(args[0], "the address");
  const uint32_t len = Batch::HexArg(args[1], "the length");
  HexdumpLines lines(b.out(), adr);
  RangeReadHooks hooks;
  // The page address is ignored; the printed addresses rely on pages arriving in order from `adr`
  // without gaps.
  hooks.page = [&lines](uint32_t, const uchar* bytes, int n) { lines.Add(bytes, n); };
  const ReadOutcome r = ReadRange(b.link(), adr, len, hooks);
  // Before CheckLink, so that bytes received are still printed when the read stopped early.
  lines.Flush();
  if (r != ReadOutcome::kFinished) b.CheckLink();
}

void CmdWrite(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, SIZE_MAX, "write ADDR BYTES");
  const uint32_t adr = Batch::HexArg(args[0], "the address");
  std::vector<uchar> bytes;
  for (size_t i = 1; i < args.size(); ++i) {
    // Each word may hold several bytes, sent in the order written: `0x2410 ff` gives 24, 10, ff.
    // All words are parsed before anything is sent, so a bad digit leaves memory untouched.
    std::string digits = args[i];
    if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() % 2 != 0) {
      throw BatchError{kBatchBadInput, "the bytes '" + args[i] + "' are not pairs of hex digits"};
    }
    for (size_t k = 0; k < digits.size(); k += 2) {
      const int hi = HexDigitValue(digits[k]), lo = HexDigitValue(digits[k + 1]);
      if (hi < 0 || lo < 0) {
        throw BatchError{kBatchBadInput, "the bytes '" + args[i] + "' are not pairs of hex digits"};
      }
      bytes.push_back(static_cast<uchar>(hi * 16 + lo));
    }
  }
  // The length is passed as an int16_t, whose largest value is 7fff; one more byte would turn it
  // negative.
  if (bytes.size() > 0x7FFF) {
    throw BatchError{kBatchBadInput, "one write takes at most 7fff bytes"};
  }
  SendRamArea(b.link(), static_cast<int32_t>(adr), static_cast<int16_t>(bytes.size()), bytes.data());
}

void CmdSearch(Batch& b, const BatchArgs& args) {
  // CheckArgs takes a range and would let 2 arguments through, but a start without an end is not
  // accepted.
  if (args.size() != 1 && args.size() != 3) {
    throw BatchError{kBatchBadInput, "usage: search PATTERN [START END]"};
  }
  BytePattern pattern;
  std::string error;
  if (!ParseBytePattern(args[0], &pattern, &error)) throw BatchError{kBatchBadInput, error};
  // Without a range the search covers 2 MiB, the console's main RAM.
  uint32_t start = 0x80000000, end = 0x80200000;
  if (args.size() == 3) {
    start = Batch::HexArg(args[1], "the start");
    end = Batch::HexArg(args[2], "the end");
  }
  std::ostream& out = b.out();
  // Matches are printed as they are found, so those before a broken read stay in the output.
  const ReadOutcome r = FindPattern(b.link(), pattern, static_cast<int32_t>(start),
                                    static_cast<int32_t>(end), [&out](uint32_t adr) {
                                      out << "match ";
                                      out << Hex8(adr);
                                      out << "\n";
                                    });
  if (r != ReadOutcome::kFinished) b.CheckLink();
}

// The hunt.

HuntFilter FilterArgs(HuntType type, const BatchArgs& args, size_t from,
                      bool first, const char* usage) {
  // `from` is the index of the operation in `args`, and `first` picks which set of operations is
  // allowed. A first scan may leave the operation out and gets the default filter; a next scan may
  // not.
  HuntFilter f;
  if (from >= args.size()) {
    if (first) return f;  // unknown
    throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
  }
  if (!ParseHuntOp(args[from], &f.op) || (first ? !HuntOpFirst(f.op) : !HuntOpNext(f.op))) {
    throw BatchError{kBatchBadInput,
                     "'" + args[from] + "' is not an operation of a " + (first ? "first" : "next") +
                         " scan: " +
                         (first ? "unknown, =, !=, <, >, between"
                                : "=, !=, <, >, between, changed, unchanged, increased, decreased, "
                                  "increased-by, decreased-by")};
  }
  const size_t values = static_cast<size_t>(HuntOpValues(f.op));
  // The subtraction can't wrap, since `from` was shown to be below the size. For `first u8 between
  // 1 5` it is 4 - 1 - 1 = 2.
  if (args.size() - from - 1 != values) {
    throw BatchError{kBatchBadInput, std::string(HuntOpName(f.op)) + " takes " +
                                         std::to_string(values) +
                                         (values == 1 ? " value" : " values")};
  }
  // For these two the value is an amount of change, not a value held in memory, and the parser is
  // told so.
  const bool difference = f.op == HuntOp::kIncreasedBy || f.op == HuntOp::kDecreasedBy;
  std::string error;
  for (size_t i = 0; i < values; ++i) {
    int64_t* v = i == 0 ? &f.a : &f.b;
    if (!ParseHuntValue(args[from + 1 + i], type, difference, v, &error)) {
      throw BatchError{kBatchBadInput, error};
    }
  }
  return f;
}

void PrintCount(Batch& b) { b.out() << b.hunt.count() << " candidates\n"; }

void Scanned(Batch& b, ReadOutcome r) {
  if (r != ReadOutcome::kFinished) {
    // A mismatch gives the more exact error, so it is tried first. Either way an unfinished scan
    // throws and prints no count.
    b.CheckLink();
    throw BatchError{kBatchLinkError, "the scan did not finish"};
  }
  PrintCount(b);
}

void CmdFirst(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "first TYPE [OP VALUE...]";
  Batch::CheckArgs(args, 1, 4, kUsage);
  HuntType type;
  if (!ParseHuntType(args[0], &type)) {
    throw BatchError{kBatchBadInput, "'" + args[0] + "' is not a type: u8, s8, u16, s16, u32, s32"};
  }
  const HuntFilter f = FilterArgs(type, args, 1, true, kUsage);
  Scanned(b, b.hunt.First(b.link(), type, f));
}

void CmdNext(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "next OP [VALUE...]";
  Batch::CheckArgs(args, 1, 3, kUsage);
  // Must come before FilterArgs, which parses the values by the type of the running hunt.
  if (!b.hunt.active()) throw BatchError{kBatchBadInput, "no hunt under way: `first` starts one"};
  const HuntFilter f = FilterArgs(b.hunt.type(), args, 0, false, kUsage);
  Scanned(b, b.hunt.Next(b.link(), f));
}

void CmdUndo(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "undo");
  if (!b.hunt.Undo()) throw BatchError{kBatchBadInput, "no scan to undo"};
  PrintCount(b);
}

void CmdRange(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "range START END");
  const uint32_t start = Batch::HexArg(args[0], "the start");
  const uint32_t end = Batch::HexArg(args[1], "the end");
  std::string error;
  if (!b.hunt.SetRange(start, end, &error)) throw BatchError{kBatchBadInput, error};
}

void CmdAlign(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "align N");
  std::string error;
  // The cap of 4096 makes the narrowing cast lossless; SetAlign decides which of the remaining
  // values it takes.
  if (!b.hunt.SetAlign(static_cast<uint32_t>(Batch::CountArg(args[0], "the alignment", 4096)),
                       &error)) {
    throw BatchError{kBatchBadInput, error};
  }
}

// Address, type, the value now (read afresh, in page reads) and the value at
// the last scan.
void CmdList(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 1, "list [N]");
  const uint64_t n = args.empty() ? 20 : Batch::CountArg(args[0], "the count", 1u << 24);
  Hunt& h = b.hunt;
  // Clamped to the candidates there are; with none, or with `list 0`, the console is not read.
  const uint64_t shown = std::min(n, h.count());
  if (shown == 0) return;
  // Reading starts at candidate 0, so `k` is also the index PreviousAt needs.
  const ReadOutcome r = h.ReadNow(b.link(), 0, shown, [&](uint64_t k, uint32_t adr, int64_t now) {
    b.out() << Hex8(adr);
    b.out() << " " << TypeName(h.type()) << " " << now << " " << h.PreviousAt(k) << "\n";
  });
  if (r != ReadOutcome::kFinished) b.CheckLink();
}

// RunLine takes the first entry whose name matches exactly, and `help` prints the usages in this
// order. Handlers carry their own usage text for errors, so a changed syntax must be edited in
// both places.
constexpr BatchCommand kCommands[] = {
    {"help", "help", CmdHelp},
    {"status", "status", CmdStatus},
    {"freeze", "freeze", CmdFreeze},
    {"resume", "resume", CmdResume},
    {"reset", "reset", CmdReset},
    {"sleep", "sleep MS", CmdSleep},
    {"timeout", "timeout MS", CmdTimeout},
    {"read", "read ADDR LEN", CmdRead},
    {"write", "write ADDR BYTES", CmdWrite},
    {"search", "search PATTERN [START END]", CmdSearch},
    {"first", "first TYPE [OP VALUE...]", CmdFirst},
    {"next", "next OP [VALUE...]", CmdNext},
    {"undo", "undo", CmdUndo},
    {"range", "range START END", CmdRange},
    {"align", "align N", CmdAlign},
    {"list", "list [N]", CmdList},
    {"dump", "dump ADDR LEN FILE", CmdDump},
    {"load", "load FILE ADDR", CmdLoad},
    {"watch", "watch ADDR TYPE [NAME]", CmdWatch},
    {"lock", "lock ADDR TYPE VALUE", CmdLock},
    {"unlock", "unlock ADDR", CmdUnlock},
    {"locks", "locks PER_SECOND", CmdLockRate},
    {"codes", "codes", CmdCodes},
    {"import", "import FILE", CmdImport},
};

}  // namespace

// The table is static, so the span stays valid for the whole program.
std::span<const BatchCommand> BatchCommands() { return kCommands; }

int RunBatchMode(Port& port, const Options& options, const std::string& file) {
  std::ifstream in_file;
  std::istream* in = &std::cin;
  if (!file.empty() && file != "-") {
    in_file.open(file);
    if (!in_file) {
      std::cerr << "memkite: cannot read " << file << ": " << std::strerror(errno) << "\n";
      return kBatchBadInput;
    }
    in = &in_file;
  }
  // The order of these objects matters: `batch` is declared after the link, so it is destroyed
  // first and can still detach itself.
  Screen screen;
  SteadyClock clock;
  // Nothing types in the command mode.
  NoKeyboard keys(clock, [] { throw BatchError{kBatchBadInput, "the command mode reads no keys"}; });
  Link link(port, screen, keys, options.port);
  link.resume = options.resume;
  Batch batch(link, clock, [](uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  // A frozen start: the status command halts the console, and nothing lets it
  // run on.
  if (link.resume == 0) {
    // Run is not active yet to catch a BatchError, so it is caught here and reported without a
    // line number. The batch already exists, so a silent console runs into the wait limit instead
    // of hanging the start.
    try {
      (void)GetStatus(link);
      batch.CheckLink();
    } catch (const BatchError& e) {
      std::cerr << "memkite: " << e.message << "\n";
      return e.status;
    }
  }
  return batch.Run(*in, std::cout, std::cerr);
}

}  // namespace memkite
