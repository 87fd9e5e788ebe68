// SPDX-License-Identifier: MIT
#include "batch/watch_commands.h"

#include <cstdio>
#include <ostream>

#include "platform/shown_text.h"
#include "platform/atomic_file.h"
#include "cheats/cheat_codes.h"
#include "memory/dump.h"
#include "session/dump_run.h"
#include "link/hold_halted.h"
#include "platform/number_text.h"
#include "hunt/value_follow.h"
#include "session/watch_run.h"

namespace memkite {

namespace {

// Runs the batch commands that copy memory to and from files, follow values and keep values
// locked. Each handler checks its words first and throws BatchError on bad input, then works over
// the link, and calls CheckLink before it prints a result. The session holds the watch list, the
// locks and the cheats, so what one command adds there the next one finds. Long waits go through
// Sleep or WaitUntil, which write the locks that fall due meanwhile, so a lock keeps its value
// while another command waits.
uint32_t ValueArg(const std::string& text, WatchType type) {
  uint32_t bits;
  std::string error;
  if (!ParseValue(text, type, &bits, &error)) throw BatchError{kBatchBadInput, "the value: " + error};
  return bits;
}

// Takes "--NAME VALUE" options out of `args` into *values (in the order of
// `names`; "" when not given) and "--NAME" flags into *flags. Any other word
// that starts with "--" is an error.
BatchArgs TakeOptions(const BatchArgs& args, std::initializer_list<const char*> names,
                      std::initializer_list<const char*> flag_names, std::vector<std::string>* values,
                      std::vector<bool>* flags, const char* usage) {
  // Sized to the names before any parsing, so a caller may index by position without asking
  // whether an option was given.
  values->assign(names.size(), "");
  flags->assign(flag_names.size(), false);
  BatchArgs rest;
  for (size_t i = 0; i < args.size(); ++i) {
    // Words without the leading dashes keep their order in the result, so options may stand
    // anywhere among the positional arguments.
    if (args[i].rfind("--", 0) != 0) {
      rest.push_back(args[i]);
      continue;
    }
    bool known = false;
    size_t k = 0;
    for (const char* n : names) {
      if (args[i] == n) {
        // An option as the last word has nothing to take, and reading on would run past the end of
        // args.
        if (i + 1 >= args.size()) throw BatchError{kBatchBadInput, args[i] + " takes a value"};
        (*values)[k] = args[++i];
        known = true;
      }
      ++k;
    }
    // The flags are counted from 0 again, as they have a result vector of their own.
    k = 0;
    for (const char* n : flag_names) {
      if (args[i] == n) {
        (*flags)[k] = true;
        known = true;
      }
      ++k;
    }
    if (!known) {
      throw BatchError{kBatchBadInput, "no option " + Quoted(args[i]) + " here (usage: " + usage + ")"};
    }
  }
  return rest;
}

// CmdUntil reads its timeout through this too, so the timeout has the same bounds as a period:
// kMinFollowPeriodMs to kMaxFollowPeriodMs.
uint64_t MsOption(const std::string& text, const char* what) {
  const uint64_t ms = Batch::CountArg(text, what, kMaxFollowPeriodMs);
  if (ms < kMinFollowPeriodMs) throw BatchError{kBatchBadInput, std::string(what) + " is at least 1 ms"};
  return ms;
}

}  // namespace

// With locks wanted, the time is cut into pieces that end at the next due lock or at the end,
// whichever comes first. The end is fixed once at the start, so the time spent writing locks
// counts towards the sleep and does not lengthen it. Even a sleep of 0 ms writes the locks that
// are due.
void Batch::Sleep(uint64_t ms) {
  // With nothing to write, one plain sleep does; an interrupt is looked for once it returns.
  if (!session_.LocksWanted()) {
    sleep_(ms);
    CheckInterrupted();
    return;
  }
  const uint64_t end = clock_.NowMicros() + ms * 1000;
  for (;;) {
    WriteDueLocks();
    const uint64_t now = clock_.NowMicros();
    if (now >= end) return;
    const uint64_t until = session_.locks().next() < end ? session_.locks().next() : end;
    // Microseconds are rounded up to whole milliseconds: 2500 us left sleeps 3 ms, and 1 us left
    // sleeps 1 ms. Rounding down would give sleeps of 0 and spin through the last millisecond. A
    // lock already due gives 0, and the next turn writes it.
    sleep_(until > now ? (until - now + 999) / 1000 : 0);
    CheckInterrupted();
  }
}

// The wait that Follow and CmdUntil hand to the follow loops. Unlike Sleep it takes a point in
// time, not a length, and reports an interrupt by returning false; those callers call
// CheckInterrupted once the loop has ended.
bool Batch::WaitUntil(uint64_t until_us) {
  for (;;) {
    WriteDueLocks();
    if (Interrupted()) return false;
    const uint64_t now = clock_.NowMicros();
    if (now >= until_us) return true;
    uint64_t next = until_us;
    // The lock time counts only while some entry is locked; otherwise the wait goes straight to
    // until_us.
    if (session_.watch().LockedCount() != 0 && session_.locks().next() < next) next = session_.locks().next();
    sleep_(next > now ? (next - now + 999) / 1000 : 0);
  }
}

void Batch::WriteDueLocks() {
  // The link is checked only when the session reports true for this call, so a wait loop may call
  // this at every turn.
  if (session_.WriteDueLocks(link_, clock_.NowMicros())) CheckLink();
}

// Everything that can be refused from the words alone, and a file already there, is dealt with
// before DumpToFile is called, so those errors cost no transfer.
void CmdDump(Batch& b, const BatchArgs& all_args) {
  static constexpr char kUsage[] = "dump ADDR LEN [FILE] [--force] [--verify]";
  std::vector<std::string> values;
  std::vector<bool> flags;
  const BatchArgs args = TakeOptions(all_args, {}, {"--force", "--verify"}, &values, &flags, kUsage);
  Batch::CheckArgs(args, 2, 3, kUsage);
  // --verify: read twice, the console halted throughout; see DumpRangeVerified.
  const bool verify = flags[1];
  const uint32_t adr = b.AddressArg(args[0], "the address");
  // The length is 64 bits wide because the bound, 2^32, does not fit in 32.
  const uint64_t len = Batch::LengthArg(args[1], "the length", uint64_t{1} << 32);
  // A length of 0 touches no address, so there is no range to hold against the memory map.
  if (len != 0) b.CheckAddress(adr, len, MemoryAccess::kRead);
  DumpOrder order;
  order.start = adr;
  order.length = len;
  order.verify = verify;
  // Without --force a file that appears under the name meanwhile is not replaced either.
  order.replace = flags[0];
  // Dumps made without a name gather in the data folder (made for the first).
  order.data_folder = b.session().data_folder();
  if (args.size() == 3) {
    order.file = args[2];
  } else {
    // The name carries the length as the command prints it: 11 bytes at 80040000 become
    // dump-80040000-0xb.bin. Typed back as a length, 0xb means the same 11 bytes.
    order.file = "dump-" + Hex8(adr) + "-" + LengthText(len) + ".bin";
    if (!order.data_folder.empty()) order.file = order.data_folder + "/" + order.file;
  }
  // A FIFO, a device or a folder there is refused by the dump itself, --force or not.
  if (!order.replace && DumpFileThere(order.file)) {
    throw BatchError{kBatchBadInput, "dump: " + order.file + " is there already (--force replaces it)"};
  }
  DumpCheck check;
  TransferFault fault = TransferFault::kNone;
  std::string message;
  if (!DumpToFile(b.link(), order, b.Progress(), &check, &fault, &message)) {
    // The order decides which cause is reported: a broken link first, then Ctrl-C, and only then
    // the dump's own message.
    b.CheckLink();  // a wrong answer ends the run with the link's status
    b.CheckInterrupted();
    // Bytes that no two reads agreed on: the link's fault, not the command's.
    throw BatchError{fault == TransferFault::kLink ? kBatchLinkError : kBatchBadInput, "dump: " + message};
  }
  b.out() << "dump " << Hex8(adr) << " " << LengthText(len) << " " << order.file;
  if (verify) b.out() << " verified " << check.pages_read_again;
  b.out() << "\n";
}

// The file's size must be known before the address can be checked, as the whole range written has
// to lie in writable memory. That is why CheckLoad comes before CheckAddress, and LoadIntoRam
// after both.
void CmdLoad(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "load FILE ADDR");
  const uint32_t adr = b.AddressArg(args[1], "the address");
  uint64_t size = 0;
  std::string error;
  if (!CheckLoad(args[0], adr, &size, &error)) throw BatchError{kBatchBadInput, "load: " + error};
  if (size != 0) b.CheckAddress(adr, size, MemoryAccess::kWrite);
  TransferFault fault = TransferFault::kNone;
  std::string message;
  if (!LoadIntoRam(b.link(), args[0], adr, b.Progress(), &size, &fault, &message)) {
    // Checked before the cancel, so a link that failed is reported as such and not as an
    // interrupt.
    b.CheckLink();
    // Ctrl-C in the shell: the bytes before the place it stopped are in RAM.
    if (fault == TransferFault::kCancelled) {
      throw BatchError{kBatchInterrupted, "interrupted: " + message + " (the bytes before it are in RAM)"};
    }
    throw BatchError{kBatchBadInput, "load: " + message};
  }
  b.out() << "load " << args[0] << " " << Hex8(adr) << " " << LengthText(size) << "\n";
}

