// SPDX-License-Identifier: MIT
#include "batch/watch_commands.h"

#include <cstdio>
#include <ostream>

#include "tools/atomic_file.h"
#include "tools/cheat_codes.h"
#include "tools/dump.h"
#include "tools/number_text.h"

namespace memkite {

namespace {

WatchType TypeArg(const std::string& text) {
  WatchType t;
  if (!ParseType(text, &t)) {
    throw BatchError{kBatchBadInput, "the type " + Quoted(text) + " is not u8, s8, u16, s16, u32 or s32"};
  }
  return t;
}

uint32_t ValueArg(const std::string& text, WatchType type) {
  uint32_t bits;
  std::string error;
  if (!ParseValue(text, type, &bits, &error)) throw BatchError{kBatchBadInput, "the value: " + error};
  return bits;
}

}  // namespace

void Batch::Sleep(uint64_t ms) {
  if (watch.LockedCount() == 0 && !cheats.Running()) {
    sleep_(ms);
    return;
  }
  const uint64_t end = clock_.NowMicros() + ms * 1000;
  for (;;) {
    WriteDueLocks();
    const uint64_t now = clock_.NowMicros();
    if (now >= end) return;
    const uint64_t until = locks.next() < end ? locks.next() : end;
    sleep_(until > now ? (until - now + 999) / 1000 : 0);
  }
}

void Batch::WriteDueLocks() {
  if ((watch.LockedCount() == 0 && !cheats.Running()) || !locks.Due(clock_.NowMicros())) return;
  if (cheats.Running()) {
    cheats.Round(link_, &watch);
  } else {
    WriteLocks(link_, watch);
  }
  CheckLink();
}

void CmdDump(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 3, 3, "dump ADDR LEN FILE");
  const uint32_t adr = Batch::HexArg(args[0], "the address");
  const uint64_t len = Batch::HexArg(args[1], "the length", uint64_t{1} << 32);
  std::string error;
  if (DumpRange(b.link(), adr, len, args[2], nullptr, &error) != TransferOutcome::kDone) {
    b.CheckLink();  // a wrong answer ends the run with the link's status
    throw BatchError{kBatchBadInput, "dump: " + error};
  }
  b.out() << "dump " << Hex8(adr) << " " << std::hex << len << std::dec << " " << args[2] << "\n";
}

void CmdLoad(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "load FILE ADDR");
  const uint32_t adr = Batch::HexArg(args[1], "the address");
  uint64_t size = 0;
  std::string error;
  if (!CheckLoad(args[0], adr, &size, &error)) throw BatchError{kBatchBadInput, "load: " + error};
  if (LoadFile(b.link(), args[0], adr, nullptr, &error) != TransferOutcome::kDone) {
    b.CheckLink();
    throw BatchError{kBatchBadInput, "load: " + error};
  }
  b.out() << "load " << args[0] << " " << Hex8(adr) << " " << std::hex << size << std::dec << "\n";
}

void CmdWatch(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 3, "watch ADDR TYPE [NAME]");
  WatchEntry e;
  e.address = Batch::HexArg(args[0], "the address");
  e.type = TypeArg(args[1]);
  if (args.size() == 3) e.name = args[2];
  b.watch.Add(e);
  uint32_t value = 0;
  ReadValues(b.link(), b.watch.entries(), b.watch.size() - 1, 1, &value);
  b.CheckLink();
  b.out() << "watch " << Hex8(e.address) << " " << TypeName(e.type) << " "
          << FormatDecimal(value, e.type) << " " << FormatHex(value, e.type)
          << (e.name.empty() ? "" : " ") << e.name << "\n";
}

void CmdLock(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 3, 3, "lock ADDR TYPE VALUE");
  const uint32_t adr = Batch::HexArg(args[0], "the address");
  const WatchType type = TypeArg(args[1]);
  const uint32_t bits = ValueArg(args[2], type);
  b.watch.Lock(adr, type, bits);
  WriteValue(b.link(), adr, type, bits);  // at once, then at the locks' rate
  b.CheckLink();
  b.out() << "lock " << Hex8(adr) << " " << TypeName(type) << " " << FormatDecimal(bits, type) << "\n";
}

void CmdUnlock(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "unlock ADDR");
  const uint32_t adr = Batch::HexArg(args[0], "the address");
  if (b.watch.Unlock(adr) == 0) throw BatchError{kBatchBadInput, "no lock at " + Hex8(adr)};
  b.out() << "unlock " << Hex8(adr) << "\n";
}

void CmdLockRate(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "locks PER_SECOND");
  const uint64_t rate = Batch::CountArg(args[0], "the rate", LockClock::kMaxRate);
  if (!b.locks.SetRate(static_cast<int>(rate))) {
    throw BatchError{kBatchBadInput, "the rate is 1 to 1000 a second"};
  }
}

void CmdCodes(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "codes");
  std::string text, error;
  if (!ExportCodes(b.watch.entries(), true, {}, false, &text, &error)) {
    throw BatchError{kBatchBadInput, "codes: " + error};
  }
  b.out() << text;
}

void CmdImport(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "import FILE");
  std::string text, error;
  if (!ReadWholeFile(args[0], &text, &error)) throw BatchError{kBatchBadInput, "import: " + error};
  CodeImport got;
  if (!ParseCodes(text, &got, &error)) {
    throw BatchError{kBatchBadInput, "import: " + args[0] + ": " + error + " (nothing imported)"};
  }
  for (const std::string& s : got.skipped) b.out() << "skip " << args[0] << " " << s << "\n";
  b.watch.LockAll(got.entries);
  b.out() << "import " << got.entries.size() << "\n";
}

namespace {

constexpr BatchCommand kWatchCommands[] = {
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

std::span<const BatchCommand> WatchCommands() { return kWatchCommands; }

}  // namespace memkite
