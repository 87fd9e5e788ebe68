// SPDX-License-Identifier: MIT
// One debugger's session with the GDB server: the GDB remote protocol from
// the server's side, bytes in and bytes out, with no sockets (the server's
// front end, gdb_server.h, moves the bytes).
//
// The subset the link can honour:
//   qSupported          PacketSize and the target description
//   qXfer:features:read the target description: a little-endian MIPS R3000
//   ?                   the stop reason
//   g, p                the program counter (the status word); every other
//                       register unavailable
//   m, M, X             memory, through GdbTarget
//   Ctrl-C (0x03)       while the console runs: halts it, stop reply S02
//   c                   lets the console run on
//   D                   detach: OK, the console runs on; the session ends
//   k                   kill: the session ends, the console left as it is
// Everything else gets the empty reply (not supported), so a debugger falls
// back on what it can do without.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gdb/gdb_target.h"

namespace memkite {

// The largest packet the server takes and announces, in bytes between '$'
// and '#': room for an m reply of kGdbMaxTransfer bytes.
inline constexpr size_t kGdbPacketSize = 2 * kGdbMaxTransfer;

// The target description the server gives (qXfer:features:read, annex
// "target.xml").
const std::string& GdbTargetXml();

// The register numbers of the description: r0..r31, then status, lo, hi,
// badvaddr, cause, pc, f0..f31, fcsr, fir, each 32 bits.
inline constexpr int kGdbRegisterCount = 72;
inline constexpr int kGdbPcRegister = 37;

class GdbSession {
 public:
  enum class State {
    kOpen,      // go on
    kBroken,    // the client sent what the protocol does not allow; drop it
    kDetached,  // the client detached (D)
    kKilled,    // the client sent k
  };

  explicit GdbSession(GdbTarget& target) : target_(target) {}

  // Takes `size` bytes from the client, acts on every whole packet among
  // them and appends what to send back (acks, replies) to *out. Bytes after
  // a packet that ends the session are not looked at.
  State Receive(const char* data, size_t size, std::string* out);
  State state() const { return state_; }
  // Why the session broke (kBroken), for the log.
  const std::string& reason() const { return reason_; }
  // True after c, until an interrupt stops the console again.
  bool running() const { return running_; }

  // The reply to one payload (unescaped packet contents), as a payload.
  // Public for tests; Receive frames it.
  std::string Reply(const std::string& payload);

 private:
  void TakeByte(char c, std::string* out);
  void Break(const char* why);
  std::string ReadMemory(const std::string& args);
  std::string WriteMemory(const std::string& args, bool binary);
  std::string ReadRegisters();
  std::string ReadRegister(const std::string& args);
  std::string Query(const std::string& payload);
  std::string Interrupt();

  enum class Parse { kIdle, kBody, kSum1, kSum2 };

  GdbTarget& target_;
  State state_ = State::kOpen;
  std::string reason_;
  Parse parse_ = Parse::kIdle;
  std::string body_;
  int sum_hi_ = 0;
  int bad_in_a_row_ = 0;  // checksum failures and NAKs since the last good packet
  std::string last_reply_;  // framed, for a NAK
  bool running_ = false;
  int stop_signal_ = 5;     // SIGTRAP until an interrupt
};

}  // namespace memkite