namespace {

// watch ... --every: a line per change until the time is up or Ctrl-C.
void Follow(Batch& b, const std::vector<WatchEntry>& entries, const std::string& every,
            const std::string& for_s) {
  FollowTiming timing;
  // The timing is in microseconds, the option in milliseconds: --every 5 gives 5000.
  timing.period_us = MsOption(every, "the period") * 1000;
  if (!for_s.empty()) {
    // At most a day: 86400 seconds are 86400000000 us, which needs the 64-bit field.
    timing.duration_us = Batch::CountArg(for_s, "the time in seconds", 24 * 3600) * 1000000;
    if (timing.duration_us == 0) throw BatchError{kBatchBadInput, "--for is at least 1 second"};
  }
  ChangeLines lines(entries);
  // The wait is Batch::WaitUntil, so locks go on being written between the rounds.
  const FollowEnd end = FollowValues(
      b.link(), b.clock(), entries, timing, [&b](uint64_t us) { return b.WaitUntil(us); },
      [&](const FollowRound& r) {
        // Before the lines are made, so that values from a failed read are not printed as changes.
        b.CheckLink();
        b.out() << lines.Lines(r);
        b.out().flush();  // as it happens, for a plot that reads the pipe
        return true;
      });
  if (end == FollowEnd::kInterrupted) b.CheckInterrupted();
}

}  // namespace

