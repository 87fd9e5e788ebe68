// SPDX-License-Identifier: MIT
#include "gdb/gdb_server.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "gdb/gdb_session.h"
#include "link/hold_halted.h"
#include "platform/exit.h"

namespace memkite {

namespace {

// Thrown out of a link wait when the client has gone while the console kept
// the link busy.
struct ClientGone {};

constexpr int kSendTimeoutMs = 10000;

// Arms the server's look at the link's waits for one batch of requests; off
// again however the batch ends.
class Armed {
 public:
  Armed(bool& armed, uint64_t& signal_us) : armed_(armed) {
    armed_ = true;
    signal_us = 0;
  }
  ~Armed() { armed_ = false; }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

 private:
  bool& armed_;
};

}  // namespace

void GdbServer::Log(const std::string& text) {
  std::fprintf(stderr, "memkite: %s\n", text.c_str());
}

GdbServer::GdbServer(Port& port, int io_base, int resume, std::function<void()> after_request)
    : server_(signals_.wake_fd()),
      messages_(Log),
      link_(port, io_base),
      after_request_(std::move(after_request)),
      // The target takes the frozen start from the link: set it first.
      target_((link_.SetResume(resume), link_), messages_) {
  link_.SetObserver(&messages_);
  // Where a console that stopped answering would keep the server: there a
  // signal is answered (after half a second, so that a request on a healthy
  // link ends whole), and a client that went away during a wait of more than
  // a second ends its session.
  messages_.SetBusyWatch([this](uint64_t polls) {
    if (!armed_) return;
    if (polls == 1) {
      wait_start_us_ = clock_.NowMicros();
      next_look_us_ = wait_start_us_ + 1000000;
      return;
    }
    if ((polls & 255) != 0) return;
    const uint64_t now = clock_.NowMicros();
    BridgeWait();
    if (now >= next_look_us_) {
      next_look_us_ = now + 100000;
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
    if (signal_us_ == 0) signal_us_ = now;
    if (now - signal_us_ > 500000) throw ExitRequest{128 + s};
  }
}

int GdbServer::Listen(const std::string& address) {
  std::string host, error;
  uint16_t port_number = 0;
  if (!ParseListenAddress(address, &host, &port_number, &error)) {
    Log(error);
    return 2;
  }
  if (!server_.Listen(host, port_number, &error)) {
    Log(error);
    return 1;
  }
  if (!server_.loopback()) {
    Log("warning: listening on " + server_.address() +
        ", not a loopback address: anyone who can reach this port can read and write "
        "console RAM");
  }
  Log("GDB server on " + server_.address() + "; in gdb-multiarch: target remote " +
      server_.address());
  std::fflush(stderr);
  return 0;
}

void GdbServer::LeftBehind(const GdbSession& session, const std::string& peer,
                           const std::string& how) {
  if (!session.stopped_console()) {
    Log("client " + peer + " " + how);
    return;
  }
  const bool resumed = target_.Go() == GdbTarget::Result::kOk;
  Log("client " + peer + " " + how + "; it had stopped the console: " +
      (resumed ? "resumed, as on detach" : "the resume failed"));
}

GdbServer::~GdbServer() = default;

void GdbServer::InCommandMode(const std::function<void()>& work) {
  // The command mode takes the link's reports for its own while it works;
  // the server's log has them back afterwards.
  link_.SetObserver(batch_.get());
  try {
    if (target_.stopped()) {
      HoldHalted hold(link_);
      work();
    } else {
      work();
    }
  } catch (...) {
    link_.SetObserver(&messages_);
    throw;
  }
  link_.SetObserver(&messages_);
}

bool GdbServer::CommandModeMonitor(const std::string& line, std::string* text) {
  std::vector<std::string> words;
  if (!SplitBatchLine(line, &words) || words.empty()) return false;
  static const char* const kTaken[] = {"lock",   "unlock", "locks",  "codes",
                                       "import", "cheats", "cheat",  "cheat-list"};
  bool taken = false;
  for (const char* t : kTaken) taken = taken || words[0] == t;
  if (!taken) return false;
  if (!batch_) {
    batch_ = std::make_unique<Batch>(link_, clock_, [](uint64_t) {});
    link_.SetObserver(&messages_);
  }
  std::ostringstream out;
  batch_->SetOutput(out);
  try {
    InCommandMode([&] { batch_->Execute(line); });
  } catch (const BatchError& e) {
    out << "memkite: " << e.message << "\n";
  } catch (const LinkTimedOut&) {
    out << "memkite: the console does not answer\n";
  }
  *text = out.str();
  if (text->empty()) *text = "done\n";
  Log("monitor " + line.substr(0, 60));
  return true;
}

int GdbServer::WriteDueLocks() {
  if (!batch_ || (batch_->watch.LockedCount() == 0 && !batch_->cheats.Running())) return -1;
  std::ostringstream out;
  batch_->SetOutput(out);
  try {
    InCommandMode([&] { batch_->WriteDueLocks(); });
  } catch (const BatchError& e) {
    Log("locks: " + e.message);
  } catch (const LinkTimedOut&) {
  }
  const uint64_t now = clock_.NowMicros(), next = batch_->locks.next();
  return next <= now ? 0 : static_cast<int>((next - now + 999) / 1000);
}

bool GdbServer::ServeClient(const std::string& peer) {
  GdbSessionOptions options = session_options_;
  options.monitor = [this](const std::string& line, std::string* text) {
    return CommandModeMonitor(line, text);
  };
  GdbSession session(target_, options);
  char buf[4096];
  std::string out;
  int refused = 0;
  for (;;) {
    const long n = server_.Receive(buf, sizeof buf, &refused, WriteDueLocks());
    if (n == -2) continue;  // time for the locks
    if (refused > 0) {
      Log("refused another client: one at a time");
      refused = 0;
    }
    if (n < 0) return false;  // a signal
    if (n == 0) {
      LeftBehind(session, peer, "went away");
      return false;
    }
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
      Log(std::string("client ") + peer +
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
      if (!server_.Accept(&peer, WriteDueLocks(), &locks_due)) {
        if (locks_due) continue;  // the locks go on between clients
        break;
      }
      Log("client " + peer + " connected");
      done = ServeClient(peer);
      if (StopSignals::pending() != 0) break;
    }
  } catch (const ExitRequest& e) {
    status = e.status;
  }
  target_.LeaveConsole();
  if (after_request_) after_request_();
  server_.DropClient();
  if (StopSignals::pending() != 0) status = 128 + StopSignals::pending();
  return status;
}

void GdbServer::RaisePendingSignal() {
  if (StopSignals::pending() == 0) return;
  Log("stopped by a signal");
  std::fflush(stderr);
  signals_.RaisePending();
}

}  // namespace memkite
