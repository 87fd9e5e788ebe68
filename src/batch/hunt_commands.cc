// SPDX-License-Identifier: MIT
// The command mode's commands for the value hunt: first, next, undo, range,
// align, list, delete, snap; the pointer scan (pointers) and triage.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "batch/batch.h"
#include "platform/shown_text.h"
#include "hunt/candidate_ref.h"
#include "hunt/hunt_session.h"
#include "platform/number_text.h"
#include "memory/pointer_scan.h"
#include "session/hunt_run.h"

namespace memkite {
namespace {

// Carries out the value hunt's commands on the one Hunt that the session owns, and the pointer
// scan and triage that build on its candidates. A command takes its options out of a copy of the
// words first, so that what remains can be counted, and TakeSource decides whether the bytes come
// from the console or a dump. `first` and `next` turn their words into a scan type and a
// HuntFilter, run the scan and report through Scanned, which prints the new count or throws.
// `next`, `list` and `triage` without addresses need a hunt under way; `snap` falls back to the
// range set for the next one.
void CheckCovers(ReadSource& s, uint32_t start, uint64_t len) {
  std::string error;
  if (!s.source->Covers(start, len, &error)) throw BatchError{kBatchBadInput, error};
}

}  // namespace

// Turns a memory scanner's short words into the hunt's own operation names, in place. Whether a
// value follows decides the form: `+ 5` becomes increased-by 5, while `+` alone becomes increased.
// Other words, `changed` for instance, stay as they are.
void ScannerOpWords(BatchArgs* args, size_t at) {
  // A position past the end is allowed and changes nothing.
  if (at >= args->size()) return;
  std::string& w = (*args)[at];
  // Only the presence of a further word counts; whether it is a number is found out later, when
  // FilterArgs parses it.
  const bool by = at + 1 < args->size();
  if (w == "+" || w == "inc") {
    w = by ? "increased-by" : "increased";
  } else if (w == "-" || w == "dec") {
    w = by ? "decreased-by" : "decreased";
  }
}

namespace {

// Reads an operation and its values from the given position on. The same function serves `first`
// and `next`; the flag decides which operations are allowed, whether the short words work and
// whether the operation may be left out, as in `first u16`, which keeps every value.
HuntFilter FilterArgs(const ScanType& type, const BatchArgs& given, size_t from,
                      bool first, const char* usage) {
  HuntFilter f;
  if (from >= given.size()) {
    if (first) return f;  // unknown
    throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
  }
  // A copy, because the short words are rewritten and the caller's words are const.
  BatchArgs args = given;
  if (!first) ScannerOpWords(&args, from);
  if (!ParseHuntOp(args[from], &f.op) || !ScanOpAllowed(type, f.op, first)) {
    // A word can fail in two ways. If the parsed operation's name equals the word, it is a real
    // operation that this kind of type does not take, and the message says what the type does
    // take; otherwise the word gets the full list of operations below.
    if (type.kind != ScanKind::kNumber && HuntOpName(f.op) == args[from]) {
      throw BatchError{kBatchBadInput,
                       Quoted(args[from]) + " does not go with " + ScanTypeName(type) + ": " +
                           (first ? "unknown or = (every match)"
                                  : "= (still matches), changed or unchanged")};
    }
    throw BatchError{kBatchBadInput,
                     Quoted(args[from]) + " is not an operation of a " + (first ? "first" : "next") +
                         " scan: " +
                         (first ? "unknown, =, !=, <, >, between"
                                : "=, !=, <, >, between, changed, unchanged, increased, decreased, "
                                  "increased-by, decreased-by")};
  }
  const size_t values = static_cast<size_t>(HuntOpValues(f.op));
  // The count must match exactly: `between 1.4 1.6` leaves 3 - 0 - 1 = 2 words for its 2 values,
  // and a word too many is refused like a missing one.
  if (args.size() - from - 1 != values) {
    throw BatchError{kBatchBadInput, std::string(HuntOpName(f.op)) + " takes " +
                                         std::to_string(values) +
                                         (values == 1 ? " value" : " values")};
  }
  // The number of increased-by and decreased-by is an amount of change and not a value in memory,
  // and ParseNumber is told so.
  const bool difference = f.op == HuntOp::kIncreasedBy || f.op == HuntOp::kDecreasedBy;
  std::string error;
  for (size_t i = 0; i < values; ++i) {
    // The first value goes to a and the second, which `between` has, to b.
    int64_t* v = i == 0 ? &f.a : &f.b;
    if (!ParseNumber(args[from + 1 + i], type.number, difference, v, &error)) {
      throw BatchError{kBatchBadInput, error};
    }
  }
  return f;
}

void PrintCount(Batch& b) { b.out() << b.session().hunt().count() << " candidates\n"; }

// Turns an unfinished read into an error, for the commands that have no ScanStop. The causes are
// asked in order: a link fault first, since it explains the most, then Ctrl-C, and last a general
// message, so the function returns only after a finished read.
void Finished(Batch& b, const ReadOutcome& r, const char* what) {
  if (r != ReadOutcome::kFinished) {
    b.CheckLink();
    if (b.Interrupted()) throw BatchError{kBatchInterrupted, "interrupted: the hunt is as it was"};
    throw BatchError{kBatchLinkError, std::string("the ") + what + " did not finish"};
  }
}

// The scan verbs' outcome in the command mode's terms: a refusal is the
// input's fault, a cancel is Ctrl-C, a link fault the link's (its own reason
// when the console answered wrong). The count keeps its script form.
void Scanned(Batch& b, bool done, const std::string& message, ScanStop stop) {
  if (done) return PrintCount(b);
  // A refusal is reported before the link is looked at, since its message already tells what was
  // wrong with the input.
  if (stop == ScanStop::kRefused) throw BatchError{kBatchBadInput, message};
  b.CheckLink();
  if (stop == ScanStop::kCancelled) throw BatchError{kBatchInterrupted, "interrupted: the hunt is as it was"};
  throw BatchError{kBatchLinkError, "the scan did not finish"};
}

// The words of the type: one, two for bytes and text, and for a group every
// word up to the operation.
size_t TypeWords(const BatchArgs& args) {
  // The smaller of the two keeps `first bytes`, with its pattern missing, from reaching past the
  // end; the one word then fails in ParseScanType.
  if (args[0] == "bytes" || args[0] == "text") return std::min<size_t>(2, args.size());
  if (args[0] != "group") return 1;
  // Starts behind the word `group` and stops at the first word that is an operation. For `group
  // u16:3 +4 u16:100 +8 u8:*` there is none, so all 6 words belong to the type.
  size_t n = 1;
  HuntOp op;
  while (n < args.size() && !ParseHuntOp(args[n], &op)) ++n;
  return n;
}

void CmdFirst(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "first TYPE [OP VALUE...] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  // Removes --file and --at from the words, so it has to run before they are counted and before
  // the type is cut off the front.
  ReadSource source = TakeSource(b, &args);
  // The wide upper limit is for groups, which take two more words for each further member; the
  // operation's own words are limited below. At least one word is needed, since TypeWords reads
  // the first without a test.
  Batch::CheckArgs(args, 1, 40, kUsage);
  const size_t words = TypeWords(args);
  ScanType type;
  std::string error;
  const BatchArgs type_words(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(words));
  if (!ParseScanType(type_words, &type, &error)) {
    // A single unknown word is most likely a mistyped number type, so the parser's message is
    // replaced by one that lists the plain types. With more words, as for bytes or text, the
    // parser's own message stays.
    NumberType number;
    if (words == 1 && args[0] != "group" && !ParseNumberType(args[0], &number)) {
      error = Quoted(args[0]) + " is not a type: u8, s8, u16, s16, u32, s32";
    }
    throw BatchError{kBatchBadInput, error};
  }
  // What follows the type is at most an operation and two values, as in `between 1.4 1.6`.
  if (args.size() - words > 3) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  const BatchArgs rest(args.begin() + static_cast<std::ptrdiff_t>(words), args.end());
  // The type's words are cut off, so the operation stands at position 0 of the rest.
  const HuntFilter f = FilterArgs(type, rest, 0, true, kUsage);
  std::string message;
  ScanStop stop;
  const bool done = ScanFirst(b.session().hunt(), *source, type, f, b.Progress(), &message, &stop);
  Scanned(b, done, message, stop);
}

void CmdNext(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "next OP [VALUE...] [--than first|NAME] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  ReadSource source = TakeSource(b, &args);
  std::string than;
  // The option and its value leave the words here. Without the option the name stays empty, which
  // means the comparison is with the scan before.
  TakeOption(&args, "--than", &than);
  Batch::CheckArgs(args, 1, 3, kUsage);
  // Tested before the filter is read, because the operations allowed depend on the type of the
  // hunt under way.
  if (!b.session().hunt().active()) throw BatchError{kBatchBadInput, "no hunt under way: `first` starts one"};
  HuntFilter f = FilterArgs(b.session().hunt().scan_type(), args, 0, false, kUsage);
  // Set after FilterArgs, which builds a fresh filter and knows nothing of the option.
  f.than = than;
  std::string message;
  ScanStop stop;
  const bool done = ScanNext(b.session().hunt(), *source, f, b.Progress(), &message, &stop);
  Scanned(b, done, message, stop);
}

// A picture of the hunt's range (of the next first scan's without a hunt)
// under a name, for next --than NAME.
void CmdSnap(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "snap NAME [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  ReadSource source = TakeSource(b, &args);
  Batch::CheckArgs(args, 1, 1, kUsage);
  std::string error;
  // The name is tested before the range is read, which can take long on a console.
  if (!Hunt::CheckSnapshotName(args[0], &error)) throw BatchError{kBatchBadInput, error};
  const Hunt& h = b.session().hunt();
  const uint32_t start = h.active() ? h.start() : h.next_start();
  const uint32_t end = h.active() ? h.end() : h.next_end();
  // The end belongs to the range, hence the 1: 80000000 to 801fffff gives 200000 bytes. The sum is
  // done in 64 bits, so that a range over all addresses does not wrap to 0.
  CheckCovers(source, start, uint64_t{end} - start + 1);
  Finished(b, b.session().hunt().Snap(*source, args[0], b.Progress()), "snapshot");
  b.out() << "snapshot " << ShownText(args[0]) << " " << Hex8(start) << " " << Hex8(end) << "\n";
}

void CmdUndo(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "undo");
  // False means there is no earlier step left; the hunt is then unchanged and no count is printed.
  if (!b.session().hunt().Undo()) throw BatchError{kBatchBadInput, "no scan to undo"};
  PrintCount(b);
}

void CmdRange(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "range START END");
  const uint32_t start = b.AddressArg(args[0], "the start");
  const uint32_t end = b.AddressArg(args[1], "the end");
  // An end below the start would wrap in the subtraction, so such a pair skips this check and is
  // left to SetRange, which has its own error text.
  if (end >= start) b.CheckAddress(start, uint64_t{end} - start + 1, MemoryAccess::kRead);
  std::string error;
  if (!b.session().hunt().SetRange(start, end, &error)) throw BatchError{kBatchBadInput, error};
}