// Three forms share this: a pointer chain, a bare --every that follows the whole watch list, and
// an address or candidates. With --every the entries are only followed and the list stays as it
// was; without it they are added to the list and their values printed once.
void CmdWatch(Batch& b, const BatchArgs& all_args) {
  static constexpr char kUsage[] = "watch ADDR [TYPE] [NAME] [--every MS [--for S]]";
  std::vector<std::string> values;
  std::vector<bool> flags;
  const BatchArgs args = TakeOptions(all_args, {"--every", "--for"}, {}, &values, &flags, kUsage);
  const std::string& every = values[0];
  if (every.empty() && !values[1].empty()) throw BatchError{kBatchBadInput, "--for goes with --every"};
  // A pointer chain instead of an address: followed afresh at every read.
  if (!args.empty() && !args[0].empty() && args[0][0] == '[') {
    // A chain has no candidate to take its type from, so the type must be given; the name may be
    // left out, and --every is refused.
    if (!every.empty() || args.size() < 2 || args.size() > 3) {
      throw BatchError{kBatchBadInput, "usage: watch CHAIN TYPE [NAME], as watch [800a1234]+10->[..]+4 u16 hp"};
    }
    WatchEntry e;
    std::string error;
    if (!ParseChain(args[0], &e.chain, &error)) throw BatchError{kBatchBadInput, error};
    if (!ParseType(args[1], &e.type)) throw BatchError{kBatchBadInput, Quoted(args[1]) + " is not a type: u8, s8, u16, s16, u32, s32"};
    if (args.size() == 3) e.name = args[2];
    uint32_t at = 0;
    // A chain that leads nowhere just now is still added, and shown as "lost"; it may resolve at a
    // later read.
    const bool found = ResolveEntry(b.link(), e, &at);
    if (found) e.address = at;
    b.session().watch().Add(e);
    b.session().watch_unsaved() = true;
    uint32_t now = 0;
    // The entry just added is read through the list, as its last one, so this relies on Add
    // putting new entries at the end.
    ReadValues(b.link(), b.session().watch().entries(), b.session().watch().size() - 1, 1, &now);
    b.CheckLink();
    b.out() << "watch " << FormatChain(e.chain, true) << " " << TypeName(e.type) << " "
            << (found ? Hex8(at) + " " + FormatDecimal(now, e.type) + " " + FormatHex(now, e.type)
                      : std::string("lost"))
            << (e.name.empty() ? "" : " ") << ShownText(e.name) << "\n";
    return;
  }
  if (args.empty() && !every.empty()) {
    if (b.session().watch().empty())
      throw BatchError{kBatchBadInput, "the watch list is empty: `watch ADDR TYPE` adds to it"};
    Follow(b, b.session().watch().entries(), every, values[1]);
    return;
  }
  const BatchTargets t = b.TargetArgs(args, 0, kMaxAllHeld, MemoryAccess::kRead, kUsage);
  // After the address and type at most one word may follow, the name. With several candidates each
  // entry gets that same name.
  if (args.size() > t.next + 1) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  std::vector<WatchEntry> entries;
  for (uint32_t adr : t.addresses) {
    WatchEntry e;
    e.address = adr;
    e.type = t.type;
    if (t.next < args.size()) e.name = args[t.next];
    entries.push_back(e);
  }
  if (!every.empty()) {
    Follow(b, entries, every, values[1]);
    return;
  }
  for (const WatchEntry& e : entries) b.session().watch().Add(e);
  b.session().watch_unsaved() = true;
  std::vector<uint32_t> now(entries.size());
  // The new entries are the tail of the list: with 5 in it after adding 2, reading starts at index
  // 3. now[i] therefore belongs to entries[i].
  ReadValues(b.link(), b.session().watch().entries(), b.session().watch().size() - entries.size(),
             entries.size(), now.data());
  b.CheckLink();
  for (size_t i = 0; i < entries.size(); ++i) {
    const WatchEntry& e = entries[i];
    b.out() << "watch " << Hex8(e.address) << " " << TypeName(e.type) << " "
            << FormatDecimal(now[i], e.type) << " " << FormatHex(now[i], e.type)
            << (e.name.empty() ? "" : " ") << ShownText(e.name) << "\n";
  }
}

