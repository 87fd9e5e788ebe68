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

// The keyboard of a server with no screen: no key ever comes. The link looks
// at it only while the card is busy, which is where a hanging console would
// keep the server: there a signal is answered (after half a second, so a
// request on a healthy link ends whole), and a client that went away during a
// wait of more than a second ends its session.
class ServerKeyboard : public Keyboard {
 public:
  ServerKeyboard(TcpServer& server, SteadyClock& clock) : server_(server), clock_(clock) {}
  // A new batch of requests starts now; `watch` false: no checks at all.
  void Arm(bool watch) {
    watch_ = watch;
    start_us_ = clock_.NowMicros();
    signal_us_ = 0;
    next_look_us_ = start_us_ + 1000000;
  }

 protected:
  void Pump() override {
    if (!watch_ || (++polls_ & 255) != 0) return;
    const uint64_t now = clock_.NowMicros();
    if (const int s = StopSignals::pending(); s != 0) {
      if (signal_us_ == 0) signal_us_ = now;
      if (now - signal_us_ > 500000) throw ExitRequest{128 + s};
    }
    if (now >= next_look_us_) {
      next_look_us_ = now + 100000;
      if (server_.ClientHungUp()) throw ClientGone{};
    }
  }
  void Block() override { throw ExitRequest{1}; }  // nothing reads keys here

 private:
  TcpServer& server_;
  SteadyClock& clock_;
  bool watch_ = false;
  uint32_t polls_ = 0;
  uint64_t start_us_ = 0, signal_us_ = 0, next_look_us_ = 0;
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
  ServerKeyboard keyboard(server, clock);
  Link link(choice->port(), screen, keyboard, options.port);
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
        keyboard.Arm(true);
        GdbSession::State state = GdbSession::State::kOpen;
        try {
          state = session.Receive(buf, static_cast<size_t>(n), &out);
        } catch (const ClientGone&) {
          keyboard.Arm(false);
          target.LeaveConsole();
          Log("client " + peer + " went away while the console did not answer");
          server.DropClient();
          break;
        }
        keyboard.Arm(false);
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
    keyboard.Arm(false);
    status = e.status;
  }
  keyboard.Arm(false);
  target.LeaveConsole();
  choice->FlushTrace();
  server.DropClient();
  if (StopSignals::pending() != 0) {
    Log("stopped by a signal");
    std::fflush(stderr);
    signals.RaisePending();
    status = 128 + StopSignals::pending();
  }
  return status;
}

}  // namespace memkite
