// SPDX-License-Identifier: MIT
// The command mode's commands for the console itself and its memory: help,
// status, freeze, resume, reset, sleep, timeout, read, write, set, search,
// quit.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "batch/batch.h"
#include "batch/command_help.h"
#include "link/hold_halted.h"
#include "platform/number_text.h"
#include "memory/pattern_search.h"
#include "memory/range_reader.h"
#include "session/console_run.h"

namespace memkite {

namespace {

// Runs the commands that act on the console as a whole or on raw memory, each as one function that
// the table at the end ties to its name and usage. A command first checks its words and addresses
// and throws BatchError for bad input, so that a refused command has sent nothing; then it talks
// to the console through the Batch's link, and the reading commands ask afterwards whether the
// link failed or the user interrupted. `read` sends its bytes through HexdumpLines, and `set` and
// the typed form of `write` share WriteEach. Writes to several addresses hold the console halted
// in between and let it run on once at the end.
void CmdHelp(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 1, "help [COMMAND]");
  if (args.empty()) {
    for (const BatchCommand& c : BatchCommands()) b.out() << c.usage << "\n";
    b.out() << kHelpNumbers;
    return;
  }
  for (const BatchCommand& c : BatchCommands()) {
    if (args[0] != c.name) continue;
    b.out() << c.usage << "\n" << CommandHelp(c.name);
    return;
  }
  throw BatchError{kBatchBadInput, "no command " + Quoted(args[0]) + " (`help` lists the commands)"};
}

void CmdQuit(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "quit");
  // Only raises a flag; the function returns normally, so the rest of this command's handling
  // still takes place.
  b.quit = true;
}

void CmdStatus(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "status");
  const auto status = static_cast<uint32_t>(GetStatus(b.link()));
  // Before the output, so that a failed link does not print a status word that was never received.
  b.CheckLink();
  b.RunOn();
  b.out() << "status ";
  b.out() << Hex8(status);
  b.out() << "\n";
}

// The console's run, as the main screen's keys drive it; a script's output
// says nothing of it. Freezing a frozen console is no error.
void CmdFreeze(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "freeze");
  uint32_t status = 0;
  std::string message;
  (void)FreezeConsole(b.link(), &status, &message);
}

void CmdResume(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "resume");
  std::string message;
  (void)ResumeConsole(b.link(), &message);
}

// A reset starts the console running; a frozen run halts it again at once.
void CmdReset(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "reset");
  std::string message;
  (void)ResetConsole(b.link(), &message);
  // GetStatus is called for its side effect of halting the console; the word it returns is not
  // needed.
  if (ConsoleFrozen(b.link())) (void)GetStatus(b.link());
}

void CmdSleep(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "sleep MS");
  b.Sleep(Batch::CountArg(args[0], "the time", 24ull * 3600 * 1000));
}

void CmdTimeout(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "timeout MS");
  const uint64_t ms = Batch::CountArg(args[0], "the time", 24ull * 3600 * 1000);
  // CountArg sets only the upper bound, 86400000 ms or one day, so zero has to be refused here.
  if (ms == 0) throw BatchError{kBatchBadInput, "the time must be at least 1 ms"};
  b.wait_limit_ms = ms;
}