// Waits for one address to meet a hunt condition, then prints the value that met it and the
// milliseconds it took.
void CmdUntil(Batch& b, const BatchArgs& all_args) {
  static constexpr char kUsage[] = "until ADDR [TYPE] OP [VALUE...] [--timeout MS] [--every MS]";
  std::vector<std::string> values;
  std::vector<bool> flags;
  BatchArgs args = TakeOptions(all_args, {"--timeout", "--every"}, {}, &values, &flags, kUsage);
  const BatchTargets t = b.TargetArgs(args, 0, 1, MemoryAccess::kRead, kUsage);
  if (t.next >= args.size()) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  HuntFilter f;
  // May rewrite the words from the condition on, which is why args is not const here and why the
  // values are counted only afterwards.
  ScannerOpWords(&args, t.next);
  // kUnknown is a valid word for a hunt but no condition to wait for.
  if (!ParseHuntOp(args[t.next], &f.op) || f.op == HuntOp::kUnknown) {
    throw BatchError{kBatchBadInput, Quoted(args[t.next]) +
                                         " is not a condition: =, !=, <, >, between, changed, "
                                         "increased, decreased, increased-by, decreased-by"};
  }
  const size_t n = static_cast<size_t>(HuntOpValues(f.op));
  // What is left after the condition must be exactly its values. For "80100028 u16 < 298" there
  // are 4 words and next is 2, so 4 - 2 - 1 = 1, as < wants.
  if (args.size() - t.next - 1 != n) {
    throw BatchError{kBatchBadInput, std::string(HuntOpName(f.op)) + " takes " + std::to_string(n) +
                                         (n == 1 ? " value" : " values")};
  }
  // For these two the value is an amount of change and not a value of the type, so it is parsed by
  // other rules.
  const bool difference = f.op == HuntOp::kIncreasedBy || f.op == HuntOp::kDecreasedBy;
  std::string error;
  for (size_t i = 0; i < n; ++i) {
    if (!ParseHuntValue(args[t.next + 1 + i], t.type, difference, i == 0 ? &f.a : &f.b, &error)) {
      throw BatchError{kBatchBadInput, error};
    }
  }
  FollowTiming timing;
  // Reads every 10 ms unless --every says otherwise.
  timing.period_us = (values[1].empty() ? 10 : MsOption(values[1], "the period")) * 1000;
  if (!values[0].empty()) timing.duration_us = MsOption(values[0], "the timeout") * 1000;
  WatchEntry e;
  e.address = t.addresses[0];
  e.type = t.type;
  const UntilResult r = WaitForValue(b.link(), b.clock(), e, f, timing,
                                     [&b](uint64_t us) {
                                       // Looked at before each wait, so a failed read ends the
                                       // command at once and not at the timeout.
                                       b.CheckLink();
                                       return b.WaitUntil(us);
                                     });
  // Once more for the read that ended the wait, whose value must not be reported if the link
  // failed.
  b.CheckLink();
  if (r.end == FollowEnd::kInterrupted) b.CheckInterrupted();
  const std::string value = FormatDecimal(r.bits, e.type);
  if (r.end == FollowEnd::kTimeUp) {
    // A condition not met in time ends with the link's status, not with that of bad input, and the
    // script's next lines do not run.
    throw BatchError{kBatchLinkError, "until: " + Hex8(e.address) + " is " + value +
                                          ", the condition not met in " + values[0] + " ms"};
  }
  b.out() << "until " << Hex8(e.address) << " " << TypeName(e.type) << " " << value << " "
          << r.time_ms << "\n";
}

