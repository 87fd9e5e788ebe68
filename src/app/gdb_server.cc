// SPDX-License-Identifier: MIT
#include "app/gdb_server.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/gdb_session.h"
#include "app/gdb_target.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/net/tcp_server.h"
#include "platform/screen.h"

namespace memkite {

namespace {

void Log(const std::string& text) { std::fprintf(stderr, "memkite: %s\n", text.c_str()); }

// Thrown out of a link wait when the client has gone while the console kept
// the link busy.
struct ClientGone {};

// Looks at the link's waits for the card, which is where a console that
// stopped answering would keep the server: there a signal is answered
// (after half a second, so that a request on a healthy link ends whole), and
// a client that went away during a wait of more than a second ends its
// session.
class ServerWaitWatch : public Link::WaitWatch {
 public:
  ServerWaitWatch(TcpServer& server, Clock& clock) : server_(server), clock_(clock) {}
  // Whether waits are looked at (off while the server itself winds up).
  void Arm(bool on) {
    armed_ = on;
    signal_us_ = 0;
  }
  void Busy(uint64_t polls) override {
    if (!armed_) return;
    if (polls == 1) {
      wait_start_us_ = clock_.NowMicros();
      next_look_us_ = wait_start_us_ + 1000000;
      return;
    }
    if ((polls & 255) != 0) return;
    const uint64_t now = clock_.NowMicros();
    CheckSignal(now);
    if (now >= next_look_us_) {
      next_look_us_ = now + 100000;
      if (server_.ClientHungUp()) throw ClientGone{};
    }
  }

  // A wait for an emulator inside its bridge, which the link's polls never
  // see: the signals are answered there too. A client that went away is left
  // for the link's waits, so that a healthy emulator's request ends whole.
  void BridgeWait() {
    if (armed_) CheckSignal(clock_.NowMicros());
  }

 private:
  void CheckSignal(uint64_t now) {
    if (const int s = StopSignals::pending(); s != 0) {
      if (signal_us_ == 0) signal_us_ = now;
      if (now - signal_us_ > 500000) throw ExitRequest{128 + s};
    }
  }

  TcpServer& server_;
  Clock& clock_;
  bool armed_ = false;
  uint64_t wait_start_us_ = 0, signal_us_ = 0, next_look_us_ = 0;
};

constexpr int kSendTimeoutMs = 10000;

}  // namespace

int RunGdbServer(const Options& options, const LinkSettings& settings) {
  std::string host, error;
  uint16_t port_number = 0;
  if (!ParseListenAddress(options.gdb_server, &host, &port_number, &error)) {
    Log(error);
    return 2;
  }
  int status = 0;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, options.port, &error, &status);
  if (!choice) {
    Log(error);
    return status;
  }
  if (!choice->warning().empty()) Log(choice->warning());

  StopSignals signals;
  TcpServer server(signals.wake_fd());
  if (!server.Listen(host, port_number, &error)) {
    Log(error);
    return 1;
  }
  if (!server.loopback()) {
    Log("warning: listening on " + server.address() +
        ", not a loopback address: anyone who can reach this port can read and write "
        "console RAM");
  }
  Log("GDB server on " + server.address() + "; in gdb-multiarch: target remote " +
      server.address());
  std::fflush(stderr);

  SteadyClock clock;
  Screen screen;  // never shown: the link's messages go to the log
  LinkMessageLog messages(Log);
  screen.SetStdoutSink(&messages);
  NoKeyboard keyboard(clock, [] { throw ExitRequest{1}; });  // a server with no screen reads no keys
  ServerWaitWatch watch(server, clock);
  Link link(choice->port(), screen, keyboard, options.port);
  link.SetWaitWatch(&watch);
  choice->SetWaitHook([&watch](uint64_t) { watch.BridgeWait(); });
  link.resume = options.resume;
  GdbTarget target(link, messages);

  status = 0;
  bool done = false;
  char buf[4096];
  std::string out;
  try {
    while (!done) {
      std::string peer;
      if (!server.Accept(&peer)) break;
      Log("client " + peer + " connected");
      GdbSession session(target);
      int refused = 0;
      for (;;) {
        const long n = server.Receive(buf, sizeof buf, &refused);
        if (refused > 0) {
          Log("refused another client: one at a time");
          refused = 0;
        }
        if (n < 0) break;  // a signal
        if (n == 0) {
          Log("client " + peer + " went away");
          break;
        }
        out.clear();
        watch.Arm(true);
        GdbSession::State state = GdbSession::State::kOpen;
        try {
          state = session.Receive(buf, static_cast<size_t>(n), &out);
        } catch (const ClientGone&) {
          watch.Arm(false);
          target.LeaveConsole();
          Log("client " + peer + " went away while the console did not answer");
          server.DropClient();
          break;
        }
        watch.Arm(false);
        choice->FlushTrace();
        if (!out.empty() && !server.Send(out, kSendTimeoutMs)) {
          Log("client " + peer + " does not take replies; dropped");
          break;
        }
        if (state == GdbSession::State::kBroken) {
          Log("client " + peer + " sent " + session.reason() + "; session ended");
          server.DropClient();
          break;
        }
        if (state == GdbSession::State::kDetached || state == GdbSession::State::kKilled) {
          Log(std::string("client ") + peer +
              (state == GdbSession::State::kDetached ? " detached" : " ended the session (k)"));
          server.DropClient();
          done = true;
          break;
        }
      }
      if (StopSignals::pending() != 0) break;
    }
  } catch (const ExitRequest& e) {
    watch.Arm(false);
    status = e.status;
  }
  watch.Arm(false);
  target.LeaveConsole();
  choice->SetWaitHook(nullptr);
  choice->FlushTrace();
  server.DropClient();
  if (const std::string trace = choice->TraceReport(); !trace.empty()) Log(trace);
  if (StopSignals::pending() != 0) {
    Log("stopped by a signal");
    std::fflush(stderr);
    signals.RaisePending();
    status = 128 + StopSignals::pending();
  }
  return status;
}

}  // namespace memkite
