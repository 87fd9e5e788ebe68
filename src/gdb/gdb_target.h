// SPDX-License-Identifier: MIT
// The console as a debugger sees it over the link: its memory map, memory
// reads and writes, the program counter (the status word), stop and go.
// No sockets and no screen: the GDB server's packet engine (gdb_session.h)
// drives it, and tests drive it over the simulated console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "debug/console_memory.h"
#include "link/link.h"

namespace memkite {

// One write command moves a page, as the memory view reads it; a read
// command moves the link's read size (a page unless set).
inline constexpr uint32_t kGdbChunk = 320;
// Bytes one memory read moves at most (in read commands of the link's read
// size), so that
// a full m reply (the hex of 32 KiB) fits the packet size the server
// announces: a 2 MiB dump takes 64 round trips.
inline constexpr uint32_t kGdbMaxTransfer = 32u << 10;
// Bytes one write takes at most: no more than binary data (X) can fill a
// packet of that size with (the packet's own header takes some of it).
inline constexpr uint32_t kGdbMaxWrite = 2 * kGdbMaxTransfer;

// How many of the `len` bytes from `addr` the server serves: the memory map
// that the command mode judges addresses by too (link/memory_map.h).
uint32_t ServedBytes(uint32_t addr, uint32_t len, bool write);

// The same map as a GDB memory map (qXfer:memory-map:read): RAM and its
// mirrors and the scratchpad as "ram", the ROM as "rom", so that a debugger
// refuses reads outside them and writes to the ROM by itself.
const std::string& GdbMemoryMapXml();

// The region `addr` lies in, as LLDB asks for it (qMemoryRegionInfo): a
// served region (`mapped`, with whether it takes writes) or the gap of
// unserved addresses around `addr`, from `start` for `size` bytes (up to
// the end of the 32-bit space for the last gap).
struct GdbRegion {
  uint32_t start = 0;
  uint64_t size = 0;
  bool mapped = false;
  bool writable = false;
};
GdbRegion GdbRegionAt(uint32_t addr);

// Thrown out of the link at its timeout point while a request runs: the
// console is not answering, so the request is given up.
struct LinkTimedOut {};

// The link's observer in server mode: what the link reports goes to the log,
// a line each; the timeout point also throws LinkTimedOut, since no one is
// there to press ESC. Busy polls go to the watch the server sets (signals, a
// client that went away).
class GdbLinkLog : public LinkObserver {
 public:
  explicit GdbLinkLog(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  void Busy(uint64_t polls) override {
    if (busy_) busy_(polls);
  }
  void Timeout() override;
  void Mismatch(uchar expected, uchar received) override;
  // Reports seen so far.
  uint64_t count() const { return count_; }
  // `watch` is told of every busy poll; empty for none.
  void SetBusyWatch(std::function<void(uint64_t polls)> watch) { busy_ = std::move(watch); }

 private:
  std::function<void(const std::string&)> log_;
  std::function<void(uint64_t)> busy_;
  uint64_t count_ = 0;
};

// The console's side of a debugging session. The link stays the only way to
// the console; nothing here writes console RAM except WriteMemory.
//
// Halting follows the link's rule: the read, write and status commands leave
// the console halted. Each request here is followed by one resume command,
// unless the console is stopped (the client interrupted it, or the link was
// set to keep it frozen: link.resume() == 0 at construction).
class GdbTarget {
 public:
  // Why a request failed: what the protocol's error reply is made of and
  // the reason in words, for the monitor's lines and the debugger's
  // messages (the link's own report is in the log already).
  struct Error {
    enum Kind {
      kUnserved,    // the address is outside what the console serves
      kLinkFailed,  // the link reported a timeout or a wrong answer
    };
    Kind kind = kLinkFailed;
    std::string reason;
  };

  // `messages` must be the link's observer (or count the same way).
  GdbTarget(Link& link, const GdbLinkLog& messages);

  // Every request below returns true when it was done; false when it was
  // not, with the kind and the reason in *error (which may be null for a
  // caller that has no use for them).

  // Reads up to `len` bytes at `addr` (at most kGdbMaxTransfer, and no
  // further than the end of the region `addr` lies in) into `out`, in
  // page-sized read commands, the console halted for the whole read. On
  // success *got holds the number of bytes read (>= 1 when len >= 1).
  bool ReadMemory(uint32_t addr, uint32_t len, uint8_t* out, uint32_t* got, Error* error);
  // Writes `len` bytes (at most kGdbMaxWrite) at `addr` in page-sized
  // write commands, all of them inside one writable region, else kUnserved
  // and nothing is written.
  bool WriteMemory(uint32_t addr, const uint8_t* data, uint32_t len, Error* error);
  // The program counter: the status word.
  bool ReadPc(uint32_t* pc, Error* error);
  // Halts the console (the status command) and keeps it halted.
  bool Stop(Error* error);
  // Lets the console run on (the resume command).
  bool Go(Error* error);
  // The reset command: the console starts from its ROM and runs; a stopped
  // console is halted again at once.
  bool Reset(Error* error);
  // The client leaves and expects the console to run on: resumes it when it
  // is stopped.
  bool Detach(Error* error);
  // Called when the server ends in the middle of a request (a signal): when
  // this target halted the console for that request, resumes it; a stopped
  // console stays stopped.
  void LeaveConsole();

  // Keeps the console halted from one request to the next until Release
  // (nested), so that the debugger's reads and writes see no instruction
  // run between them.
  void Hold() { ++held_; }
  void Release();

  bool stopped() const { return stopped_; }
  bool in_request() const { return in_request_; }
  // Link commands sent through this target so far.
  uint64_t commands() const { return commands_; }

 private:
  // Runs `body` as one request: console halted by it, then resumed unless
  // stopped. Fails (kLinkFailed) when the link showed a message meanwhile.
  bool Request(const std::function<void()>& body, Error* error);

  Link& link_;
  const GdbLinkLog& messages_;
  bool stopped_;
  bool in_request_ = false;
  int held_ = 0;
  bool resume_owed_ = false;  // a request held halted: one resume at Release
  uint64_t commands_ = 0;
};

// The debugger's way to the console in server mode: the target's requests.
class GdbTargetMemory : public ConsoleMemory {
 public:
  explicit GdbTargetMemory(GdbTarget& target) : target_(target) {}
  bool Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) override;
  bool Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) override;
  bool Status(uint32_t* status, std::string* error) override;
  void Hold() override { target_.Hold(); }
  void Release() override { target_.Release(); }

 private:
  GdbTarget& target_;
};

}  // namespace memkite