void CmdLock(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "lock ADDR [TYPE] VALUE";
  const BatchTargets t = b.TargetArgs(args, 0, kMaxAllHeld, MemoryAccess::kWrite, kUsage);
  if (t.next + 1 != args.size()) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  // Parsed before the console is held or written, so a value out of range changes nothing.
  const uint32_t bits = ValueArg(args[t.next], t.type);
  {
    // Held across the whole loop, so the game does not run between the first write and the last.
    // The inner block ends the hold before RunOn is called.
    HoldHalted hold(b.link());
    std::string message;
    for (uint32_t adr : t.addresses) {
      // At once, then at the locks' rate.
      LockWatchEntry(b.session(), WatchEntryFor(b.session(), adr, t.type), bits, &b.link(), &message);
    }
  }
  b.RunOn();
  b.CheckLink();
  for (uint32_t adr : t.addresses) {
    b.out() << "lock " << Hex8(adr) << " " << TypeName(t.type) << " " << FormatDecimal(bits, t.type)
            << "\n";
  }
}

// Resolves the word itself instead of through TargetArgs: no type is needed, and the memory map is
// not asked, as nothing is written to that address.
void CmdUnlock(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "unlock ADDR");
  AddressTargets t;
  std::string error;
  if (!ResolveAddressWord(args[0], b.session().hunt(), kMaxAllOnce, &t, &error)) {
    throw BatchError{kBatchBadInput, error};
  }
  int unlocked = 0;
  for (uint32_t adr : t.addresses) {
    // An address without a lock is passed over, so candidates of which only some are locked can be
    // unlocked together; it is an error only when none had a lock.
    if (UnlockWatchAddress(b.session(), adr) == 0) continue;
    ++unlocked;
    b.out() << "unlock " << Hex8(adr) << "\n";
  }
  if (unlocked == 0) {
    throw BatchError{kBatchBadInput, "no lock at " + (t.candidates() ? args[0] : Hex8(t.addresses[0]))};
  }
}