void CmdAlign(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "align N");
  std::string error;
  // The limit of 4096 means the count fits the 32 bits it is cast to.
  if (!b.session().hunt().SetAlign(static_cast<uint32_t>(Batch::LengthArg(args[0], "the alignment", 4096)),
                                   &error)) {
    throw BatchError{kBatchBadInput, error};
  }
}

// A value as one word of a list line: a group's members joined by commas.
std::string ValueWord(const ScanType& type, const uchar* bytes) {
  std::string text = FormatScanValue(type, bytes);
  // The columns of a list line are parted by blanks, so blanks inside a value would shift the
  // columns after it for a script that splits the line. A group shown as `3 100 7` becomes
  // `3,100,7`.
  if (type.kind == ScanKind::kGroup) std::replace(text.begin(), text.end(), ' ', ',');
  return text;
}

std::string TypeWord(const ScanType& type) {
  // Gives one word per type for the same reason; a group's members are not spelled out, so its
  // word is just `group`.
  if (type.kind == ScanKind::kNumber) return NumberTypeName(type.number);
  if (type.kind == ScanKind::kGroup) return "group";
  return type.pattern.text ? "text" : "bytes";
}

// Address, type, the value now (read afresh: only the candidates' bytes),
// the value at the last scan, and with --first the value at the first.
void CmdList(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "list [N] [--first] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  ReadSource source = TakeSource(b, &args);
  // Taken out before the words are counted, so `list --first` still has its count left out and
  // shows 20.
  const bool first = TakeSwitch(&args, "--first");
  Batch::CheckArgs(args, 0, 1, kUsage);
  const uint64_t n = args.empty() ? 20 : Batch::LengthArg(args[0], "the count", 1u << 24);
  Hunt& h = b.session().hunt();
  if (!h.active()) throw BatchError{kBatchBadInput, "no hunt: `first` starts one"};
  const uint64_t shown = std::min(n, h.count());
  // An empty hunt and `list 0` print nothing and read nothing, and neither is an error.
  if (shown == 0) return;
  // Tests the hunt's whole range, although only the shown candidates' bytes are read. A dump that
  // holds a part of the range is thus refused before any line is printed.
  CheckCovers(source, h.start(), uint64_t{h.end()} - h.start() + 1);
  const ScanType& type = h.scan_type();
  // Ranks count from 0 and the printed names from 1: rank 0 is @1. The old values are fetched by
  // the same rank, so the columns of a line belong to one candidate.
  const ReadOutcome r = h.ReadNowBytes(*source, 0, shown, [&](uint64_t k, uint32_t adr, const uchar* now) {
    b.out() << "@" << k + 1 << " " << Hex8(adr) << " " << TypeWord(type) << " " << ValueWord(type, now) << " "
            << ValueWord(type, h.PreviousBytesAt(k));
    if (first) b.out() << " " << ValueWord(type, h.FirstBytesAt(k));
    b.out() << "\n";
  });
  if (r != ReadOutcome::kFinished) b.CheckLink();
}

