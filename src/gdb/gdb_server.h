// SPDX-License-Identifier: MIT
// memkite --gdb-server [HOST:]PORT: a link served to one GDB client at a
// time, with no screen, until the client detaches (D) or kills (k), or a
// signal ends the server. A client that breaks the protocol or goes away
// ends only its own session; the next one can connect.
//
// Shared fairly: a packet not complete 10 s after its '$' ends its session;
// a client that connects while another is served gets a line of console
// output naming who holds the server, then the close, unless the session
// has been idle (nothing received) for 10 minutes: then it gives way to the
// newcomer. A client that only waits at its prompt is never ended for that.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gdb/gdb_session.h"
#include "gdb/gdb_target.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/net/tcp_server.h"
#include "platform/port.h"
#include "session/session.h"

namespace memkite {

// The command mode's commands that a debugger's `monitor` may run (the locks
// and the cheats), over the server's session, and their rounds between
// requests. The front end that starts the server gives them: the server
// knows no command of its own beside its monitor words. The server keeps the
// console halted around each call when the client stopped it.
class MonitorCommands {
 public:
  virtual ~MonitorCommands() = default;
  // Whether `line` is a command the monitor takes (its name in *name):
  // kRuns, or kNamesFile for one that names files on the machine running the
  // server, which a client may not (it is refused); kNone for any other line.
  enum class Use { kNone, kRuns, kNamesFile };
  virtual Use Takes(const std::string& line, std::string* name) const = 0;
  // Runs it; returns what it printed, or its error as "memkite: ...\n".
  virtual std::string Run(const std::string& line) = 0;
  // Writes the locks and runs the cheats that are due. On a wrong answer
  // from the console returns false with the reason in *error.
  virtual bool WriteDueLocks(std::string* error) = 0;
};


class GdbServer {
 public:
  // Serves `port` (the chosen link, the card's I/O base `io_base`); with
  // `resume` 0 the console is kept frozen. `after_request` runs after each
  // batch of requests (the trace goes out there). The log goes to standard
  // error. Catches the stop signals from here on.
  GdbServer(Port& port, int io_base, int resume, std::function<void()> after_request);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on `address` ([HOST:]PORT). On success logs where, with a warning
  // when the address is not a loopback one, and returns 0; else logs why and
  // returns the exit status: 2 for an address that does not parse, 1 for one
  // that cannot be had.
  int Listen(const std::string& address);
  // The run's domain state that the monitor's commands act on (the watch
  // list, its locks, the cheats), and the link they go over.
  Session& session() { return session_; }
  Link& link() { return link_; }
  // What `monitor` runs beside the server's own words, and the lock rounds
  // (null: none; not owned).
  void SetMonitorCommands(MonitorCommands* commands) { commands_ = commands; }

  // Bytes per read command of the client's memory reads (Link::SetReadSize).
  void SetReadSize(int size) { link_.SetReadSize(size); }
  // What each session tells its client (the target description or none).
  void SetSessionOptions(const GdbSessionOptions& options) { session_options_ = options; }
  // Serves clients one at a time, the next after one detaches, kills (k) or
  // goes away, as an emulator's stub does, until a signal; with SetOnce,
  // until the first client that detaches or kills. Returns the exit status:
  // 0, or 128 + the signal (an ExitRequest's status from a link wait).
  int Serve();
  // --once: the server ends when its first client detaches or kills.
  void SetOnce(bool once) { once_ = once; }
  // A wait for an emulator inside its bridge, which the link's polls never
  // see: the signals are answered there too.
  void BridgeWait();
  // Ended by a signal: ends the process by it (after the caller's last
  // words); returns when none is pending.
  void RaisePendingSignal();

  static void Log(const std::string& text);

  // The limits above, in milliseconds (tests make them short).
  static constexpr int64_t kStalledPacketMs = 10000;
  static constexpr int64_t kIdleGivesWayMs = 10 * 60 * 1000;
  void SetLimits(int64_t stalled_packet_ms, int64_t idle_gives_way_ms) {
    stalled_packet_ms_ = stalled_packet_ms;
    idle_gives_way_ms_ = idle_gives_way_ms;
  }
  // Where the log goes: standard error unless a test takes it.
  void SetLogSink(std::function<void(const std::string&)> sink);

 private:
  class WaitWatch;
  // One client's session, until it goes, breaks the protocol, detaches or
  // kills; true when the server is done.
  bool ServeClient(const std::string& peer);
  void Say(const std::string& text) { sink_(text); }
  // A client gone without D is taken as detached: a console it had stopped
  // is let run, and the log says so.
  void LeftBehind(const GdbSession& session, const std::string& peer, const std::string& how);
  // A monitor command of the command mode's (locks, cheats): false when it
  // is none of them.
  bool CommandModeMonitor(const std::string& line, std::string* text);
  // Runs `work` with the console kept halted when the client stopped it.
  void KeepHalted(const std::function<void()>& work);
  // Writes the locks and runs the cheats when due; the longest the server
  // may wait for the client before the next round (-1: no locks).
  int WriteDueLocks();

  StopSignals signals_;
  TcpServer server_;
  SteadyClock clock_;
  GdbLinkLog messages_;
  Link link_;
  std::function<void()> after_request_;
  // Whether the link's waits are looked at (during a batch of requests).
  bool armed_ = false;
  uint64_t wait_start_us_ = 0, signal_us_ = 0, next_look_us_ = 0;
  GdbTarget target_;
  GdbTargetMemory debug_memory_{target_};
  GdbSessionOptions session_options_;
  Session session_;
  MonitorCommands* commands_ = nullptr;
  std::function<void(const std::string&)> sink_ = Log;
  int64_t stalled_packet_ms_ = kStalledPacketMs;
  int64_t idle_gives_way_ms_ = kIdleGivesWayMs;
  // A newcomer that an idle session gave way to: served next, unaccepted.
  std::string adopted_peer_;
  bool once_ = false;
};

}  // namespace memkite