void CmdLockRate(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "locks PER_SECOND");
  std::string message;
  if (!SetLockRate(b.session(), args[0], &message)) throw BatchError{kBatchBadInput, message};
}

// Having nothing to export is no error. With a watched entry in the list but no lock, the command
// prints nothing and succeeds.
void CmdCodes(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "codes");
  std::string text, error;
  if (!ExportCodes(b.session().watch().entries(), true, {}, false, &text, &error)) {
    throw BatchError{kBatchBadInput, "codes: " + error};
  }
  b.out() << ShownLines(text);
}

// Lines that cannot be read are reported as skipped and do not fail the command; only an
// unreadable file does.
void CmdImport(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "import FILE");
  std::string text, error;
  if (!ReadWholeFile(args[0], &text, &error)) throw BatchError{kBatchBadInput, "import: " + error};
  CodeImport got = ParseCodes(text);
  const std::string file = ShownText(args[0]);
  for (const std::string& p : got.problems) b.out() << "skip " << file << " " << ShownText(p) << "\n";
  // problem_count can exceed the messages kept. With 25 problems and 20 kept, the last line says
  // "and 5 more".
  if (got.problem_count > got.problems.size()) {
    b.out() << "skip " << file << " and " << got.problem_count - got.problems.size() << " more\n";
  }
  // Counted now, because got is moved into ImportCodes below and must not be read after that.
  const size_t locks = got.entries.size();
  // A cheat that is more than plain writes keeps its meaning whole in the
  // cheat list, off.
  for (size_t i : ImportCodes(b.session(), std::move(got))) {
    const CodeEngine& cheats = b.session().cheats();
    b.out() << "import \"" << ShownText(cheats.cheat(i).name)
            << "\" to the cheat list, off: " << ShownText(LabelText(cheats.label(i))) << "\n";
  }
  b.out() << "import " << locks << "\n";
}

namespace {

// The usage text is what help prints and what usage errors quote, one form to a line. An entry
// that names no MonitorUse keeps the member's default.
constexpr BatchCommand kWatchCommands[] = {
    {"dump", "dump ADDR LEN [FILE] [--force] [--verify]", CmdDump},
    {"load", "load FILE ADDR", CmdLoad},
    {"watch", "watch ADDR [TYPE] [NAME]\nwatch CHAIN TYPE [NAME]\nwatch ADDR [TYPE] --every MS [--for S]\nwatch --every MS [--for S]",
     CmdWatch},
    {"until", "until ADDR [TYPE] OP [VALUE...] [--timeout MS] [--every MS]", CmdUntil},
    {"lock", "lock ADDR [TYPE] VALUE", CmdLock, MonitorUse::kYes},
    {"unlock", "unlock ADDR", CmdUnlock, MonitorUse::kYes},
    {"locks", "locks PER_SECOND", CmdLockRate, MonitorUse::kYes},
    {"codes", "codes", CmdCodes, MonitorUse::kYes},
    {"import", "import FILE", CmdImport, MonitorUse::kNamesFile},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const BatchCommand> WatchCommands() { return kWatchCommands; }

}  // namespace memkite
