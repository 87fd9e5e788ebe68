// SPDX-License-Identifier: MIT
#include "platform/bridge/remote_console.h"

#include <algorithm>
#include <cstring>

namespace memkite {

RemoteConsole::RemoteConsole(uint32_t block, uint32_t growth, uint32_t plan_limit,
                             uint32_t min_store, uint32_t max_store)
    : block_(block),
      growth_(growth < 1 ? 1 : growth),
      plan_limit_(plan_limit),
      min_store_(min_store),
      max_store_(max_store),
      cache_(kRamSize, 0),
      valid_(kRamSize / block, false),
      others_(clock_) {
  others_.SetDemo(false);
}

RemoteConsole::~RemoteConsole() = default;

bool RemoteConsole::RamOffset(uint32_t addr, uint32_t* offset) {
  uint32_t seg = addr & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return false;
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys >= 0x00800000u) return false;
  *offset = phys & (kRamSize - 1);
  return true;
}

void RemoteConsole::Fail(const std::string& why) {
  error_ = true;
  last_error_ = why;
}

void RemoteConsole::Lose(const std::string& why) {
  error_ = true;
  lost_ = true;
  last_error_ = why;
}

void RemoteConsole::DropCache() {
  EndRun();
  if (!any_valid_) return;
  std::fill(valid_.begin(), valid_.end(), false);
  any_valid_ = false;
}

bool RemoteConsole::FetchBlocks(uint32_t first, uint32_t size, uint32_t* fetched) {
  uint32_t b = first / block_, blocks = (size + block_ - 1) / block_;
  uint32_t end = b + 1;  // one past the last block of this request
  while (end < valid_.size() && end - b < blocks && !valid_[end]) ++end;
  uint32_t offset = b * block_, bytes = (end - b) * block_;
  if (lost_) return false;
  ++fetches_;
  fetched_bytes_ += bytes;
  if (!FetchRam(offset, bytes, &cache_[offset])) return false;
  for (uint32_t k = b; k < end; ++k) valid_[k] = true;
  any_valid_ = true;
  *fetched = bytes;
  return true;
}

bool RemoteConsole::EnsureCached(uint32_t offset, uint32_t size) {
  uint32_t first = offset / block_, last = (offset + size - 1) / block_;
  for (uint32_t b = first; b <= last; ++b) {
    if (valid_[b]) continue;
    // The run of missing blocks in one request.
    uint32_t fetched = 0;
    if (!FetchBlocks(b * block_, (last - b + 1) * block_, &fetched)) return false;
    b += fetched / block_ - 1;
  }
  return true;
}

bool RemoteConsole::CacheForRead(uint32_t offset) {
  if (run_end_ > run_lo_ && offset >= run_lo_ && offset < run_end_) return true;
  uint32_t start = offset / block_ * block_;
  // The block just past the run goes on with it; anywhere else a run begins.
  if (!(run_end_ > run_lo_ && start == run_end_)) {
    run_lo_ = run_end_ = start;
    run_first_ = offset;
    // The announced reads begin here, or they are not what comes.
    if (plan_end_ > plan_lo_ && plan_lo_ / block_ == start / block_) run_plan_end_ = plan_end_;
    plan_lo_ = plan_end_ = 0;
  }
  if (valid_[start / block_]) {
    run_end_ = start + block_;  // held already: the run goes on over it
    return true;
  }
  // As far ahead as `growth` times what the run has read so far: a page
  // that crosses into the next block takes one block more, a dump soon
  // takes the rest of RAM.
  uint64_t want = start > run_first_ ? uint64_t{growth_} * (start - run_first_) : 0;
  // A planned run asks for what is left of the plan at once.
  if (run_plan_end_ > start) want = std::max<uint64_t>(want, run_plan_end_ - start);
  if (want < block_) want = block_;
  if (want > kRamSize - start) want = kRamSize - start;
  uint32_t fetched = 0;
  if (!FetchBlocks(start, static_cast<uint32_t>(want), &fetched)) {
    EndRun();
    return false;
  }
  run_end_ = start + fetched;
  return true;
}