// Drops candidates from the hunt, as a step that undo takes back.
void CmdDelete(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "delete @N");
  // An address or all: a breakpoint (debug_commands.cc).
  if (!IsCandidateWord(args[0])) return DeleteBreakpoints(b, args[0]);
  AddressTargets t;
  std::string error;
  // The limit of 1 stands for the single candidate that one `delete` drops.
  if (!ResolveAddressWord(args[0], b.session().hunt(), 1, &t, &error))
    throw BatchError{kBatchBadInput, error};
  // Drop works on the rank and not on the address. Later candidates then move up, so after `delete
  // @3` the old @4 is the new @3.
  b.session().hunt().Drop(t.ranks[0]);
  PrintCount(b);
}

// pointers ADDR [--offset N] [--depth N] [--file DUMP]: the chains that lead
// to ADDR now; pointers --keep ADDR: of the chains found before, those that
// still lead to ADDR. Prints the count, then up to --show N chains (20).
void CmdPointers(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] =
      "pointers [--keep] ADDR [--offset N] [--depth N] [--show N] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  ReadSource source = TakeSource(b, &args);
  const bool keep = TakeSwitch(&args, "--keep");
  std::string offset, depth, show;
  PointerScanOptions options;
  // Hex, unlike the depth and the count below. Options that are not given leave the defaults of
  // PointerScanOptions in place.
  if (TakeOption(&args, "--offset", &offset)) options.max_offset = Batch::HexArg(offset, "the offset", 0x100000);
  if (TakeOption(&args, "--depth", &depth)) {
    options.depth = static_cast<int>(Batch::LengthArg(depth, "the depth", 4));
    // LengthArg enforces the upper bound of 4 but lets 0 through, which would follow no word at
    // all.
    if (options.depth == 0) throw BatchError{kBatchBadInput, "the depth is 1 to 4"};
  }
  const uint64_t shown = TakeOption(&args, "--show", &show) ? Batch::LengthArg(show, "the count", 1u << 24) : 20;
  Batch::CheckArgs(args, 1, 1, kUsage);
  AddressTargets target;
  std::string error;
  if (!ResolveAddressWord(args[0], b.session().hunt(), 1, &target, &error))
    throw BatchError{kBatchBadInput, error};
  // A word can resolve to a number of addresses other than one, and the chains need a single place
  // to lead to.
  if (target.addresses.size() != 1) throw BatchError{kBatchBadInput, "pointers follows one address"};
  const uint32_t adr = target.addresses[0];
  // Tested before RAM is read, so a --keep without an earlier scan does not cost a full read.
  if (keep && !b.session().chains_found())
    throw BatchError{kBatchBadInput, "no chains to keep: `pointers ADDR` finds them"};
  // The picture: the dump itself, or the whole of RAM read at once.
  ImageSource read;
  // The cast succeeds when the source is a dump already in memory, which is then used directly;
  // null means that the bytes have to be read into a picture first. The picture is declared
  // outside the if, so it still exists when the scan uses it.
  const ImageSource* image = dynamic_cast<const ImageSource*>(source.source.get());
  if (image == nullptr) {
    Finished(b, ReadRamImage(*source, &read, b.Progress()), "read of RAM");
    image = &read;
  }
  bool truncated = false;
  b.session().ScanPointers(*image, adr, keep, options, &truncated);
  // The count covers all chains held, while the loop below prints only as many as --show allows:
  // with 35 chains and no option, the count says 35 and 20 lines follow.
  b.out() << b.session().chains().size() << " chains" << (truncated ? " (the most kept; there are more)" : "")
          << "\n";
  for (size_t i = 0; i < b.session().chains().size() && i < shown; ++i) {
    b.out() << FormatChain(b.session().chains()[i]) << "\n";
  }
}

