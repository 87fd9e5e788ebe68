// SPDX-License-Identifier: MIT
// The command mode's commands for the value hunt: first, next, undo, range,
// align, list, delete.
#include <algorithm>
#include <ostream>
#include <string>

#include "batch/batch.h"
#include "tools/number_text.h"

namespace memkite {
namespace {

HuntFilter FilterArgs(HuntType type, const BatchArgs& args, size_t from,
                      bool first, const char* usage) {
  HuntFilter f;
  if (from >= args.size()) {
    if (first) return f;  // unknown
    throw BatchError{kBatchBadInput, std::string("usage: ") + usage};
  }
  if (!ParseHuntOp(args[from], &f.op) || (first ? !HuntOpFirst(f.op) : !HuntOpNext(f.op))) {
    throw BatchError{kBatchBadInput,
                     Quoted(args[from]) + " is not an operation of a " + (first ? "first" : "next") +
                         " scan: " +
                         (first ? "unknown, =, !=, <, >, between"
                                : "=, !=, <, >, between, changed, unchanged, increased, decreased, "
                                  "increased-by, decreased-by")};
  }
  const size_t values = static_cast<size_t>(HuntOpValues(f.op));
  if (args.size() - from - 1 != values) {
    throw BatchError{kBatchBadInput, std::string(HuntOpName(f.op)) + " takes " +
                                         std::to_string(values) +
                                         (values == 1 ? " value" : " values")};
  }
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
    b.CheckLink();
    if (b.Interrupted()) throw BatchError{kBatchInterrupted, "interrupted: the hunt is as it was"};
    throw BatchError{kBatchLinkError, "the scan did not finish"};
  }
  PrintCount(b);
}

void CmdFirst(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "first TYPE [OP VALUE...]";
  Batch::CheckArgs(args, 1, 4, kUsage);
  HuntType type;
  if (!ParseHuntType(args[0], &type)) {
    throw BatchError{kBatchBadInput, Quoted(args[0]) + " is not a type: u8, s8, u16, s16, u32, s32"};
  }
  const HuntFilter f = FilterArgs(type, args, 1, true, kUsage);
  Scanned(b, b.hunt.First(b.link(), type, f, b.Progress()));
}

void CmdNext(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "next OP [VALUE...]";
  Batch::CheckArgs(args, 1, 3, kUsage);
  if (!b.hunt.active()) throw BatchError{kBatchBadInput, "no hunt under way: `first` starts one"};
  const HuntFilter f = FilterArgs(b.hunt.type(), args, 0, false, kUsage);
  Scanned(b, b.hunt.Next(b.link(), f, b.Progress()));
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
  if (end >= start) b.CheckAddress(start, uint64_t{end} - start + 1, MemoryAccess::kRead);
  std::string error;
  if (!b.hunt.SetRange(start, end, &error)) throw BatchError{kBatchBadInput, error};
}

void CmdAlign(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "align N");
  std::string error;
  if (!b.hunt.SetAlign(static_cast<uint32_t>(Batch::LengthArg(args[0], "the alignment", 4096)),
                       &error)) {
    throw BatchError{kBatchBadInput, error};
  }
}

// Address, type, the value now (read afresh, in page reads) and the value at
// the last scan.
void CmdList(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 1, "list [N]");
  const uint64_t n = args.empty() ? 20 : Batch::LengthArg(args[0], "the count", 1u << 24);
  Hunt& h = b.hunt;
  if (!h.active()) throw BatchError{kBatchBadInput, "no hunt: `first` starts one"};
  const uint64_t shown = std::min(n, h.count());
  if (shown == 0) return;
  const ReadOutcome r = h.ReadNow(b.link(), 0, shown, [&](uint64_t k, uint32_t adr, int64_t now) {
    b.out() << Hex8(adr);
    b.out() << " " << TypeName(h.type()) << " " << now << " " << h.PreviousAt(k) << "\n";
  });
  if (r != ReadOutcome::kFinished) b.CheckLink();
}

// Drops candidates from the hunt, as a step that undo takes back.
void CmdDelete(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "delete @N");
  if (!IsCandidateWord(args[0])) {
    throw BatchError{kBatchBadInput, "delete takes a candidate: @1 is the first that `list` shows"};
  }
  AddressTargets t;
  std::string error;
  if (!ResolveAddressWord(args[0], b.hunt, 1, &t, &error)) throw BatchError{kBatchBadInput, error};
  b.hunt.Drop(t.ranks[0]);
  PrintCount(b);
}

constexpr BatchCommand kHuntCommands[] = {
    {"first", "first TYPE [OP VALUE...]", CmdFirst},
    {"next", "next OP [VALUE...]", CmdNext},
    {"undo", "undo", CmdUndo},
    {"range", "range START END", CmdRange},
    {"align", "align N", CmdAlign},
    {"list", "list [N]", CmdList},
    {"delete", "delete @N", CmdDelete},
};

}  // namespace

std::span<const BatchCommand> HuntCommands() { return kHuntCommands; }

}  // namespace memkite
