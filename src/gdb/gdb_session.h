// SPDX-License-Identifier: MIT
// One debugger's session with the GDB server: the GDB remote protocol from
// the server's side, bytes in and bytes out, with no sockets (the server's
// front end, gdb_server.h, moves the bytes).
//
// The subset the link can honour:
//   qSupported          PacketSize, the target description and memory map
//                       (with or without the client's features)
//   qXfer:features:read the target description: a little-endian MIPS R3000
//                       (left out when the session is told to send none)
//   qXfer:memory-map:read RAM, its mirrors, the scratchpad, the ROM read-only
//   qHostInfo, qProcessInfo  the same for LLDB: mipsel, 4-byte pointers
//   qMemoryRegionInfo   the region an address lies in (LLDB's memory map)
//   qRcmd               monitor commands: reset, freeze, resume, status, help
//   ?                   the stop reason
//   g, p                the program counter (the status word); every other
//                       register unavailable
//   m, M, X             memory, through GdbTarget
//   Ctrl-C (0x03)       while the console runs: halts it, stop reply S02
//   c                   lets the console run on
//   Z, z                breakpoints and watchpoints are taken note of; a c
//                       while any is set, and s, are refused with the reason
//                       as console output, since the link can only halt the
//                       console and let it run
//   D                   detach: OK, the console runs on; the session ends
//   k                   kill: the session ends, the console left as it is
// Everything else gets the empty reply (not supported), so a debugger falls
// back on what it can do without.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debugger.h"
#include "gdb/gdb_target.h"

namespace memkite {

// The largest packet the server takes and announces, in bytes between '$'
// and '#': room for an m reply of kGdbMaxTransfer bytes; a write carries as
// many bytes as fit in it with its header (M: half that, as hex).
inline constexpr size_t kGdbPacketSize = 2 * kGdbMaxTransfer;

// The target description the server gives (qXfer:features:read, annex
// "target.xml").
const std::string& GdbTargetXml();

// The register numbers of the description: r0..r31, then status, lo, hi,
// badvaddr, cause, pc, f0..f31, fcsr, fir, each 32 bits.
inline constexpr int kGdbRegisterCount = 72;
inline constexpr int kGdbPcRegister = 37;

// What a session tells a client about the target.
struct GdbSessionOptions {
  // The target description (qXfer:features:read): off for clients that
  // misread it and are told the processor by their user.
  bool target_xml = true;
  // The monitor commands beyond the session's own (the command mode's locks
  // and cheats): gets the whole line, puts the output in *text; false for a
  // command it does not have.
  std::function<bool(const std::string& line, std::string* text)> monitor;
  // The link runs code (the card and the emulators, not the simulated
  // console): breakpoints, registers at a stop and steps go through the
  // resident stub. Off: they are refused as the link alone cannot do them.
  bool breakpoints = false;
  // The server's debugger (set by the server when `breakpoints` is on).
  Debugger* debugger = nullptr;
};

// What a client that asks for breakpoints, watchpoints or stepping sees as
// console output before the refusal: with breakpoints and watchpoints set,
// kGdbNoBreakpoints; GdbNoResumeReason names only what is set (none: the
// step alone, which gdb makes by a breakpoint after the instruction).
extern const char kGdbNoBreakpoints[];
std::string GdbNoResumeReason(bool breakpoints, bool watchpoints);

class GdbSession {
 public:
  enum class State {
    kOpen,      // go on
    kBroken,    // the client sent what the protocol does not allow; drop it
    kDetached,  // the client detached (D)
    kKilled,    // the client sent k
  };

  explicit GdbSession(GdbTarget& target, GdbSessionOptions options = {})
      : target_(target), options_(options) {}

