// SPDX-License-Identifier: MIT
#include "session/debug_run.h"

#include <algorithm>

#include "platform/number_text.h"

namespace memkite {

namespace {

// Turns the Debugger's results into the messages and fault kinds the front ends show, keeping no
// state here. The breakpoint verbs clear the note, call the Debugger and word the message only on
// success, so a refusal keeps the Debugger's own reason. Continue and step ask NotStopped first;
// it returns true when it has refused, and they then leave without calling the Debugger.
bool NotStopped(const Debugger& d, StopFault* fault, std::string* message) {
  if (d.stopped()) return false;
  *fault = StopFault::kNotStopped;
  *message = kNotStoppedReason;
  return true;
}

}  // namespace

bool LinkRunsCode(const std::string& link_name) {
  // Position 0 lets rfind match at the start only: "sim:ram.bin" is the simulated console, while
  // "simulator" lacks the colon and counts as running code.
  return link_name != "sim" && link_name.rfind("sim:", 0) != 0;
}

std::string StopText(const Debugger& d) {
  return "stopped at " + Hex8(d.stop_pc()) + (d.stopped_in_hook() ? " (in the hook)" : "");
}

bool HasBreakpoint(const Debugger& d, uint32_t addr) {
  return std::any_of(d.breakpoints().begin(), d.breakpoints().end(),
                     [addr](const Breakpoint& b) { return b.addr == addr; });
}

bool SetBreakpoint(Debugger& d, uint32_t addr, std::string* note, std::string* message) {
  note->clear();
  if (!d.Break(addr, note, message)) return false;
  *message = "breakpoint at " + Hex8(addr);
  // A stop under way flushes as the game goes on; otherwise only a hook does.
  if (d.hook() == 0 && !d.stopped()) *message += " (no hook: not flushed)";
  return true;
}

bool DeleteBreakpoint(Debugger& d, uint32_t addr, std::string* note, std::string* message) {
  note->clear();
  if (!d.Delete(addr, note, message)) return false;
  *message = "breakpoint deleted at " + Hex8(addr);
  return true;
}

bool DeleteAllBreakpoints(Debugger& d, std::string* note, std::string* message) {
  note->clear();
  if (!d.DeleteAll(note, message)) return false;
  *message = "every breakpoint deleted";
  return true;
}

bool ContinueFromStop(Debugger& d, StopFault* fault, std::string* message) {
  *fault = StopFault::kNone;
  if (NotStopped(d, fault, message)) return false;
  if (!d.Continue(message)) {
    *fault = StopFault::kFailed;
    return false;
  }
  *message = "running until a breakpoint";
  return true;
}

bool StepFromStop(Debugger& d, StopFault* fault, std::string* message) {
  *fault = StopFault::kNone;
  if (NotStopped(d, fault, message)) return false;
  // Step waits for the stop that follows, so on success the game is stopped again and StopText has
  // an address to give.
  if (!d.Step(message)) {
    *fault = StopFault::kFailed;
    return false;
  }
  *message = StopText(d);
  return true;
}

}  // namespace memkite
