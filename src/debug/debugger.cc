// SPDX-License-Identifier: MIT
#include "debug/debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "debug/control_flow.h"

namespace memkite {

namespace {

using namespace stub;

// Runs breakpoints, steps and stops on a console whose memory can only be read and written. A stub
// placed in unused RAM catches patched instructions; the game's words are kept in breakpoints_ and
// run from return slots in the stub. Break installs the stub when needed, Poll notices a stop and
// keeps it alive with beats, and Continue or Step writes the way onward before Release clears the
// flag. Deleting the last breakpoint takes the stub out, at once or in a later Poll. The stub's
// words in RAM and the copies held here must change together.
const char* const kNames[kRegCount] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3",
    "t4",   "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
    "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra", "hi", "lo", "pc"};

// The console's speed before one is measured: spins of the stub's wait a
// second on a real console, about. A faster console lets a first stop go
// sooner; the PC measures the speed with its second word to the stop.
constexpr double kAssumedSpinsPerSecond = 2.0e6;
// The PC's word to a stop, at least this often.
constexpr uint64_t kBeatUs = 250000;
// How far around a breakpoint the code is searched for branches into it.
constexpr uint32_t kTargetSearch = 4096;
// How long a flush through the hook, and a step, may take to come.
constexpr uint64_t kFlushWaitUs = 3000000;
constexpr uint64_t kStepWaitUs = 5000000;
constexpr uint32_t kRamBytes = 2u << 20;

uint32_t Le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe(uint32_t v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Hex8(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Drops the segment bits, so 0x80010000 and 0xa0010000 compare equal.
uint32_t Phys(uint32_t a) { return a & 0x1FFFFFFFu; }

}  // namespace

const char* RegisterName(int n) { return n >= 0 && n < kRegCount ? kNames[n] : "?"; }

// Names are tried before numbers, so ra is found in the table before its r could be taken as the
// prefix of a number. $A0, a0, r4 and 4 all give 4, and s8 gives fp. Numbers stop at 31; hi, lo
// and pc are known by name only.
bool ParseRegisterName(const std::string& text, int* n) {
  std::string s;
  for (char c : text) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!s.empty() && s[0] == '$') s = s.substr(1);
  if (s == "s8") s = "fp";
  for (int i = 0; i < kRegCount; ++i) {
    if (s == kNames[i]) {
      *n = i;
      return true;
    }
  }
  if (!s.empty() && s[0] == 'r') s = s.substr(1);
  // At most two digits get through, so stoi can neither throw nor overflow.
  if (s.empty() || s.size() > 2 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  const int v = std::stoi(s);
  if (v > 31) return false;
  *n = v;
  return true;
}

// True means refused: callers return false at once with the reason already in *error.
bool Debugger::Refuse(std::string* error) const {
  if (no_code_.empty()) return false;
  *error = no_code_;
  return true;
}

bool Debugger::SetPlace(uint32_t place, std::string* error) {
  // Patches in the game jump to the present place, so it must not change while the stub is
  // installed.
  if (installed_) {
    *error = "the stub is in RAM at " + Hex8(place_) +
             ": delete every breakpoint before you move it";
    return false;
  }
  if (!CheckPlace(place, error)) return false;
  place_ = place;
  return true;
}

void Debugger::SetStopTimeoutMs(uint64_t ms) { timeout_ms_ = std::max<uint64_t>(ms, 100); }

bool Debugger::WriteWords(uint32_t addr, const std::vector<uint32_t>& words, std::string* error) {
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) PutLe(words[i], &bytes[4 * i]);
  return memory_.Write(addr, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
}

bool Debugger::ReadField(uint32_t field, uint32_t* value, std::string* error) {
  uint8_t b[4];
  if (!memory_.Read(place_ + field, 4, b, error)) return false;
  *value = Le(b);
  return true;
}

// The pointer is into breakpoints_ and lasts only until a breakpoint is added or erased.
const Breakpoint* Debugger::At(uint32_t addr) const {
  for (const Breakpoint& b : breakpoints_)
    if (b.addr == addr) return &b;
  return nullptr;
}

// Gives the game's own word even where a patch covers it. With a breakpoint at 0x80010000, asking
// for 0x80010004 gives original[1] with no read of the console.
bool Debugger::CodeWord(uint32_t addr, uint32_t* word, std::string* error) {
  for (const Breakpoint& b : breakpoints_) {
    if (Phys(addr) == Phys(b.addr) || Phys(addr) == Phys(b.addr + 4)) {
      *word = b.original[Phys(addr) == Phys(b.addr) ? 0 : 1];
      return true;
    }
  }
  uint8_t w[4];
  if (!memory_.Read(addr, 4, w, error)) return false;
  *word = Le(w);
  return true;
}

// An address of 0 clears the hook. Before the stub is installed the address is only remembered,
// and Install plants it.
bool Debugger::SetHook(uint32_t word_addr, std::string* error) {
  if (Refuse(error)) return false;
  if (word_addr != 0 && ((word_addr & 3) != 0 || Phys(word_addr) >= kRamBytes ||
                         (word_addr >> 28 != 0x8 && word_addr >> 28 != 0xA && word_addr >> 28 != 0))) {
    *error = "the hook must be a word in RAM (the function pointer the game calls)";
    return false;
  }
  if (installed_ && hook_planted_) {
    // Put the old hook's pointer back first.
    uint32_t now = 0;
    if (!CodeWord(hook_word_, &now, error)) return false;
    // The old pointer goes back only if the word still holds the stub's hook; a pointer the game
    // has since stored there is left alone.
    if (now == image_.hook && !WriteWord(hook_word_, hook_old_, error)) return false;
    hook_planted_ = false;
  }
  hook_word_ = word_addr;
  if (installed_ && hook_word_ != 0) {
    uint32_t old = 0;
    if (!CodeWord(hook_word_, &old, error)) return false;
    // The stub's own address must not be kept as the old pointer, or taking the hook out would
    // leave the word pointing into the stub.
    if (old == image_.hook) old = 0;
    hook_old_ = old;
    // The old pointer is stored in the stub first, so it is in place by the time the game can come
    // through the hook.
    if (!WriteWord(place_ + kOldHook, old, error) || !WriteWord(hook_word_, image_.hook, error))
      return false;
    hook_planted_ = true;
    // Patches made before the hook was there are flushed now.
    if (!breakpoints_.empty()) {
      std::string note;
      if (!Flush(&note, error)) return false;
    }
  }
  return true;
}

bool Debugger::Install(std::string* error) {
  if (!CheckPlace(place_, error)) return false;
  if (!Build(place_, &image_, error)) return false;
  saved_.assign(kSize, 0);
  if (!memory_.Read(place_, kSize, saved_.data(), error)) return false;
  // A single nonzero byte refuses the place, before anything has been written to it.
  for (uint32_t i = 0; i < kSize; ++i) {
    if (saved_[i] != 0) {
      *error = "the stub's place " + Hex8(place_) + " is not unused (the byte at " +
               Hex8(place_ + i) + " is not 0): choose another with `stub ADDR` (" +
               std::to_string(kSize) + " bytes of zeros, below 0x80008000 for the first " +
               std::to_string(kBlockSize) + ")";
      return false;
    }
  }
  std::vector<uint32_t> block(kBlockSize / 4, 0);
  block[kMagicAt / 4] = kMagic;
  block[kVersionAt / 4] = kVersion;
  // A timeout of 1000 ms gives 2,000,000 spins; the cap keeps the value within 32 bits.
  block[kLimit / 4] = static_cast<uint32_t>(
      std::min(4.0e9, kAssumedSpinsPerSecond * static_cast<double>(timeout_ms_) / 1000.0));
  // Until a slot is used: its return slot is the resume slot (a stale jump
  // from the cache after a delete comes back through the words put back).
  HoldConsole hold(memory_);
  // Code and block are both in RAM before a hook or a patch gives the game a way into them.
  if (!WriteWords(place_ + kTrampolines, image_.words, error) ||
      !WriteWords(place_, block, error)) {
    return false;
  }
  installed_ = true;
  seen_hits_ = 0;
  hits_ = 0;
  timeouts_ = 0;
  flush_req_ = 0;
  beat_ = 0;
  beat_measured_ = false;
  if (hook_word_ != 0) {
    const uint32_t hook = hook_word_;
    // Cleared and set again through SetHook, which plants the pointer now that installed_ is true.
    hook_word_ = 0;
    if (!SetHook(hook, error)) return false;
  }
  return true;
}

// True also when the removal had to be put off; installed_ tells which. Poll tries again while
// uninstall_pending_ is set.
bool Debugger::TryUninstall(std::string* error) {
  if (!installed_ || !breakpoints_.empty()) return true;
  if (stopped_) {
    uninstall_pending_ = true;  // once the stop has gone on
    return true;
  }
  HoldConsole hold(memory_);
  if (hook_planted_) {
    uint32_t now = 0;
    if (!CodeWord(hook_word_, &now, error)) return false;
    if (now == image_.hook && !WriteWord(hook_word_, hook_old_, error)) return false;
    hook_planted_ = false;
  }
  // Only once the game has left the stub: no stop is under way, and the
  // program counter is not in it.
  uint32_t inside = 0, pc = 0;
  if (!ReadField(kInside, &inside, error) || !memory_.Status(&pc, error)) return false;
  const bool in_stub = Phys(pc) >= Phys(place_) && Phys(pc) < Phys(place_) + kSize;
  if (inside != 0 || in_stub) {
    uninstall_pending_ = true;
    return true;
  }
  if (!memory_.Write(place_, saved_.data(), kSize, error)) return false;
  installed_ = false;
  uninstall_pending_ = false;
  return true;
}

// Refuses an address unless two whole instructions there can be replaced by the patch. It only
// reads, so a refusal leaves the game and the breakpoint list as they were.
bool Debugger::CheckPlacePlantable(uint32_t addr, std::string* error) {
  const std::string at = Hex8(addr);
  if ((addr & 3) != 0) {
    *error = at + " is not the address of an instruction (a multiple of 4)";
    return false;
  }
  if (PlaceInSegmentOf(place_, addr) == 0 || Phys(addr) + 8 > kRamBytes) {
    *error = "code at " + at + " cannot jump to the stub: breakpoints go in RAM "
             "(00000000, 80000000 or a0000000 and up; code in ROM or the scratchpad cannot be "
             "patched)";
    return false;
  }
  // Compares the patch's 8 bytes with the whole stub, so a patch that starts just before the stub
  // and runs into it is refused too.
  if (Phys(addr) + 8 > Phys(place_) && Phys(addr) < Phys(place_) + kSize) {
    *error = at + " is in the stub itself";
    return false;
  }
  for (const Breakpoint& b : breakpoints_) {
    // With a breakpoint at 0x80010000, both 0x80010004 and 0x8000fffc are refused, while
    // 0x80010008 is free.
    if (Phys(b.addr) != Phys(addr) && Phys(b.addr) + 8 > Phys(addr) && Phys(b.addr) < Phys(addr) + 8) {
      *error = "a breakpoint at " + Hex8(b.addr) + " already covers " + at +
               " (a breakpoint takes two instructions)";
      return false;
    }
  }
  uint32_t before = 0, first = 0, second = 0;
  // Read through CodeWord, because beside another breakpoint the raw memory holds that patch and
  // not the game's instruction.
  if (!CodeWord(addr, &first, error) || !CodeWord(addr + 4, &second, error)) return false;
  if (Phys(addr) >= 4 && !CodeWord(addr - 4, &before, error)) return false;
  if (FlowOf(first, addr).transfers) {
    *error = at + " holds a branch or jump, which cannot be moved: break on the instruction "
             "before it or at its target";
    return false;
  }
  if (FlowOf(second, addr + 4).transfers) {
    *error = "the instruction after " + at + " is a branch or jump, which a breakpoint would "
             "move: break 4 bytes earlier or later";
    return false;
  }
  if (Phys(addr) >= 4 && FlowOf(before, addr - 4).transfers) {
    *error = at + " is the delay slot of the branch before it: break on the branch's "
             "instruction before it or at its target";
    return false;
  }
  // A branch into the second word would run the patch's delay slot alone.
  const uint32_t lo = Phys(addr) > kTargetSearch ? addr - kTargetSearch : addr - Phys(addr);
  // The range stays within RAM in the address's own segment: near the start lo is the segment's
  // first byte, and near the end hi is the first byte past RAM.
  const uint32_t hi = std::min(addr + kTargetSearch, addr - Phys(addr) + kRamBytes);
  std::vector<uint8_t> code(hi - lo);
  if (!memory_.Read(lo, hi - lo, code.data(), error)) return false;
  for (uint32_t off = 0; off + 4 <= code.size(); off += 4) {
    const uint32_t pc = lo + off;
    uint32_t w = Le(&code[off]);
    if (Phys(pc) == Phys(addr) || Phys(pc) == Phys(addr + 4)) continue;
    const ControlFlow f = FlowOf(w, pc);
    // Only targets written in the instruction can be compared; a jump through a register has none
    // to look at.
    if (f.transfers && f.has_target && Phys(f.target) == Phys(addr + 4)) {
      *error = "the instruction after " + at + " is the target of the branch at " + Hex8(pc) +
               ": break 4 bytes later or earlier";
      return false;
    }
  }
  return true;
}

bool Debugger::Flush(std::string* note, std::string* error) {
  // Asked for in any case: a stop that is under way flushes as it returns.
  ++flush_req_;
  if (!WriteWord(place_ + kFlushReq, flush_req_, error)) return false;
  if (stopped_) return true;
  if (hook_word_ == 0) {
    *note += "no hook is set, so the instruction cache is not flushed: the change takes effect "
             "when the game's code evicts that cache line (`hook ADDR` names the function "
             "pointer the game calls)\n";
    return true;
  }
  const uint64_t deadline = clock_.NowMicros() + kFlushWaitUs;
  for (;;) {
    // One read brings both the flush count and the stop flag, so the two tests below look at the
    // same picture.
    uint8_t head[kFlushDone + 4];
    if (!memory_.Read(place_, sizeof head, head, error)) return false;
    if (Le(head + kFlushDone) == flush_req_) return true;
    // A stop under way (the hook is not called while it lasts) flushes as it
    // returns.
    if (Le(head + kFlag) != 0) return true;
    if (clock_.NowMicros() >= deadline) break;
    Pause();
  }
  *note += "the hook at " + Hex8(hook_word_) +
           " was not called within 3 s, so the instruction cache was not flushed yet\n";
  return true;
}

bool Debugger::Break(uint32_t addr, std::string* note, std::string* error) {
  if (Refuse(error)) return false;
  // Setting the same breakpoint twice succeeds and changes nothing.
  if (At(addr)) return true;
  if (!CheckPlacePlantable(addr, error)) return false;
  int slot = -1;
  // Takes the lowest slot no breakpoint uses, so slots freed by Delete come back into use.
  for (int n = 0; n < kBreakSlots && slot < 0; ++n) {
    if (std::none_of(breakpoints_.begin(), breakpoints_.end(),
                     [n](const Breakpoint& b) { return b.slot == n; }))
      slot = n;
  }
  if (slot < 0) {
    *error = "there are " + std::to_string(kBreakSlots) + " breakpoints already: delete one";
    return false;
  }
  if (!installed_ && !Install(error)) return false;
  Breakpoint b;
  b.addr = addr;
  b.slot = slot;
  // Read before the patch is written; these two words are what Delete puts back and what the
  // return slot runs.
  if (!CodeWord(addr, &b.original[0], error) || !CodeWord(addr + 4, &b.original[1], error))
    return false;
  {
    // The return code and the table entries go in before the patch that leads to them, and the
    // console stays halted throughout, so the game cannot enter a slot half written.
    HoldConsole hold(memory_);
    const uint32_t ret = ReturnSlot(place_, slot);
    if (!WriteWords(ret, DisplacedReturn(place_, ret, b.original[0], b.original[1], addr + 8),
                    error) ||
        !WriteWord(place_ + kPcTable + 4 * slot, addr, error) ||
        !WriteWord(place_ + kRetTable + 4 * slot, PlaceInSegmentOf(ret, addr), error)) {
      return false;
    }
    uint32_t patch[2];
    Patch(place_, slot, addr, patch);
    if (!WriteWords(addr, {patch[0], patch[1]}, error)) return false;
  }
  // Listed only once the patch is written, because CodeWord trusts the list to say which words are
  // covered.
  breakpoints_.push_back(b);
  // A removal still waiting from an earlier delete must not take out the stub this breakpoint
  // needs.
  uninstall_pending_ = false;
  return Flush(note, error);
}

bool Debugger::Delete(uint32_t addr, std::string* note, std::string* error) {
  const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                               [addr](const Breakpoint& b) { return b.addr == addr; });
  if (it == breakpoints_.end()) {
    *error = "no breakpoint at " + Hex8(addr) + " (`breaks` lists them)";
    return false;
  }
  const Breakpoint b = *it;
  // The game's words go back before the entry is erased: if the write fails, the breakpoint is
  // still listed with its original words and can be deleted again.
  if (!WriteWords(b.addr, {b.original[0], b.original[1]}, error)) return false;
  breakpoints_.erase(it);
  if (!Flush(note, error)) return false;
  return TryUninstall(error);
}

bool Debugger::DeleteAll(std::string* note, std::string* error) {
  while (!breakpoints_.empty()) {
    std::string n;
    if (!Delete(breakpoints_.back().addr, &n, error)) return false;
    // Only the last deletion's note is kept, so a warning about the hook is not repeated for each
    // breakpoint.
    if (breakpoints_.empty()) *note += n;
  }
  return TryUninstall(error);
}

bool Debugger::ReadStop(std::string* error) {
  uint8_t regs[kBlockSize - kRegs];
  uint8_t head[0x48];
  // Both reads happen in one halt, so the registers belong to the same stop as the header.
  HoldConsole hold(memory_);
  if (!memory_.Read(place_, sizeof head, head, error) ||
      !memory_.Read(place_ + kRegs, kLo + 4 - kRegs, regs, error)) {
    return false;
  }
  for (int r = 0; r < 32; ++r) regs_[r] = Le(regs + 4 * r);
  // Register 0 is zero whatever the saved block holds.
  regs_[0] = 0;
  regs_[kRegHi] = Le(regs + (kHi - kRegs));
  regs_[kRegLo] = Le(regs + (kLo - kRegs));
  which_ = static_cast<int>(Le(head + kWhich));
  // A stop in the hook is at the game's return from the call.
  regs_[kRegPc] = which_ == kHookSlot ? regs_[31] : Le(head + kPc);
  regs_dirty_ = false;
  return true;
}

// Brings the state held here in line with the stub's: it finishes a removal put off earlier, keeps
// a known stop alive, and takes in a new one. It must be called often during a stop, since the
// beats that hold the game there are sent from here.
bool Debugger::Poll(std::string* error) {
  if (!installed_) return true;
  if (uninstall_pending_ && !TryUninstall(error)) return false;
  // TryUninstall may just have taken the stub out, and then there is no block left to read.
  if (!installed_) return true;
  uint8_t head[kGone + 4];
  if (!memory_.Read(place_, sizeof head, head, error)) return false;
  const uint32_t hits = Le(head + kHits), flag = Le(head + kFlag);
  timeouts_ = Le(head + kTimeouts);
  // A stop the stub let go for want of a word: the PC is back, so hits
  // stop again.
  if (Le(head + kGone) != 0 && !WriteWord(place_ + kGone, 0, error)) return false;
  if (stopped_) {
    // Flag set and count unchanged is the stop already known; anything else means that one is
    // over, and the code below looks for another.
    if (flag != 0 && hits == seen_hits_) {
      return clock_.NowMicros() - last_beat_us_ >= kBeatUs ? Beat(Le(head + kWaited), error) : true;
    }
    stopped_ = false;  // the stub let it go by itself
  }
  if (hits == seen_hits_) return true;
  // The unsigned difference stays right when the count wraps, and hits that came and went between
  // two polls are all counted.
  hits_ += hits - seen_hits_;
  seen_hits_ = hits;
  if (flag == 0) return true;  // let go already (for want of a beat)
  if (!ReadStop(error)) return false;
  stopped_ = true;
  beat_measured_ = false;
  // The first beat goes out at once. It measures no speed, since the time since the last beat
  // belongs to an earlier stop.
  if (!Beat(0, error)) return false;
  // A jump left in the cache from a breakpoint deleted since: not a stop.
  if (which_ < kBreakSlots && !At(regs_[kRegPc])) return Continue(error);
  return true;
}

// Tells the stub that the PC is there and how many spins to wait for the next word. If the stub
// waited 500,000 spins over 250 ms, the speed is 2,000,000 a second, and a timeout of 10,000 ms
// gives a limit of 20,000,000.
bool Debugger::Beat(uint32_t waited, std::string* error) {
  const uint64_t now = clock_.NowMicros();
  if (beat_measured_ && now > last_beat_us_) {
    const double rate = waited / (static_cast<double>(now - last_beat_us_) / 1e6);
    // One slow measurement can at most halve the speed: from 2,000,000 a reading of 300,000 gives
    // 1,000,000. A faster reading is taken as it is.
    spins_per_second_ = std::max(spins_per_second_ * 0.5, rate);
  }
  const double rate = spins_per_second_ > 0 ? spins_per_second_ : kAssumedSpinsPerSecond;
  // The bounds keep a tiny speed from giving a limit near zero and a large one within 32 bits.
  const double limit = std::clamp(rate * static_cast<double>(timeout_ms_) / 1000.0, 1000.0, 4.0e9);
  if (!WriteWords(place_ + kBeat, {++beat_, 0, static_cast<uint32_t>(limit)}, error)) return false;
  last_beat_us_ = clock_.NowMicros();
  beat_measured_ = true;
  return true;
}

// Changes only the copy held here; Release writes it to the stub before the game goes on.
bool Debugger::SetRegister(int n, uint32_t value, std::string* error) {
  if (!stopped_) {
    *error = "the game is not stopped: registers are there only at a stop";
    return false;
  }
  if (n == 0 || n == kRegPc || n < 0 || n >= kRegCount) {
    *error = n == kRegPc ? "the pc cannot be written: a stop goes on where it stopped"
                         : "zero is always 0";
    return false;
  }
  regs_[n] = value;
  regs_dirty_ = true;
  return true;
}

// Gives the address that goes on at `at`, with the code to put in the resume slot, or no words
// when a breakpoint's own return slot already does it. The caller must write the words before the
// game can take that route.
uint32_t Debugger::ResumeRoute(uint32_t at, std::vector<uint32_t>* words) {
  words->clear();
  for (const Breakpoint& b : breakpoints_) {
    // Going back to `at` itself would hit the breakpoint again; its return slot runs the two
    // displaced instructions and goes on at addr + 8.
    if (Phys(b.addr) == Phys(at)) return PlaceInSegmentOf(ReturnSlot(place_, b.slot), at);
  }
  const uint32_t slot = ReturnSlot(place_, kResumeReturn);
  for (const Breakpoint& b : breakpoints_) {
    // Here `at` is the second word under a patch. With a breakpoint at 0x80010000 and `at`
    // 0x80010004, the slot runs original[1] and goes on at 0x80010008.
    if (Phys(b.addr + 4) == Phys(at)) {
      *words = DisplacedReturn(place_, slot, b.original[1], 0, at + 4);
      return PlaceInSegmentOf(slot, at);
    }
  }
  *words = ResumeAt(place_, slot, at);
  return PlaceInSegmentOf(slot, at);
}

bool Debugger::Release(uint32_t ret, std::string* error) {
  HoldConsole hold(memory_);
  if (regs_dirty_) {
    // Laid out as ReadStop takes them: 32 general registers, then hi and lo.
    std::vector<uint32_t> regs(34);
    for (int r = 0; r < 32; ++r) regs[r] = regs_[r];
    regs[32] = regs_[kRegHi];
    regs[33] = regs_[kRegLo];
    regs[0] = 0;
    // $at is restored from its own word, the others the same.
    if (!WriteWords(place_ + kRegs, regs, error)) return false;
    regs_dirty_ = false;
  }
  // The flag is cleared last, since that lets the game go: registers and return address must be in
  // place by then.
  if (!WriteWord(place_ + kRet, ret, error) || !WriteWord(place_ + kFlag, 0, error)) return false;
  stopped_ = false;
  return true;
}

bool Debugger::Continue(std::string* error) {
  if (!stopped_) {
    *error = "the game is not stopped";
    return false;
  }
  uint32_t ret = 0;
  // A stop in the hook goes on through the hook's own tail, not by a route to a program address.
  if (which_ == kHookSlot) {
    const uint32_t slot = ReturnSlot(place_, kHookReturn);
    if (!WriteWords(slot, HookReturn(place_, slot, image_.hook_tail), error)) return false;
    ret = slot;
  } else {
    std::vector<uint32_t> words;
    ret = ResumeRoute(regs_[kRegPc], &words);
    // An empty list means the route uses a slot already written, so the resume slot is left alone.
    if (!words.empty() && !WriteWords(ReturnSlot(place_, kResumeReturn), words, error))
      return false;
  }
  if (!Release(ret, error)) return false;
  return uninstall_pending_ ? TryUninstall(error) : true;
}

// Runs one instruction from a slot in the stub and stops again behind it. A branch or jump is
// worked out here and its delay slot run in its place, so the pair counts as one step: from a
// taken beq at 0x80010000, the word at 0x80010004 runs and the stop is at the target.
bool Debugger::Step(std::string* error) {
  if (!stopped_) {
    *error = "the game is not stopped";
    return false;
  }
  const uint32_t pc = regs_[kRegPc];
  uint32_t word = 0, run = 0, next = 0;
  if (!CodeWord(pc, &word, error)) return false;
  const ControlFlow f = FlowOf(word, pc);
  if (f.transfers) {
    std::array<uint32_t, 32> gpr{};
    std::copy(regs_.begin(), regs_.begin() + 32, gpr.begin());
    // Worked out before the link register is written, because jalr may jump through the register
    // it links to.
    next = NextAfterTransfer(word, pc, gpr);
    if (!CodeWord(pc + 4, &run, error)) return false;
    // Greater than 0 leaves out both -1, no link, and register 0, which cannot be written.
    if (f.link_register > 0) {
      regs_[f.link_register] = pc + 8;
      regs_dirty_ = true;
    }
  } else {
    run = word;
    next = pc + 4;
  }
  // Kept to tell the step's own stop from the one it started at.
  const uint64_t hits = hits_;
  {
    HoldConsole hold(memory_);
    // Where the step's own stop goes on from, written before the step runs.
    std::vector<uint32_t> resume;
    // Asked for `next`, so a breakpoint that sits there is passed through its return slot instead
    // of being hit a second time.
    const uint32_t after = ResumeRoute(next, &resume);
    if (!resume.empty() && !WriteWords(ReturnSlot(place_, kResumeReturn), resume, error))
      return false;
    const uint32_t xol = ReturnSlot(place_, kXolReturn);
    // The slot and table entries are written before Release, and the surrounding hold keeps the
    // game halted until all of them are in.
    if (!WriteWords(xol, OutOfLine(place_, xol, run), error) ||
        !WriteWord(place_ + kPcTable + 4 * kStepSlot, next, error) ||
        !WriteWord(place_ + kRetTable + 4 * kStepSlot, after, error) ||
        !Release(PlaceInSegmentOf(xol, pc), error)) {
      return false;
    }
  }
  bool stopped = false;
  if (!WaitForStop(clock_.NowMicros() + kStepWaitUs, {}, &stopped, error)) return false;
  if (!stopped || hits_ == hits) {
    *error = "the step did not come back within 5 s: the instruction at " + Hex8(pc) +
             " did not run to its end, and the game runs";
    return false;
  }
  return true;
}

// Lets the game go, removes the breakpoints and waits for the stub to come out. Running out of
// time is no failure: it returns true with a note, and the stub stays installed.
bool Debugger::Finish(uint64_t deadline_us, std::string* note, std::string* error) {
  if (stopped_ && !Continue(error)) return false;
  if (!DeleteAll(note, error)) return false;
  while (installed_) {
    // A stop that came before the last breakpoint went goes on at once.
    if (!Poll(error)) return false;
    if (stopped_ && !Continue(error)) return false;
    // Tried on every round, since a stop continued just above may have been what kept the stub in
    // place.
    if (!TryUninstall(error)) return false;
    if (!installed_) break;
    if (clock_.NowMicros() >= deadline_us) {
      *note += "the game did not leave the stub in time: it stays in RAM at " + Hex8(place_) + "\n";
      return true;
    }
    Pause();
  }
  return true;
}

// Only leaves the request in the stub's block; the stop itself is noticed by a later Poll.
bool Debugger::RequestStop(std::string* error) {
  if (hook_word_ == 0 || !installed_) {
    *error = hook_word_ == 0 ? "no hook is set" : "no breakpoint is set, so the stub is not in RAM";
    return false;
  }
  return WriteWord(place_ + kStopReq, 1, error);
}

bool Debugger::CancelStopRequest(std::string* error) {
  if (!installed_) return true;
  return WriteWord(place_ + kStopReq, 0, error);
}

// True means that polling worked, not that a stop came: *stopped tells that. It polls at least
// once, even with the deadline already past, and `between` ends the wait early by returning false.
bool Debugger::WaitForStop(uint64_t deadline_us, const std::function<bool()>& between,
                           bool* stopped, std::string* error) {
  for (;;) {
    if (!Poll(error)) return false;
    *stopped = stopped_;
    if (stopped_ || clock_.NowMicros() >= deadline_us) return true;
    if (between && !between()) return true;
    Pause();
  }
}

}  // namespace memkite