// triage BASE [ADDR...]: BASE, BASE + 1, ... into the listed candidates (the
// first 16, or the addresses and @N given); triage undo puts them back.
void CmdTriage(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "triage BASE [ADDR...] | triage undo";
  // One word for BASE and up to kMaxSlots addresses.
  Batch::CheckArgs(args, 1, 1 + Triage::kMaxSlots, kUsage);
  std::string error;
  if (args[0] == "undo") {
    // The first check allows addresses, but `undo` takes none, so the words are counted again.
    Batch::CheckArgs(args, 1, 1, kUsage);
    // Taken before Undo runs, so that the message does not depend on what Undo leaves in the list.
    const size_t n = b.session().triage().slots().size();
    if (!b.session().triage().Undo(b.link(), &error)) throw BatchError{kBatchBadInput, error};
    b.CheckLink();
    b.out() << n << " put back\n";
    return;
  }
  const Hunt& h = b.session().hunt();
  // The type used when no hunt is under way and the addresses are given by hand: plain bytes.
  NumberType type{ValueType::kU8, 0};
  std::vector<uint32_t> at;
  if (args.size() == 1) {
    if (!h.active()) throw BatchError{kBatchBadInput, "no hunt under way: `first` starts one"};
    // Goes by rank, so these are the same candidates that `list` shows as @1, @2 and so on.
    for (uint64_t r = 0; r < h.count() && r < Triage::kMaxSlots; ++r) at.push_back(h.AddressAt(r));
  } else {
    for (size_t i = 1; i < args.size(); ++i) {
      AddressTargets t;
      if (!ResolveAddressWord(args[i], h, Triage::kMaxSlots, &t, &error)) throw BatchError{kBatchBadInput, error};
      at.insert(at.end(), t.addresses.begin(), t.addresses.end());
    }
  }
  if (h.active()) {
    // Holds for addresses typed by hand as well, because an active hunt decides the type of all
    // that is written here.
    if (h.scan_type().kind != ScanKind::kNumber) {
      throw BatchError{kBatchBadInput, "triage writes numbers; this hunt is of " + ScanTypeName(h.scan_type())};
    }
    type = h.scan_type().number;
  }
  int64_t base = 0;
  // Parsed only now, as the hunt may have changed the type: a base such as 1.5 needs a fixed point
  // type.
  if (!ParseNumber(args[0], type, false, &base, &error)) throw BatchError{kBatchBadInput, error};
  if (!b.session().triage().Start(b.link(), at, type, base, &error)) {
    // A failed start may be the link's fault, which is reported before the refusal's own text.
    b.CheckLink();
    throw BatchError{kBatchBadInput, error};
  }
  // Lists which number went where: with BASE 100 the first address got 100 and the second 101, so
  // a 101 seen in the game points to the second line.
  for (const TriageSlot& s : b.session().triage().slots()) {
    b.out() << Hex8(s.address) << " " << FormatNumber(type, s.written) << "\n";
  }
}