// hexdump -C lines: the address, 16 bytes in two groups of 8, the printable
// characters between bars. A short last line keeps the bars' column.
class HexdumpLines {
 public:
  // Lines start at the given address, not at a multiple of 16: from 80040004 the second line is
  // 80040014.
  HexdumpLines(std::ostream& out, uint32_t adr) : out_(out), adr_(adr) {}
  // Takes pieces of any size and carries a partly filled line over to the next call. After 20
  // bytes one line is out and 4 bytes wait in line_; the next 12 complete it.
  void Add(const uchar* bytes, int n) {
    for (int i = 0; i < n; ++i) {
      line_[fill_++] = bytes[i];
      if (fill_ == 16) Flush();
    }
  }
  void Flush() {
    // After a length that is a multiple of 16 the last line is already out, so the closing Flush
    // prints nothing.
    if (fill_ == 0) return;
    // The longest line has 79 characters: 10 for the address and blanks, 48 for the bytes, 1 for
    // the gap, 2 before the text, 16 of text and 2 for the bar and line break.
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
    // Moves on by a whole line even after a short one, so a short line may only come last.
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
  const std::vector<uint32_t> at = b.AddressesArg(args[0], kMaxAllOnce);
  const uint64_t len = Batch::LengthArg(args[1], "the length", 0xFFFFFFFF);
  // A length of zero prints nothing and is no error.
  if (len == 0) return;
  // All addresses are checked before the first read, so a bad one does not show up after half the
  // output.
  for (uint32_t adr : at) b.CheckAddress(adr, len, MemoryAccess::kRead);
  // Candidates one after the other, each from its own address.
  for (uint32_t adr : at) {
    HexdumpLines lines(b.out(), adr);
    RangeReadHooks hooks;
    // The page's address is ignored: the lines count their own addresses and rely on the bytes
    // arriving in order, without gaps.
    hooks.page = [&lines](uint32_t, const uchar* bytes, int n) { lines.Add(bytes, n); };
    hooks.progress = b.Progress();
    const ReadOutcome r = ReadRange(b.link(), adr, len, hooks);
    // Comes before the link check, so bytes that did arrive before a failure are still shown.
    lines.Flush();
    if (r != ReadOutcome::kFinished) b.CheckLink();
    b.CheckInterrupted();
  }
}

// A value of `type` at each address: one write command each, the console
// held halted between them and let run once after the last.
void WriteEach(Batch& b, const BatchTargets& t, const std::string& value_text) {
  uint32_t bits = 0;
  std::string error;
  if (!ParseValue(value_text, t.type, &bits, &error)) {
    throw BatchError{kBatchBadInput, "the value: " + error};
  }
  {
    // The inner block ends the hold before RunOn lets the console go on.
    HoldHalted hold(b.link());
    for (uint32_t adr : t.addresses) WriteValue(b.link(), adr, t.type, bits);
  }
  b.RunOn();
}

void CmdSet(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "set ADDR [TYPE] VALUE";
  const BatchTargets t = b.TargetArgs(args, 0, kMaxAllOnce, MemoryAccess::kWrite, kUsage);
  // The next unread word must be the value and the last one: `set @all 0` has next 1 of 2 words,
  // `set 80100014 u16 5` has next 2 of 3.
  if (t.next + 1 != args.size()) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  WriteEach(b, t, args[t.next]);
}

void CmdWrite(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "write ADDR BYTES... (or write ADDR TYPE VALUE)";
  Batch::CheckArgs(args, 2, SIZE_MAX, kUsage);
  WatchType type;
  // Three words are also what two separate bytes look like, so the second word decides: `u16 5` is
  // a typed value, `0a 00` goes on as bytes.
  if (args.size() == 3 && ParseType(args[1], &type)) {
    WriteEach(b, b.TargetArgs(args, 0, kMaxAllOnce, MemoryAccess::kWrite, kUsage), args[2]);
    return;
  }
  const std::vector<uint32_t> at = b.AddressesArg(args[0], kMaxAllOnce);
  std::vector<uchar> bytes;
  for (size_t i = 1; i < args.size(); ++i) {
    // Works on a copy, so the error messages can quote the word as it was typed.
    std::string digits = args[i];
    if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    // An odd count is refused instead of padded, since `a00` could mean 0a00 or a000.
    if (digits.empty() || digits.size() % 2 != 0) {
      throw BatchError{kBatchBadInput, "the bytes " + Quoted(args[i]) + " are not pairs of hex digits"};
    }
    for (size_t k = 0; k < digits.size(); k += 2) {
      const int hi = HexDigitValue(digits[k]), lo = HexDigitValue(digits[k + 1]);
      if (hi < 0 || lo < 0) {
        throw BatchError{kBatchBadInput, "the bytes " + Quoted(args[i]) + " are not pairs of hex digits"};
      }
      // Bytes keep the order in which they were typed: 0a00 puts 0a at the address and 00 after
      // it, with no swap as for a number.
      bytes.push_back(static_cast<uchar>(hi * 16 + lo));
    }
  }
  // The length travels as an int16_t, whose largest value is 7fff (32767).
  if (bytes.size() > 0x7FFF) {
    throw BatchError{kBatchBadInput, "one write takes at most 7fff bytes"};
  }
  for (uint32_t adr : at) b.CheckAddress(adr, bytes.size(), MemoryAccess::kWrite);
  // A single address needs no hold, as there is no second write to keep in step with it.
  if (at.size() == 1) {
    SendRamArea(b.link(), static_cast<int32_t>(at[0]), static_cast<int16_t>(bytes.size()), bytes.data());
    return;
  }
  {
    HoldHalted hold(b.link());
    for (uint32_t adr : at) {
      SendRamArea(b.link(), static_cast<int32_t>(adr), static_cast<int16_t>(bytes.size()), bytes.data());
    }
  }
  b.RunOn();
}

void CmdSearch(Batch& b, const BatchArgs& args) {
  if (args.size() != 1 && args.size() != 3) {
    throw BatchError{kBatchBadInput, "usage: search PATTERN [START END]"};
  }
  BytePattern pattern;
  std::string error;
  if (!ParseBytePattern(args[0], &pattern, &error)) throw BatchError{kBatchBadInput, error};
  // The end is exclusive in the length check: 80200000 - 80000000 gives 200000, the 2 MiB of RAM.
  uint32_t start = 0x80000000, end = 0x80200000;
  if (args.size() == 3) {
    start = b.AddressArg(args[1], "the start");
    end = b.AddressArg(args[2], "the end");
  }
  // The end's own byte is not read for a match that starts there.
  if (end > start) b.CheckAddress(start, end - start, MemoryAccess::kRead);
  std::ostream& out = b.out();
  const ReadOutcome r = FindPattern(b.link(), pattern, static_cast<int32_t>(start),
                                    static_cast<int32_t>(end), [&out](uint32_t adr) {
                                      out << "match ";
                                      out << Hex8(adr);
                                      out << "\n";
                                    },
                                    b.Progress());
  if (r != ReadOutcome::kFinished) b.CheckLink();
  b.CheckInterrupted();
}

// A command with two forms has a line break inside its usage, so `help` shows it as two lines.
constexpr BatchCommand kConsoleCommands[] = {
    {"help", "help [COMMAND]", CmdHelp},
    {"status", "status", CmdStatus},
    {"freeze", "freeze", CmdFreeze},
    {"resume", "resume", CmdResume},
    {"reset", "reset", CmdReset},
    {"sleep", "sleep MS", CmdSleep},
    {"timeout", "timeout MS", CmdTimeout},
    {"read", "read ADDR LEN", CmdRead},
    {"write", "write ADDR BYTES...\nwrite ADDR TYPE VALUE", CmdWrite},
    {"set", "set ADDR [TYPE] VALUE", CmdSet},
    {"search", "search PATTERN [START END]", CmdSearch},
    {"quit", "quit", CmdQuit},
};

}  // namespace

std::span<const BatchCommand> ConsoleCommands() { return kConsoleCommands; }

}  // namespace memkite
