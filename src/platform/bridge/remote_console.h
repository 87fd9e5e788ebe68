// SPDX-License-Identifier: MIT
// What the bridges to emulated consoles share: the console's 2 MiB of RAM
// reached through an emulator's debug interface, a cache of it while the
// console is halted, writes gathered into blocks, and the rest of the
// address space answered as the built-in simulator answers it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/tcp_stream.h"
#include "platform/clock.h"
#include "platform/sim/console.h"
#include "platform/sim/sim_console.h"

namespace memkite {

// A Console whose RAM lives in an emulator. Subclasses speak the emulator's
// protocol; this class decides when to speak.
//
// RAM is every address that the console mirrors its RAM at (0x00000000,
// 0x80000000 and 0xA0000000, each through its first 8 MiB); the emulator is
// asked for it at its cached address 0x80000000 + (addr & 0x1FFFFF), the one
// address range every debug server accepts. Other addresses (scratchpad, ROM,
// unmapped) go to a SimConsole with its demo off, so they answer as the
// built-in simulator does.
//
// Halted means stable: while the console is halted its RAM changes only by
// our own writes, so RAM is fetched in blocks of block_size() bytes and the
// single-byte reads of a search are answered from them. Writes made while
// halted go into the cache and are sent as one range when the command ends
// (Flush), when a write lands elsewhere, or before the console runs. The
// cache is dropped on resume, reset and after every flush that sends writes.
//
// Read-ahead: reads that go on past the end of what was fetched (a dump, a
// scan, a search walking the range) form a run, and each request of a run
// reaches `growth` times as far ahead as the run has read so far, up to the
// top of RAM: a page read costs one block (two when it crosses into the
// next), a dump of the whole RAM a few requests. A read anywhere else than
// inside the run or just past it, a write, a halt, a resume, a reset and a
// flush that sends writes end the run; the next request is one block again.
// A bridge whose emulator answers a request in about the same time whatever
// its size also takes plans: when the link announces the reads to come
// (Port::AnnounceReads: a dump, a scan), the run that begins where they
// begin asks at once for all of them, up to the top of RAM, so a dump of
// the whole RAM is one request.
// What the link sees is the same byte for byte; only the emulator's
// requests change. Each request keeps its own reply deadline, however large
// it is.
//
// Faults: a failure reply from the emulator marks the call that met it
// (TakeError) and the call returns a harmless value (reads give 0). A
// connection that fails or stays silent past the reply timeout is lost():
// from then on no call talks to the emulator, reads give 0, and the bridge in
// front (BridgeLink) keeps its card busy.
class RemoteConsole : public Console {
 public:
  static constexpr uint32_t kRamSize = 2u << 20;
  static constexpr uint32_t kRamBase = 0x80000000u;

  ~RemoteConsole() override;

  uint8_t ReadByte(uint32_t addr) override;
  // While halted: RAM that the current run of reads holds already.
  size_t ReadHeld(uint32_t addr, size_t n, uint8_t* out) override;
  void WriteByte(uint32_t addr, uint8_t value) override;
  // Pauses the emulated console; no effect when it is halted already.
  void Halt() override;
  // Sends what waits to be written, drops the cache, lets it run on.
  void Resume() override;
  // Sends what waits to be written, drops the cache, resets the emulated
  // console (each bridge says what its emulator does then).
  void Reset() override;
  // The emulated processor's program counter; 0 when it cannot be read.
  uint32_t Status() override;
  bool Running() const override { return !halted_; }

  // Sends the writes that wait in the cache; no effect when none do.
  void Flush();
  // The reads of [addr, addr + len) are coming (the link's announcement):
  // the next run of reads, if it begins in the block of addr, reaches to
  // the end of them (at most the top of RAM, at most plan_limit bytes) from
  // its first request. A run that begins elsewhere, a write, a resume and a
  // reset drop the plan. Changes no byte that any read gives.
  void PlanReads(uint32_t addr, uint64_t len);
  // True when a call since the last TakeError met a failure; clears it.
  bool TakeError() {
    bool e = error_;
    error_ = false;
    return e;
  }
  // Whether a failure waits for TakeError.
  bool error_pending() const { return error_; }
  // The connection to the emulator is gone for good.
  bool lost() const { return lost_; }
  // What the last failure was, for messages and tests.
  const std::string& last_error() const { return last_error_; }
  // Runs while a call waits for the emulator (TcpStream::SetWaitHook): the
  // program keeps its screen and its keys alive there. It may throw to end
  // the program; the connection is then closed and the console is lost.
  virtual void SetWaitHook(WaitHook hook) = 0;
  // How long each request may take for its whole reply, in milliseconds.
  void set_reply_timeout_ms(int ms) { reply_timeout_ms_ = ms; }
  int reply_timeout_ms() const { return reply_timeout_ms_; }
  // Gives the emulator up for good (memory ran out in the middle of a
  // reply): lost() from now on.
  void Abandon(const std::string& why) { Lose(why); }
  // Round trips to the emulator so far (for benchmarks and cache tests).
  uint64_t round_trips() const { return round_trips_; }
  // RAM fetches so far, and the bytes they asked for (read-ahead tests,
  // benchmarks).
  uint64_t fetches() const { return fetches_; }
  uint64_t fetched_bytes() const { return fetched_bytes_; }
  // Maps a console address to its offset in RAM. Returns false for an
  // address outside RAM and its mirrors.
  static bool RamOffset(uint32_t addr, uint32_t* offset);