  // Takes `size` bytes from the client, acts on every whole packet among
  // them and appends what to send back (acks, replies) to *out. Bytes after
  // a packet that ends the session are not looked at.
  State Receive(const char* data, size_t size, std::string* out);
  State state() const { return state_; }
  // Why the session broke (kBroken), for the log.
  const std::string& reason() const { return reason_; }
  // True after c, until an interrupt stops the console again.
  bool running() const { return running_; }
  // True while the console is stopped by this client (an interrupt or
  // `monitor freeze`, until c, `monitor resume` or D): a client that goes
  // away then is taken as detached, and the console let run.
  bool stopped_console() const { return stopped_console_; }
  // True between a packet's '$' and its checksum: the client owes the rest.
  bool mid_packet() const { return parse_ != Parse::kIdle; }
  // Packets that came whole (their checksum read), good or bad.
  uint64_t packets() const { return packets_; }
  // Whether the server should look at the stub often: the game runs towards
  // a breakpoint, or waits at a stop (which hears from the PC this way).
  bool watching() const;
  // How often then, in ms: often while the game runs towards a breakpoint
  // (the stop reply is prompt), seldom at a stop (it needs a word a quarter
  // second), since each look halts the console.
  int watch_interval_ms() const { return running_ ? 20 : 250; }
  // Looks at the stub; a stop the client waits for is appended to *out as
  // its stop reply. A link failure is logged by the link and looked at again
  // on the next call.
  void Watch(std::string* out);
  // Ends the debugging (a detach, a client gone, the server's end): a stop
  // goes on, every breakpoint and the stub come out. Returns true with what
  // the log should hear in *note (lines ending in a new line; empty for
  // nothing), or false with the reason in *error (the link).
  bool FinishDebugging(std::string* note, std::string* error);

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
  std::string WriteRegisters(const std::string& args);
  std::string WriteRegister(const std::string& args);
  std::string StopReply(int signal);
  std::string Continue();
  std::string Step();
  std::string VCont(const std::string& payload);
  // A register of the stop in the description's numbering, or "xxxxxxxx".
  std::string StopRegister(int n) const;
  // The debugger when a stop of the stub is there.
  Debugger* AtStop() const {
    return options_.debugger && options_.debugger->stopped() ? options_.debugger : nullptr;
  }
  std::string Query(const std::string& payload);
  std::string Interrupt();
  std::string Breakpoint(const std::string& payload);
  // The reply to a resume the link cannot do (c with breakpoints, s).
  std::string RefuseResume(const std::string& why);
  // The refusal of c with breakpoints or watchpoints noted: gdb's own step
  // breakpoint (a Z0 just after the pc it read last) named as a step.
  std::string BreakpointsRefusal() const;
  std::string Monitor(const std::string& hex);
  std::string DebugMonitor(const std::string& line);
  std::string XferRead(const std::string& annex, const std::string& doc, const std::string& args);
  // `text` goes to the client as console output before the reply.
  void Say(const std::string& text) { console_ += text; }

  enum class Parse { kIdle, kBody, kSum1, kSum2 };

  GdbTarget& target_;
  GdbSessionOptions options_;
  State state_ = State::kOpen;
  std::string reason_;
  Parse parse_ = Parse::kIdle;
  uint64_t packets_ = 0;
  std::string body_;
  int sum_hi_ = 0;
  int bad_in_a_row_ = 0;  // checksum failures and NAKs since the last good packet
  std::string last_reply_;  // framed, for a NAK
  bool running_ = false;
  int stop_signal_ = 5;     // SIGTRAP until an interrupt
  bool stopped_console_ = false;
  bool lldb_ = false;       // the client asked what only LLDB asks (qHostInfo)
  bool pc_read_ = false;    // pc_ is the pc the client read last, since the console stopped
  uint32_t pc_ = 0;
  std::vector<std::string> breakpoints_;  // Z packets' arguments, until their z
  bool noted_flush_ = false;  // the note of a missing hook is given once a session
  std::string console_;     // console output for the reply being made
  std::vector<uint8_t> buffer_;  // a read's or a write's bytes
};

}  // namespace memkite