uint8_t RemoteConsole::ReadByte(uint32_t addr) {
  uint32_t off;
  if (!RamOffset(addr, &off)) return others_.ReadByte(addr);
  if (lost_) return 0;
  if (halted_) return CacheForRead(off) ? cache_[off] : 0;
  // Running: the byte as it is now, nothing kept.
  uint8_t b = 0;
  return FetchRam(off, 1, &b) ? b : 0;
}

size_t RemoteConsole::ReadHeld(uint32_t addr, size_t n, uint8_t* out) {
  uint32_t off;
  if (!halted_ || lost_ || !RamOffset(addr, &off)) return 0;
  // Inside the run, CacheForRead changes nothing and the byte is the cache's.
  if (!(run_end_ > run_lo_ && off >= run_lo_ && off < run_end_)) return 0;
  // The run ends at the top of RAM at the latest, where the offset wraps.
  size_t k = std::min<size_t>(n, run_end_ - off);
  std::memcpy(out, cache_.data() + off, k);
  return k;
}

void RemoteConsole::PlanReads(uint32_t addr, uint64_t len) {
  uint32_t off;
  plan_lo_ = plan_end_ = 0;
  if (plan_limit_ == 0 || len == 0 || !RamOffset(addr, &off)) return;
  // Past the top the link's addresses wrap into a mirror: another run.
  const uint64_t reach = std::min<uint64_t>({len, kRamSize - off, plan_limit_});
  const auto end = static_cast<uint32_t>(off + reach);
  if (run_end_ > run_lo_ && off >= run_lo_ && off < run_end_) {
    // They go on from the run under way.
    run_plan_end_ = std::max(run_plan_end_, end);
    return;
  }
  plan_lo_ = off;
  plan_end_ = end;
}

void RemoteConsole::WriteByte(uint32_t addr, uint8_t value) {
  uint32_t off;
  if (!RamOffset(addr, &off)) return others_.WriteByte(addr, value);
  if (lost_) return;
  plan_lo_ = plan_end_ = 0;
  bool was_running = !halted_;
  // A read-modify-write must not race the running program.
  if (was_running) Halt();
  if (!halted_) return;
  EndRun();
  bool pending = dirty_hi_ > dirty_lo_;
  if (pending && (off + 1 < dirty_lo_ || off > dirty_hi_)) Flush();
  if (!EnsureCached(off, 1)) return;
  cache_[off] = value;
  if (dirty_hi_ > dirty_lo_) {
    dirty_lo_ = std::min(dirty_lo_, off);
    dirty_hi_ = std::max(dirty_hi_, off + 1);
  } else {
    dirty_lo_ = off;
    dirty_hi_ = off + 1;
  }
  if (was_running) Resume();
}

void RemoteConsole::Flush() {
  if (dirty_hi_ <= dirty_lo_) return;
  uint32_t lo = dirty_lo_, hi = dirty_hi_;
  dirty_lo_ = dirty_hi_ = 0;
  for (uint32_t pos = lo; pos < hi && !lost_;) {
    uint32_t start = pos, end = std::min(hi, pos + max_store_);
    pos = end;
    if (end - start < min_store_) {
      // Widen to min_store_ bytes, inside RAM; the bytes around the writes
      // go back as the cache holds them.
      start = std::min(start, kRamSize - min_store_);
      end = start + min_store_;
    }
    if (!EnsureCached(start, end - start) || !StoreRam(start, end - start, &cache_[start])) break;
  }
  // Whatever the emulator made of it, it is what a fresh fetch shows.
  DropCache();
}

void RemoteConsole::Halt() {
  if (halted_ || lost_) return;
  if (PauseEmulator()) halted_ = true;
  DropCache();
}

void RemoteConsole::Resume() {
  plan_lo_ = plan_end_ = 0;
  Flush();
  DropCache();
  if (!halted_ || lost_) return;
  if (RunEmulator()) halted_ = false;
}

void RemoteConsole::Reset() {
  plan_lo_ = plan_end_ = 0;
  Flush();
  DropCache();
  if (lost_) return;
  if (ResetEmulator()) halted_ = false;
}

uint32_t RemoteConsole::Status() {
  uint32_t pc = 0;
  if (lost_ || !ReadPc(&pc)) return 0;
  return pc;
}

}  // namespace memkite