 protected:
  // `block` bytes are fetched at once (a power of two dividing kRamSize),
  // and a further request of a run of reads `growth` (>= 1) times the bytes
  // the run has read so far, at least a block; a planned run's requests
  // reach up to `plan_limit` bytes ahead (0: plans are not taken); a store
  // covers at least `min_store` bytes (read-modify-write around the bytes
  // written, for servers that mishandle short writes) and at most
  // `max_store` (>= min_store; longer ranges go in several stores).
  RemoteConsole(uint32_t block, uint32_t growth, uint32_t plan_limit, uint32_t min_store,
                uint32_t max_store);

  // The emulator's side. `offset` and `size` lie inside RAM; the emulator's
  // address is kRamBase + offset. Each returns true on success; on failure
  // false, after Fail() (an error reply; the connection stays) or Lose()
  // (the connection is gone).
  virtual bool FetchRam(uint32_t offset, uint32_t size, uint8_t* out) = 0;
  virtual bool StoreRam(uint32_t offset, uint32_t size, const uint8_t* data) = 0;
  virtual bool PauseEmulator() = 0;
  virtual bool RunEmulator() = 0;
  virtual bool ResetEmulator() = 0;
  virtual bool ReadPc(uint32_t* pc) = 0;

  void Fail(const std::string& why);
  void Lose(const std::string& why);
  void CountRoundTrip() { ++round_trips_; }
  // For Open: the state the emulator was found in.
  void SetHalted(bool halted) { halted_ = halted; }
  bool halted() const { return halted_; }
  uint32_t block_size() const { return block_; }

 private:
  // Makes the cache hold [offset, offset + size); false on failure.
  bool EnsureCached(uint32_t offset, uint32_t size);
  // A halted read at `offset`: from the cache, fetching as the run goes.
  bool CacheForRead(uint32_t offset);
  // Fetches, in one request, the block at `first` and the missing blocks
  // after it: at most `size` bytes, up to the next block held or the top of
  // RAM; *fetched says how many. False on failure.
  bool FetchBlocks(uint32_t first, uint32_t size, uint32_t* fetched);
  void EndRun() { run_end_ = run_plan_end_ = 0; }
  void DropCache();

  const uint32_t block_;
  const uint32_t growth_;
  const uint32_t plan_limit_;
  const uint32_t min_store_;
  const uint32_t max_store_;
  std::vector<uint8_t> cache_;   // kRamSize bytes, valid where valid_ says
  std::vector<bool> valid_;      // one flag a block
  bool any_valid_ = false;
  // The run of reads: [run_lo_, run_end_) fetched or found in the cache in
  // one go, its first read at run_first_. No run: run_end_ 0.
  uint32_t run_lo_ = 0, run_end_ = 0, run_first_ = 0;
  // The current run was planned up to this offset (0: not planned).
  uint32_t run_plan_end_ = 0;
  // Announced reads not yet begun: [plan_lo_, plan_end_) of RAM; none when
  // plan_end_ is 0.
  uint32_t plan_lo_ = 0, plan_end_ = 0;
  uint32_t dirty_lo_ = 0, dirty_hi_ = 0;  // waiting writes: [lo, hi) of RAM
  bool halted_ = false;
  bool error_ = false;
  bool lost_ = false;
  std::string last_error_;
  uint64_t round_trips_ = 0;
  uint64_t fetches_ = 0, fetched_bytes_ = 0;
  int reply_timeout_ms_ = 5000;
  SteadyClock clock_;
  SimConsole others_;  // every address outside RAM
};

}  // namespace memkite