// session save FILE [--undo N]: the hunt, its snapshots and the run's watch
// entries in one file (N undo steps kept, 8 unless told); session load FILE
// [--anyway]: back, refused for a session made on another link unless
// --anyway. FILE is relative to the current folder, as every name typed.
void CmdSession(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "session save FILE [--undo N] | session load FILE [--anyway]";
  BatchArgs args = given;
  std::string undo;
  const bool has_undo = TakeOption(&args, "--undo", &undo);
  const bool anyway = TakeSwitch(&args, "--anyway");
  // With the options gone, both forms come down to the same two words, the verb and the file.
  Batch::CheckArgs(args, 2, 2, kUsage);
  const std::string path = b.session().SessionFile(args[1]);
  std::string error;
  if (args[0] == "save") {
    // --anyway belongs to `load`; here it is refused instead of ignored, as is --undo with `load`
    // further down.
    if (anyway) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
    const size_t keep = has_undo ? Batch::CountArg(undo, "the undo steps", 1000) : 8;
    if (!b.session().SaveHuntSession(b.session().hunt(), path, keep, b.session().watch().entries(), &error))
      throw BatchError{kBatchBadInput, error};
    b.out() << "saved " << path << ": " << b.session().hunt().count() << " candidates, "
            << std::min(keep, b.session().hunt().undo_depth()) << " undo steps, "
            << b.session().hunt().snapshots().size() << " snapshots, " << b.session().watch().size()
            << " watches";
    const PatchList& kept = b.session().patches();
    // Patches are mentioned only when there are some, so a session without them keeps the shorter
    // line.
    if (!kept.empty()) b.out() << ", " << kept.patches().size() << " patches";
    b.out() << "\n";
    return;
  }
  if (args[0] != "load" || has_undo) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  std::string made_on;
  // Reads only the name of the link first, so that a file from elsewhere can be refused while the
  // present hunt is still untouched.
  if (!b.session().HuntSessionLink(path, &made_on, &error)) throw BatchError{kBatchBadInput, error};
  if (!b.session().SameLink(made_on) && !anyway) {
    throw BatchError{kBatchBadInput, path + " was made on " +
                                         (made_on.empty() ? "an unnamed link" : ShownText(made_on)) +
                                         ", this run is on " + b.session().link_name() +
                                         ": session load FILE --anyway loads it"};
  }
  std::vector<WatchEntry> watches;
  size_t patches = 0;
  if (!b.session().LoadHuntSession(path, &b.session().hunt(), &watches, &error, &patches))
    throw BatchError{kBatchBadInput, error};
  // The watches are handed over only after the load has succeeded, so a failed one adds none.
  b.session().AddWatches(watches);
  PrintCount(b);
  if (patches > 0) b.out() << patches << (patches == 1 ? " patch" : " patches") << " added to the patch list\n";
}

