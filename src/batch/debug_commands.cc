// SPDX-License-Identifier: MIT
// The command mode's breakpoints and registers: stub, hook, break, breaks,
// delete, wait, regs, set-reg, continue, step. They drive the debugger of
// the run (debug/debugger.h), which puts the resident stub into console RAM
// with the first breakpoint and takes it out with the last.
#include <cstdio>
#include <ostream>

#include "batch/batch.h"
#include "batch/command_help.h"
#include "platform/number_text.h"
#include "session/debug_run.h"

namespace memkite {

namespace {

// The simulated console runs no code of its own.
void CheckRunsCode(Batch& b) {
  // Called by `hook` (when it is given a word) and `break` before the debugger is asked for
  // anything, so a link without running code is refused with its reason. `stub` does without it,
  // because it only sets and shows the debugger's settings.
  if (!LinkRunsCode(b.session().link_name())) {
    throw BatchError{kBatchBadInput,
                     std::string(kNoCodeReason) + " (breakpoints work on the card, pcsxr and GDB servers)"};
  }
}

// Does not return, which callers such as StopRefused rely on to be non-returning themselves.
[[noreturn]] void Fail(Batch& b, const std::string& error) {
  b.CheckLink();  // a link that failed says so first
  throw BatchError{kBatchBadInput, error};
}

// A note may hold several lines, and each gets its own prefix: "a\nb" prints two notes. An empty
// note prints nothing, and a line break at the end adds no empty note, because the loop stops once
// the position reaches the size.
void SayNote(Batch& b, const std::string& note) {
  size_t at = 0;
  while (at < note.size()) {
    const size_t end = note.find('\n', at);
    // On the last line end is npos and the difference becomes a very large count, which substr
    // cuts to what is left.
    b.out() << "note: " << note.substr(at, end - at) << "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// The order of the attempts decides what a word means: first a candidate, then hex, then a loaded
// name. A name that also reads as a hex number is therefore taken as the number.
uint32_t AddressArg(Batch& b, const std::string& text) {
  if (IsCandidateWord(text)) return b.AddressArg(text, "the address");  // @N, as every address slot takes
  uint64_t v = 0;
  if (ParseBatchHex(text, 0xFFFFFFFF, &v)) return static_cast<uint32_t>(v);
  // A name of the loaded symbols (symbols FILE).
  uint32_t a = 0;
  if (b.session().symbols().Find(text, &a)) return a;
  throw BatchError{
      kBatchBadInput,
      "the address " + Quoted(text) + " is neither a hex address" +
          (b.session().symbols().size() ? " nor a loaded name" : " nor a name (symbols FILE loads names)")};
}

void SayStop(Batch& b) { b.out() << StopText(b.debugger()) << "\n"; }

void CmdStub(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 3, "stub [ADDR] [--timeout MS]");
  Debugger& d = b.debugger();
  // Words take effect one by one in the order typed, and the address and the option may come in
  // either order. With no words the loop is skipped and the command only reports.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--timeout") {
      if (i + 1 >= args.size()) throw BatchError{kBatchBadInput, "usage: stub [ADDR] [--timeout MS]"};
      // Steps over the option's value, so that the loop does not take it for an address on its
      // next turn.
      const uint64_t ms = Batch::CountArg(args[++i], "the time", 24ull * 3600 * 1000);
      if (ms < 100) throw BatchError{kBatchBadInput, "the time must be at least 100 ms"};
      d.SetStopTimeoutMs(ms);
      continue;
    }
    std::string error;
    if (!d.SetPlace(Batch::HexArg(args[i], "the place"), &error)) Fail(b, error);
  }
  b.out() << "stub " << Hex8(d.place()) << " (" << stub::kSize << " bytes), "
          << (d.installed() ? "in RAM" : "not in RAM") << ", a stop lets the game go after "
          << d.stop_timeout_ms() << " ms with no word from MEMKITE\n";
}

void CmdHook(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 1, "hook [ADDR|off]");
  Debugger& d = b.debugger();
  if (args.size() == 1) {
    CheckRunsCode(b);
    std::string error;
    // Zero stands for no hook, both in this call and in the report below, so `off` needs no
    // function of its own.
    const uint32_t word = args[0] == "off" ? 0 : AddressArg(b, args[0]);
    if (!d.SetHook(word, &error)) Fail(b, error);
  }
  // Reports what the debugger holds now, after a change as well as for plain `hook`.
  if (d.hook() == 0) {
    b.out() << "no hook: the instruction cache is not flushed after a patch\n";
  } else {
    b.out() << "hook " << Hex8(d.hook()) << "\n";
  }
}

