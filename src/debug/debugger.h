// SPDX-License-Identifier: MIT
// Breakpoints and registers over a link that can only read and write RAM:
// the resident stub (stub.h) put into console RAM with the first
// breakpoint and taken out, every byte put back, with the last; execute
// breakpoints as a jump over two instructions; a stop's registers, read and
// written; continue and step (the step's instruction run out of line in the
// stub, a branch's way chosen with the stop's registers); the instruction
// cache flushed through a hook the game already calls, when one is named.
//
// A plain engine over ConsoleMemory and a Clock: the command mode, the GDB
// server and the screen drive the same verbs. Errors come back as false
// with the reason; `note`s say what the user should know of a success (no
// hook to flush through, a flush that did not come).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debug/console_memory.h"
#include "debug/stub.h"
#include "platform/clock.h"

namespace memkite {

// Registers of a stop by number: r0..r31, then these.
inline constexpr int kRegHi = 32;
inline constexpr int kRegLo = 33;
inline constexpr int kRegPc = 34;
inline constexpr int kRegCount = 35;

// "zero" .. "ra", "hi", "lo", "pc".
const char* RegisterName(int n);
// A register by name ("v0", "$v0", "r2", "$2", "s8" for fp, "hi", "lo",
// "pc"), in either case. On success returns true with *n set.
bool ParseRegisterName(const std::string& text, int* n);

// How long the stub holds a stop with no word from the PC before it lets the
// game go on by itself.
inline constexpr uint64_t kDefaultStopTimeoutMs = 30000;

struct Breakpoint {
  uint32_t addr = 0;
  int slot = 0;
  uint32_t original[2] = {0, 0};  // the two words the patch displaced
};

class Debugger {
 public:
  Debugger(ConsoleMemory& memory, Clock& clock) : memory_(memory), clock_(clock) {}

  // Called between looks at the console while a wait lasts, so that the game
  // runs between them (every look halts it): the front end sleeps a little or
  // does its own work. None by default.
  void SetPause(std::function<void()> pause) { pause_ = std::move(pause); }

  // The link cannot run code (the simulated console): every verb that would
  // patch says `why` and changes nothing.
  void SetNoCode(std::string why) { no_code_ = std::move(why); }

  // Where the stub goes (a KSEG0 address, see stub::CheckPlace). Only while
  // it is not in RAM. On failure returns false with the reason.
  bool SetPlace(uint32_t place, std::string* error);
  uint32_t place() const { return place_; }
  // How long a stop waits with no word from the PC (at least 100 ms).
  void SetStopTimeoutMs(uint64_t ms);
  uint64_t stop_timeout_ms() const { return timeout_ms_; }
  // The word the game calls through (a function pointer), 0 for none. While
  // the stub is in RAM, the word is pointed at the stub's hook routine, which
  // calls on what it held. On failure returns false with the reason.
  bool SetHook(uint32_t word_addr, std::string* error);
  uint32_t hook() const { return hook_word_; }

  // Plants an execute breakpoint at `addr`: refused with the reason where the
  // words are a branch or a delay slot, where addr + 4 is a nearby branch's
  // target, where the jump cannot reach the stub, or where the stub's place
  // is not unused. The stub goes in with the first one.
  bool Break(uint32_t addr, std::string* note, std::string* error);
  // Removes the breakpoint at `addr` (its two words put back); with the last
  // one, the stub and the hook word too (at once, or once the game has left
  // the stub after a stop).
  bool Delete(uint32_t addr, std::string* note, std::string* error);
  bool DeleteAll(std::string* note, std::string* error);
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
  bool installed() const { return installed_; }

  // Looks at the stub: a new stop is read (its registers too) and the PC's
  // word given while stopped (a beat, when due). On failure returns false.
  bool Poll(std::string* error);
  bool stopped() const { return stopped_; }
  uint32_t stop_pc() const { return regs_[kRegPc]; }
  // The stop came from the hook (an interrupt), not a breakpoint.
  bool stopped_in_hook() const { return stopped_ && which_ == stub::kHookSlot; }
  // Stops seen so far and stops the stub let go by itself.
  uint64_t hits() const { return hits_; }
  uint32_t timeouts() const { return timeouts_; }
  // r0..r31, HI, LO, PC of the stop (kRegCount values).
  const std::array<uint32_t, kRegCount>& registers() const { return regs_; }
  // Sets a register of the stop; it takes effect on continue. The PC cannot
  // be written, nor r0. On failure returns false with the reason.
  bool SetRegister(int n, uint32_t value, std::string* error);