// `delete` has its entry here for both of its uses, the second of which lives in
// debug_commands.cc. A line break in a usage parts two forms of one command.
constexpr BatchCommand kHuntCommands[] = {
    {"first", "first TYPE [OP VALUE...] [--file DUMP [--at ADDR]]", CmdFirst},
    {"next", "next OP [VALUE...] [--than first|NAME] [--file DUMP [--at ADDR]]", CmdNext},
    {"undo", "undo", CmdUndo},
    {"range", "range START END", CmdRange},
    {"align", "align N", CmdAlign},
    {"list", "list [N] [--first] [--file DUMP [--at ADDR]]", CmdList},
    {"delete", "delete @N\ndelete ADDR|all", CmdDelete},
    {"snap", "snap NAME [--file DUMP [--at ADDR]]", CmdSnap},
    {"pointers",
     "pointers ADDR [--offset N] [--depth N] [--show N] [--file DUMP [--at ADDR]]\n"
     "pointers --keep ADDR [--show N] [--file DUMP [--at ADDR]]",
     CmdPointers},
    {"triage", "triage BASE [ADDR...]\ntriage undo", CmdTriage},
    {"session", "session save FILE [--undo N]\nsession load FILE [--anyway]", CmdSession},
};

}  // namespace

// The span points into the constant table above, which lasts for the whole run, so the result can
// be kept.
std::span<const BatchCommand> HuntCommands() { return kHuntCommands; }

}  // namespace memkite
