// SPDX-License-Identifier: MIT
// Breakpoints as the user drives them: set or delete one at an address, let
// a stopped game go on, step it. One verb each, the same for the code
// screen's b, c and s and for the command mode's break, delete, continue and
// step: the front end parses or takes the cursor and says the outcome, the
// verb does it over the run's Debugger and words it. The reasons for a
// refusal come from here and from the Debugger (a branch, a delay slot, the
// stub's place, the hook), never from a front end.
#pragma once
#include <cstdint>
#include <string>

#include "debug/debugger.h"

namespace memkite {

// Why a verb refused when the game was not stopped; a front end may add how
// to get a stop ("`wait` waits for a breakpoint").
inline constexpr char kNotStoppedReason[] = "the game is not stopped";

// What a front end says when the run has no debugger (a link that serves no
// breakpoints, a screen opened without one).
inline constexpr char kNoDebuggerReason[] = "no breakpoints on this link";

// What every breakpoint verb says on a console that runs no code.
inline constexpr char kNoCodeReason[] =
    "the simulated console runs no code, so a breakpoint there is never reached: nothing was "
    "changed";

// Whether the console behind the link named `link_name` (MEMKITE_LINK) runs
// code: the simulated console ("sim", "sim:FILE") does not.
bool LinkRunsCode(const std::string& link_name);

// How a verb that needs a stop ended.
enum class StopFault { kNone, kNotStopped, kFailed };

// "stopped at ADDR", and " (in the hook)" for a stop in the hook.
// REQUIRES: d.stopped().
std::string StopText(const Debugger& d);

// Whether a breakpoint is set at `addr`.
bool HasBreakpoint(const Debugger& d, uint32_t addr);

// Plants a breakpoint at `addr` (Debugger::Break: the stub goes in with the
// first; one there already is kept). Returns true with "breakpoint at ADDR"
// in *message, and " (no hook: not flushed)" after it when no hook flushes
// the instruction cache; what the user should know in *note (lines, each
// with its newline, "" for nothing). On failure returns false with the
// reason in *message: the Debugger's (a branch, a delay slot, no room for
// the stub, a link that runs no code, the link's fault).
bool SetBreakpoint(Debugger& d, uint32_t addr, std::string* note, std::string* message);

// Takes the breakpoint at `addr` out, its words put back (with the last, the
// stub too). Returns true with "breakpoint deleted at ADDR" in *message and
// the notes in *note; false with the reason ("no breakpoint at ADDR ...",
// the link's fault).
bool DeleteBreakpoint(Debugger& d, uint32_t addr, std::string* note, std::string* message);

// Every breakpoint out, the stub too. Returns true with "every breakpoint
// deleted" in *message and the notes in *note; false with the reason.
bool DeleteAllBreakpoints(Debugger& d, std::string* note, std::string* message);

// Lets the stopped game go on. Returns true with "running until a
// breakpoint" in *message. On failure returns false with *fault:
// kNotStopped (kNotStoppedReason, nothing sent) or kFailed (the reason).
bool ContinueFromStop(Debugger& d, StopFault* fault, std::string* message);

// Runs the stop's one instruction and waits for the stop after it. Returns
// true with StopText in *message. On failure returns false with *fault:
// kNotStopped (kNotStoppedReason, nothing sent) or kFailed (the reason: the
// link's fault, a step that did not come back).
bool StepFromStop(Debugger& d, StopFault* fault, std::string* message);

}  // namespace memkite
