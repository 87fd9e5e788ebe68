// SPDX-License-Identifier: MIT
// What the program talks to: the real card, the simulated console, or a
// bridge to an emulated console; chosen by MEMKITE_LINK, optionally traced to
// the file MEMKITE_TRACE names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/bridge/tcp_stream.h"
#include "platform/card/port_policy.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/trace_port.h"

namespace memkite {

class BridgeLink;
class Simulator;

// The environment settings that choose the link (null: not set).
// The card's opening and the rights around it: the real calls, or a test's
// that records them (no port is touched then).
struct CardAccess {
  virtual ~CardAccess() = default;
  virtual Privilege Who();
  virtual std::unique_ptr<Port> Open(int io_base, std::string* error);
  virtual bool Drop(std::string* error);
};

struct LinkSettings {
  const char* link = nullptr;    // MEMKITE_LINK: card (default), sim, sim:FILE, pcsxr, gdb
  const char* trace = nullptr;   // MEMKITE_TRACE: file for the port trace
  const char* faults = nullptr;  // MEMKITE_SIM_FAULTS: fault settings of the simulated card
  const char* trace_max = nullptr;  // MEMKITE_TRACE_MAX: most bytes of trace lines (default 1 GiB)
  // Who runs the program and what the ports file holds, for tests; null:
  // this process, and the ports file read when it matters.
  const Privilege* privilege = nullptr;
  const PortsFile* ports_file = nullptr;
  // The card and the rights; null: the real ones. With `privilege` null the
  // rights are asked of it and given up as this process's would be.
  CardAccess* card_access = nullptr;
};

// The trace's size limit when MEMKITE_TRACE_MAX is not set: 1 GiB.
inline constexpr uint64_t kDefaultTraceMax = uint64_t{1} << 30;

// Reads a MEMKITE_TRACE_MAX value: a whole number of bytes, optionally with
// a K, M or G suffix (KiB, MiB, GiB). Returns false for anything else or a
// value past 2^63.
bool ParseTraceMax(const char* text, uint64_t* bytes);

// The chosen link and everything that keeps it alive.
class LinkChoice {
 public:
  ~LinkChoice();
  // The port the program's link writes to (the trace when tracing).
  Port& port() { return *top_; }
  // Writes buffered trace lines out; safe to call any time.
  void FlushTrace();
  // What the user should hear about the trace at the end of the run (it
  // stopped at its limit, or a write to it failed), or "" when nothing.
  std::string TraceReport() const;
  Simulator* simulator() { return sim_.get(); }
  // Something the user should hear about although the link works (a ports
  // file that was ignored); empty when there is nothing.
  const std::string& warning() const { return warning_; }
  // For a bridge to an emulator: what runs while a request waits for it
  // (BridgeLink::SetWaitHook). No effect on the other links. Clear it before
  // what it uses goes away.
  void SetWaitHook(WaitHook hook);

  // Builds the link for the card's I/O base `io_base`. On success returns the
  // choice; on failure returns null with a message for standard error in
  // *error and the exit status in *status (2: a bad setting or RAM file, a
  // trace that is not a file, a device or a FIFO with a reader, 1: the card
  // or the emulator cannot be reached, or the base is refused). Nothing here
  // waits on a FIFO.
  // A program with more rights than its user opens the card only at a base
  // the ports file allows (checked before any port is touched), and gives
  // those rights up as soon as the link stands.
  static std::unique_ptr<LinkChoice> Make(const LinkSettings& settings, int io_base,
                                          std::string* error, int* status);

 private:
  LinkChoice();
  SteadyClock clock_;
  std::unique_ptr<Port> owned_port_;
  BridgeLink* bridge_ = nullptr;  // owned_port_, when it is a bridge
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<TracePort> trace_;
  std::FILE* trace_file_ = nullptr;
  std::string trace_path_;
  Port* top_ = nullptr;
  std::string warning_;
};

}  // namespace memkite
