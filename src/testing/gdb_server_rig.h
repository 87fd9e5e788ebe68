// SPDX-License-Identifier: MIT
// The GDB server on the simulated console, in the test's own process, on a
// loopback port, and the client side's few helpers: for the server's tests
// and for those of the front end that gives it the monitor's commands.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gdb/gdb_server.h"
#include "platform/bridge/gdb_packet.h"
#include "platform/clock.h"
#include "platform/sim/simulator.h"

namespace memkite {
namespace gdb_rig {

using Clock = std::chrono::steady_clock;

// The server on the simulated console, in this process, on a loopback port,
// with short limits and its log kept.
class ServerRig {
 public:
  explicit ServerRig(int64_t stalled_ms, int64_t idle_ms) {
    std::signal(SIGPIPE, SIG_IGN);
    server.SetLimits(stalled_ms, idle_ms);
    server.SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(mutex_);
      log_ += line + "\n";
    });
  }
  ~ServerRig() {
    if (!thread_.joinable()) return;
    // A client that detaches ends the server (once); one that finds it still busy
    // with a client that is going tries again.
    const std::string bye = GdbFrame("D");
    for (int i = 0; i < 100 && !done_; ++i) {
      const int fd = Connect();
      if (fd < 0) continue;
      [[maybe_unused]] ssize_t n = write(fd, bye.data(), bye.size());
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 100);
      close(fd);
    }
    thread_.join();
  }
  // Listens on `host` and serves on a thread of its own.
  bool Start(const std::string& host = "127.0.0.1") {
    server.SetOnce(true);  // the first client's detach ends it, as the rig ends it
    if (server.Listen(host + ":0") != 0) return false;
    const std::string log = Log();
    const size_t at = log.find("GDB server on ");
    const size_t colon = log.find(':', at + 14);
    if (at == std::string::npos || colon == std::string::npos) return false;
    port_ = static_cast<uint16_t>(std::stoi(log.substr(colon + 1)));
    thread_ = std::thread([this] {
      status = server.Serve();
      done_ = true;
    });
    return true;
  }
  std::string Log() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  // Waits up to 10 s for `text` in the log.
  bool LogSays(const std::string& text) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // What `monitor` runs beside the server's own words (the command mode's,
  // in the tests above the server); kept until the server has stopped.
  void SetMonitor(std::unique_ptr<MonitorCommands> monitor) {
    monitor_ = std::move(monitor);
    server.SetMonitorCommands(monitor_.get());
  }

  SteadyClock clock;
  Simulator sim{clock};
  GdbServer server{sim.card, 0x310, 1, nullptr};
  int status = -1;

 private:
  std::unique_ptr<MonitorCommands> monitor_;
  std::mutex mutex_;
  std::string log_;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Reads what comes within `seconds`, until `until` is in it or the peer
// closes (*closed).
inline std::string Read(int fd, double seconds, bool* closed, const std::string& until = "") {
  std::string got;
  *closed = false;
  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < end) {
    if (!until.empty() && got.find(until) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      *closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

inline bool Send(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The text of the console-output packet ($O<hex>#cs) in `bytes`.
inline std::string ConsoleOutput(const std::string& bytes) {
  const size_t at = bytes.find("$O");
  const size_t end = bytes.find('#', at);
  if (at == std::string::npos || end == std::string::npos) return "";
  std::string text;
  for (size_t i = at + 2; i + 1 < end; i += 2) {
    text += static_cast<char>(std::stoi(bytes.substr(i, 2), nullptr, 16));
  }
  return text;
}

// The text of every console-output packet in `bytes`, joined.
inline std::string AllConsoleOutput(const std::string& bytes) {
  std::string text;
  for (size_t at = bytes.find("$O"); at != std::string::npos; at = bytes.find("$O", at + 2)) {
    text += ConsoleOutput(bytes.substr(at));
  }
  return text;
}

inline std::string HexOf(const std::string& text) {
  return GdbToHex(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

}  // namespace gdb_rig
}  // namespace memkite