  // Lets a stopped game go on (through the displaced words).
  bool Continue(std::string* error);
  // Runs the stop's one instruction (a branch with its delay slot) and stops
  // after it; returns once the new stop is read. On failure returns false.
  bool Step(std::string* error);
  // Asks the hook to stop at its next call (needs a hook and the stub). On
  // failure returns false with the reason.
  bool RequestStop(std::string* error);
  // Withdraws a request the hook has not taken yet.
  bool CancelStopRequest(std::string* error);

  // Waits on the clock until a stop is seen or `deadline_us` passes, calling
  // `between` (work of the front end; returns false to give up) after each
  // look. On failure (the link) returns false with the reason.
  bool WaitForStop(uint64_t deadline_us, const std::function<bool()>& between, bool* stopped,
                   std::string* error);

  // Ends the debugging: a stop goes on, every breakpoint goes, and the stub
  // and the hook word are put back once the game has left the stub (until
  // `deadline_us` on the clock; after it *note says the stub stayed).
  bool Finish(uint64_t deadline_us, std::string* note, std::string* error);
  bool uninstall_pending() const { return uninstall_pending_; }

  // The clock's time, for deadlines.
  uint64_t now_us() { return clock_.NowMicros(); }

  // The stub's own word at a block field, for tests and the screen.
  bool ReadField(uint32_t field, uint32_t* value, std::string* error);

 private:
  bool Install(std::string* error);
  bool TryUninstall(std::string* error);
  bool CheckPlacePlantable(uint32_t addr, std::string* error);
  bool Flush(std::string* note, std::string* error);
  bool Beat(uint32_t waited, std::string* error);
  bool ReadStop(std::string* error);
  bool Release(uint32_t ret, std::string* error);
  // The word at `addr` as the game's code has it (a patch's original).
  bool CodeWord(uint32_t addr, uint32_t* word, std::string* error);
  // Where a resume at `at` goes: a breakpoint's return slot, or the resume
  // slot written for it. *words gets the resume slot's new words (empty when
  // none is needed).
  uint32_t ResumeRoute(uint32_t at, std::vector<uint32_t>* words);
  bool WriteWords(uint32_t addr, const std::vector<uint32_t>& words, std::string* error);
  bool WriteWord(uint32_t addr, uint32_t word, std::string* error) {
    return WriteWords(addr, {word}, error);
  }
  const Breakpoint* At(uint32_t addr) const;
  void Pause() {
    if (pause_) pause_();
  }
  bool Refuse(std::string* error) const;

  ConsoleMemory& memory_;
  Clock& clock_;
  std::string no_code_;
  std::function<void()> pause_;
  uint32_t place_ = stub::kDefaultPlace;
  uint64_t timeout_ms_ = kDefaultStopTimeoutMs;
  uint32_t hook_word_ = 0;
  bool hook_planted_ = false;
  uint32_t hook_old_ = 0;
  stub::Image image_;
  bool installed_ = false;
  bool uninstall_pending_ = false;
  std::vector<uint8_t> saved_;  // the place's bytes before the stub
  std::vector<Breakpoint> breakpoints_;
  uint32_t flush_req_ = 0;
  // The stop.
  bool stopped_ = false;
  int which_ = -1;
  uint32_t seen_hits_ = 0;
  uint64_t hits_ = 0;
  uint32_t timeouts_ = 0;
  std::array<uint32_t, kRegCount> regs_{};
  bool regs_dirty_ = false;
  // The beat and the spin rate it measures.
  uint32_t beat_ = 0;
  uint64_t last_beat_us_ = 0;
  bool beat_measured_ = false;
  double spins_per_second_ = 0;
};

}  // namespace memkite