void CmdBreak(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "break ADDR|NAME");
  CheckRunsCode(b);
  const uint32_t addr = AddressArg(b, args[0]);
  std::string note, message;
  if (!SetBreakpoint(b.debugger(), addr, &note, &message)) Fail(b, message);
  b.out() << "break " << Hex8(addr) << "\n";
  // Notes follow the line of the breakpoint, so the first line of a successful `break` has the
  // same form with or without them.
  SayNote(b, note);
}

void CmdBreaks(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "breaks");
  // Shows what the debugger already knows and does not look at the stub first, unlike regs,
  // continue and step.
  const Debugger& d = b.debugger();
  for (const Breakpoint& bp : d.breakpoints()) {
    b.out() << Hex8(bp.addr) << "  " << Hex8(bp.original[0]) << " " << Hex8(bp.original[1])
            << (d.stopped() && d.stop_pc() == bp.addr ? "  stopped here" : "") << "\n";
  }
  if (d.breakpoints().empty()) b.out() << "no breakpoints\n";
  // Printed apart from the list, as a stop may be at a place that is no breakpoint, for example
  // after `step`.
  if (d.stopped()) SayStop(b);
}

void CmdWait(Batch& b, const BatchArgs& args) {
  // Either no words or the option with its value; the option alone is refused.
  if (!(args.empty() || (args.size() == 2 && args[0] == "--timeout")))
    throw BatchError{kBatchBadInput, "usage: wait [--timeout MS]"};
  Debugger& d = b.debugger();
  if (!d.installed()) throw BatchError{kBatchBadInput, "no breakpoint is set: nothing to wait for"};
  // Without the option the limit is one day, 86400000 ms.
  const uint64_t ms =
      args.empty() ? 24ull * 3600 * 1000 : Batch::CountArg(args[1], "the time", 24ull * 3600 * 1000);
  bool stopped = false;
  std::string error;
  // The deadline is a point in time in microseconds: 5000 ms adds 5000000 to the present time. The
  // callback turns false on Ctrl-C, which ends the wait early.
  if (!d.WaitForStop(b.clock().NowMicros() + ms * 1000, [&b] { return !b.Interrupted(); },
                     &stopped, &error)) {
    Fail(b, error);
  }
  // Asked before the stop is tested, so that Ctrl-C is not reported as a wait that ran out.
  b.CheckInterrupted();
  if (!stopped) throw BatchError{kBatchLinkError, "no stop within " + std::to_string(ms) + " ms"};
  SayStop(b);
}

// A look at the stub first: a stop that came since the last command counts.
void Look(Batch& b) {
  std::string error;
  if (!b.debugger().Poll(&error)) Fail(b, error);
}

[[noreturn]] void NotStopped() {
  throw BatchError{kBatchBadInput, std::string(kNotStoppedReason) + " (`wait` waits for a breakpoint)"};
}

// Polls before it tests, so the registers read afterwards belong to the stop as it is now.
void RequireStop(Batch& b) {
  Look(b);
  if (!b.debugger().stopped()) NotStopped();
}

