// SPDX-License-Identifier: MIT
#include "gdb/gdb_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gdb/gdb_session.h"
#include "link/hold_halted.h"
#include "platform/bridge/gdb_packet.h"
#include "platform/exit.h"
#include "platform/shown_text.h"

namespace memkite {

namespace {

// Thrown out of a link wait when the client has gone while the console kept
// the link busy.
struct ClientGone {};

// How long ServeClient lets a reply wait for the client to take it; after these 10 seconds the
// session ends.
constexpr int kSendTimeoutMs = 10000;

// Arms the server's look at the link's waits for one batch of requests; off
// again however the batch ends.
class Armed {
 public:
  Armed(bool& armed, uint64_t& signal_us) : armed_(armed) {
    armed_ = true;
    // Zero means no signal seen yet, so each batch of requests gets the full half second of grace
    // in BridgeWait.
    signal_us = 0;
  }
  // Runs also when ClientGone or ExitRequest is thrown through the batch, so lock rounds written
  // between requests are not watched.
  ~Armed() { armed_ = false; }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

 private:
  // A reference to the server's own flag, which the busy watch reads; it must outlive this object.
  bool& armed_;
};

}  // namespace

void GdbServer::Log(const std::string& text) {
  std::fprintf(stderr, "memkite: %s\n", text.c_str());
}

GdbServer::GdbServer(Port& port, int io_base, int resume, std::function<void()> after_request)
    : server_(signals_.wake_fd()),
      messages_([this](const std::string& text) { Say(text); }),
      link_(port, io_base),
      after_request_(std::move(after_request)),
      // The target takes the frozen start from the link: set it first.
      target_((link_.SetResume(resume), link_), messages_) {
  // The server's log hears the link's reports except while InCommandMode lends them to the batch.
  link_.SetObserver(&messages_);
  // Where a console that stopped answering would keep the server: there a
  // signal is answered (after half a second, so that a request on a healthy
  // link ends whole), and a client that went away during a wait of more than
  // a second ends its session.
  messages_.SetBusyWatch([this](uint64_t polls) {
    if (!armed_) return;
    // The first poll of a wait starts its clock. The client is first looked at a second later, so
    // short waits never touch the socket.
    if (polls == 1) {
      wait_start_us_ = clock_.NowMicros();
      next_look_us_ = wait_start_us_ + 1000000;
      return;
    }
    // Only every 256th poll goes on, at 256, 512 and so forth, which keeps clock reads and socket
    // checks from slowing the wait itself.
    if ((polls & 255) != 0) return;
    const uint64_t now = clock_.NowMicros();
    BridgeWait();
    if (now >= next_look_us_) {
      // After the first second the client is looked at no more than once in 100 ms.
      next_look_us_ = now + 100000;
      // Thrown through the link's wait and the session, and caught in ServeClient.
      if (server_.ClientHungUp()) throw ClientGone{};
    }
  });
}

// A client that went away is left for the link's waits, so that a healthy
// emulator's request ends whole.
void GdbServer::BridgeWait() {
  if (!armed_) return;
  if (const int s = StopSignals::pending(); s != 0) {
    const uint64_t now = clock_.NowMicros();
    // The grace runs from when the signal is first noticed here, not from when it arrived.
    if (signal_us_ == 0) signal_us_ = now;
    // The status follows the shell's custom of 128 plus the signal number: SIGINT, 2, gives 130.
    // Serve catches this and still leaves the console in order.
    if (now - signal_us_ > 500000) throw ExitRequest{128 + s};
  }
}

void GdbServer::SetLogSink(std::function<void(const std::string&)> sink) {
  // An empty sink brings back the log on stderr, so sink_ can be called afterwards without a test.
  sink_ = sink ? std::move(sink) : std::function<void(const std::string&)>(Log);
}

int GdbServer::Listen(const std::string& address) {
  std::string host, error;
  uint16_t port_number = 0;
  if (!ParseListenAddress(address, &host, &port_number, &error)) {
    Say(error);
    return 2;
  }
  if (!server_.Listen(host, port_number, &error)) {
    Say(error);
    return 1;
  }
  if (!server_.loopback()) {
    Say("warning: listening on " + server_.address() +
        ", not a loopback address: anyone who can reach this port can read and write "
        "console RAM, halt, resume and reset the console, and set locks and cheats "
        "(files on this machine are out of a client's reach)");
  }
  Say("GDB server on " + server_.address() + "; in gdb-multiarch: target remote " +
      server_.address());
  std::fflush(stderr);
  return 0;
}

void GdbServer::LeftBehind(const GdbSession& session, const std::string& peer,
                           const std::string& how) {
  std::string note, error;
  if (!const_cast<GdbSession&>(session).FinishDebugging(&note, &error)) {
    Say(error);
  } else if (!note.empty()) {
    Say(note.substr(0, note.size() - 1));
  }
  if (!session.stopped_console()) {
    Say("client " + peer + " " + how);
    return;
  }
  const bool resumed = target_.Go(nullptr);
  Say("client " + peer + " " + how + "; it had stopped the console: " +
      (resumed ? "resumed, as on detach" : "the resume failed"));
}

// Defined here, where Batch is a complete type, as deleting batch_ requires.
GdbServer::~GdbServer() = default;

void GdbServer::KeepHalted(const std::function<void()>& work) {
  if (target_.stopped()) {
    HoldHalted hold(link_);
    work();
  } else {
    work();
  }
}

bool GdbServer::CommandModeMonitor(const std::string& line, std::string* text) {
  if (commands_ == nullptr) return false;
  std::string name;
  const MonitorCommands::Use use = commands_->Takes(line, &name);
  if (use == MonitorCommands::Use::kNone) return false;
  // A client is not the server's user: it may drive the console, never read
  // or write the files of whoever runs the server (nor learn whether one
  // exists). Those commands are for the command mode and the shell.
  if (use == MonitorCommands::Use::kNamesFile) {
    *text = "memkite: monitor " + name +
            ": name files on the machine running memkite, not from the debugger\n";
    Say("monitor " + name + " refused: it names a file");
    return true;
  }
  KeepHalted([&] { *text = commands_->Run(line); });
  if (text->empty()) *text = "done\n";
  Say("monitor " + ShownText(line.substr(0, 60)));
  return true;
}

int GdbServer::WriteDueLocks() {
  if (commands_ == nullptr || !session_.LocksWanted()) return -1;
  std::string error;
  bool written = true;
  try {
    KeepHalted([&] { written = commands_->WriteDueLocks(&error); });
  } catch (const LinkTimedOut&) {
  }
  if (!written) Say("locks: " + error);
  const uint64_t now = clock_.NowMicros(), next = session_.locks().next();
  return next <= now ? 0 : static_cast<int>((next - now + 999) / 1000);
}

bool GdbServer::ServeClient(const std::string& peer) {
  GdbSessionOptions options = session_options_;
  options.monitor = [this](const std::string& line, std::string* text) {
    return CommandModeMonitor(line, text);
  };
  if (options.breakpoints && !session_.has_debugger()) {
    Debugger& debugger = session_.StartDebugger(debug_memory_, clock_);
    // Between looks at the stub the game runs (each look halts it).
    debugger.SetPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }
  options.debugger = options.breakpoints ? &session_.debugger() : nullptr;
  GdbSession session(target_, options);
  char buf[4096];
  std::string out;
  uint64_t heard_us = clock_.NowMicros();  // the last bytes from the client
  uint64_t packet_us = 0;                  // when the packet under way began
  for (;;) {
    int timeout_ms = WriteDueLocks();
    bool stall_due = false;
    if (session.mid_packet()) {
      const int64_t waited = static_cast<int64_t>((clock_.NowMicros() - packet_us) / 1000);
      const int left = static_cast<int>(std::max<int64_t>(0, stalled_packet_ms_ - waited));
      stall_due = timeout_ms < 0 || left <= timeout_ms;
      if (stall_due) timeout_ms = left;
    }
    // A game running towards a breakpoint, or held at one, is looked at
    // often: the stop reply goes out, and a stop hears from the PC.
    if (session.watching() && (timeout_ms < 0 || timeout_ms > session.watch_interval_ms())) {
      timeout_ms = session.watch_interval_ms();
      stall_due = false;
    }
    TcpServer::Newcomer newcomer;
    const long n = server_.ReceiveOrNewcomer(buf, sizeof buf, timeout_ms, &newcomer);
    if (n == TcpServer::kNewcomer) {
      const uint64_t idle_ms = (clock_.NowMicros() - heard_us) / 1000;
      if (static_cast<int64_t>(idle_ms) >= idle_gives_way_ms_) {
        LeftBehind(session, peer,
                   "was idle for " + std::to_string(idle_ms / 1000) + " s and gave way to " +
                       newcomer.peer);
        server_.Adopt(newcomer);
        adopted_peer_ = newcomer.peer;
        return false;
      }
      const std::string why = "the MEMKITE GDB server is in use by " + peer + " (last heard " +
                              std::to_string(idle_ms / 1000) +
                              " s ago; an idle session gives way after " +
                              std::to_string(idle_gives_way_ms_ / 60000) + " minutes)\n";
      TcpServer::TellAndClose(
          newcomer, GdbFrame("O" + GdbToHex(reinterpret_cast<const uint8_t*>(why.data()),
                                            static_cast<uint32_t>(why.size()))));
      Say("refused another client (" + newcomer.peer + "): one at a time, " + peer +
          " holds the server");
      continue;
    }
    if (n == TcpServer::kTimedOut) {
      if (session.watching()) {
        out.clear();
        try {
          Armed armed(armed_, signal_us_);
          session.Watch(&out);
        } catch (const ClientGone&) {
        }
        if (!out.empty() && !server_.Send(out, kSendTimeoutMs)) {
          LeftBehind(session, peer, "does not take replies; dropped");
          return false;
        }
        if (session.mid_packet()) {
          const int64_t waited = static_cast<int64_t>((clock_.NowMicros() - packet_us) / 1000);
          if (waited < stalled_packet_ms_) continue;
        } else {
          continue;
        }
      }
      if (!stall_due) continue;  // time for the locks
      LeftBehind(session, peer,
                 "stalled " + std::to_string(stalled_packet_ms_ / 1000) +
                     " s in the middle of a packet; session ended");
      server_.DropClient();
      return false;
    }
    if (n < 0) return false;  // a signal
    if (n == 0) {
      LeftBehind(session, peer, "went away");
      return false;
    }
    const uint64_t now_us = clock_.NowMicros();
    const bool was_mid_packet = session.mid_packet();
    const uint64_t packets = session.packets();
    out.clear();
    GdbSession::State state = GdbSession::State::kOpen;
    try {
      Armed armed(armed_, signal_us_);
      state = session.Receive(buf, static_cast<size_t>(n), &out);
    } catch (const ClientGone&) {
      target_.LeaveConsole();
      LeftBehind(session, peer, "went away while the console did not answer");
      server_.DropClient();
      return false;
    }
    // A packet begun in these bytes: its time runs from now (also when
    // another one came whole before it in the same bytes).
    if (session.mid_packet() && (!was_mid_packet || session.packets() != packets)) {
      packet_us = now_us;
    }
    // Only a whole packet is a client's doing: stray bytes (a lone '+')
    // would keep an idle session's hold on the server for ever.
    if (session.packets() != packets) heard_us = now_us;
    if (after_request_) after_request_();
    if (!out.empty() && !server_.Send(out, kSendTimeoutMs)) {
      LeftBehind(session, peer, "does not take replies; dropped");
      return false;
    }
    if (state == GdbSession::State::kBroken) {
      LeftBehind(session, peer, "sent " + session.reason() + "; session ended");
      server_.DropClient();
      return false;
    }
    if (state == GdbSession::State::kDetached || state == GdbSession::State::kKilled) {
      Say(std::string("client ") + peer +
          (state == GdbSession::State::kDetached ? " detached" : " ended the session (k)"));
      server_.DropClient();
      return true;
    }
  }
}

int GdbServer::Serve() {
  int status = 0;
  try {
    for (bool done = false; !done;) {
      std::string peer;
      bool locks_due = false;
      if (!adopted_peer_.empty()) {
        peer = std::move(adopted_peer_);
        adopted_peer_.clear();
      } else if (!server_.Accept(&peer, WriteDueLocks(), &locks_due)) {
        if (locks_due) continue;  // the locks go on between clients
        break;
      }
      Say("client " + peer + " connected");
      done = ServeClient(peer) && once_;
      if (StopSignals::pending() != 0) break;
    }
  } catch (const ExitRequest& e) {
    status = e.status;
  }
  target_.LeaveConsole();
  if (session_.has_debugger() && session_.debugger().installed()) {
    std::string note, error;
    try {
      if (!session_.debugger().Finish(clock_.NowMicros() + 10'000'000, &note, &error)) Say(error);
    } catch (...) {
    }
    if (!note.empty()) Say(note.substr(0, note.size() - 1));
  }
  if (after_request_) after_request_();
  server_.DropClient();
  if (StopSignals::pending() != 0) status = 128 + StopSignals::pending();
  return status;
}

void GdbServer::RaisePendingSignal() {
  if (StopSignals::pending() == 0) return;
  Say("stopped by a signal");
  // Flushed first, because the signal raised next may end the process.
  std::fflush(stderr);
  signals_.RaisePending();
}

}  // namespace memkite