// A verb that needs a stop refused or failed.
[[noreturn]] void StopRefused(Batch& b, StopFault fault, const std::string& message) {
  // Gives a missing stop the same wording here as in RequireStop; other faults keep the debugger's
  // message.
  if (fault == StopFault::kNotStopped) NotStopped();
  Fail(b, message);
}

void CmdRegs(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "regs");
  RequireStop(b);
  const auto& r = b.debugger().registers();
  SayStop(b);
  // A cell takes 13 characters and the ending zero: the name padded to 4, a blank and 8 digits.
  char cell[24];
  // Stops short of the pc, which the line of the stop above already gives.
  for (int n = 0; n < kRegPc; ++n) {
    std::snprintf(cell, sizeof cell, "%-4s %08x", RegisterName(n), r[n]);
    // A row ends after every fourth register, at n = 3, 7, 11 and so on, and after the last one
    // even if its row is not full.
    b.out() << cell << ((n % 4 == 3 || n == kRegPc - 1) ? "\n" : "  ");
  }
}

void CmdSetReg(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "set-reg NAME VALUE");
  int n = 0;
  if (!ParseRegisterName(args[0], &n)) {
    throw BatchError{kBatchBadInput, "no register " + Quoted(args[0]) +
                                         " (zero, at, v0 .. ra, hi, lo)"};
  }
  // Name and value are read before the console is asked for a stop, so a typing error is reported
  // first.
  const uint32_t value = Batch::HexArg(args[1], "the value");
  RequireStop(b);
  std::string error;
  if (!b.debugger().SetRegister(n, value, &error)) Fail(b, error);
  b.out() << RegisterName(n) << " " << Hex8(value) << " (on continue)\n";
}

void CmdContinue(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "continue");
  Look(b);
  StopFault fault = StopFault::kNone;
  std::string message;
  // Success prints nothing, whereas `step` ends in a new stop and prints it.
  if (!ContinueFromStop(b.debugger(), &fault, &message)) StopRefused(b, fault, message);
}

void CmdStep(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "step");
  Look(b);
  StopFault fault = StopFault::kNone;
  std::string message;
  if (!StepFromStop(b.debugger(), &fault, &message)) StopRefused(b, fault, message);
  SayStop(b);
}

// `delete` is missing here because its entry is in the hunt's table; CmdDelete passes words that
// name no candidate to DeleteBreakpoints.
const BatchCommand kDebugCommands[] = {
    {"stub", "stub [ADDR] [--timeout MS]", CmdStub},
    {"hook", "hook [ADDR|off]", CmdHook},
    {"break", "break ADDR|NAME", CmdBreak},
    {"breaks", "breaks", CmdBreaks},
    {"wait", "wait [--timeout MS]", CmdWait},
    {"regs", "regs", CmdRegs},
    {"set-reg", "set-reg NAME VALUE", CmdSetReg},
    {"continue", "continue", CmdContinue},
    {"step", "step", CmdStep},
};

}  // namespace

std::span<const BatchCommand> DebugCommands() { return kDebugCommands; }

// Stands outside the unnamed namespace because CmdDelete in hunt_commands.cc calls it.
void DeleteBreakpoints(Batch& b, const std::string& which) {
  std::string note, message;
  Debugger& d = b.debugger();
  // With nothing set, a word other than `all` was probably meant for a candidate, so the message
  // explains both uses. `all` still goes on to the debugger.
  if (d.breakpoints().empty() && which != "all") {
    throw BatchError{kBatchBadInput, "delete takes a candidate (@1 is the first that `list` "
                                     "shows) or a breakpoint's address (none is set)"};
  }
  // The word is resolved as an address only when it is not `all`, which would otherwise be looked
  // up as a name.
  const bool ok = which == "all" ? DeleteAllBreakpoints(d, &note, &message)
                                 : DeleteBreakpoint(d, AddressArg(b, which), &note, &message);
  if (!ok) Fail(b, message);
  SayNote(b, note);
}

}  // namespace memkite
