// SPDX-License-Identifier: MIT
#include "gdb/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge/gdb_packet.h"
#include "platform/clock.h"
#include "testing/temp_folder.h"
#include "platform/sim/simulator.h"

namespace memkite {
namespace {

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

  SteadyClock clock;
  Simulator sim{clock};
  GdbServer server{sim.card, 0x310, 1, nullptr};
  int status = -1;

 private:
  std::mutex mutex_;
  std::string log_;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Reads what comes within `seconds`, until `until` is in it or the peer
// closes (*closed).
std::string Read(int fd, double seconds, bool* closed, const std::string& until = "") {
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

bool Send(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The text of the console-output packet ($O<hex>#cs) in `bytes`.
std::string ConsoleOutput(const std::string& bytes) {
  const size_t at = bytes.find("$O");
  const size_t end = bytes.find('#', at);
  if (at == std::string::npos || end == std::string::npos) return "";
  std::string text;
  for (size_t i = at + 2; i + 1 < end; i += 2) {
    text += static_cast<char>(std::stoi(bytes.substr(i, 2), nullptr, 16));
  }
  return text;
}

// A packet that stalls ends its session once the limit passes; a client
// that only waits between whole packets (a user thinking at the prompt) is
// kept, however long it waits, while nobody else wants the server.
TEST(GdbServerSharing, AStalledPacketEndsItsSessionAQuietClientStays) {
  ServerRig rig(300, 60000);
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int quiet = rig.Connect();
  ASSERT_GE(quiet, 0);
  bool closed = false;
  ASSERT_TRUE(Send(quiet, GdbFrame("m80100000,4")));
  EXPECT_NE(Read(quiet, 5, &closed, "#").find("$"), std::string::npos);
  // Five times the packet limit without a byte: still served.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(Send(quiet, "+" + GdbFrame("m80100000,4")));
  EXPECT_NE(Read(quiet, 5, &closed, "#").find("$"), std::string::npos) << rig.Log();
  EXPECT_FALSE(closed);
  EXPECT_EQ(rig.Log().find("session ended"), std::string::npos) << rig.Log();

  // Half a packet, then nothing: ended after the limit, not before.
  const auto sent = Clock::now();
  ASSERT_TRUE(Send(quiet, "+$m8010"));
  Read(quiet, 10, &closed);
  const auto waited = Clock::now() - sent;
  EXPECT_TRUE(closed);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(rig.LogSays("in the middle of a packet; session ended")) << rig.Log();
  close(quiet);

  // A packet that trickles in a byte at a time is held to the same limit.
  const int trickle = rig.Connect();
  ASSERT_GE(trickle, 0);
  ASSERT_TRUE(rig.LogSays("connected"));
  const std::string body = "$m80100000," + std::string(40, '0');
  bool ended = false;
  for (size_t i = 0; i < body.size() && !ended; ++i) {
    ended = !Send(trickle, body.substr(i, 1));
    Read(trickle, 0.05, &ended);
  }
  EXPECT_TRUE(ended) << "a trickle of 2 s outlasted the 0.3 s limit\n" << rig.Log();
  close(trickle);
}

// While a client is served, a second one is told who holds the server and
// closed; once the first has been idle for the limit, a newcomer takes its
// place, and the log says so.
TEST(GdbServerSharing, ANewcomerIsToldWhoHoldsTheServerOrTakesAnIdleOnesPlace) {
  ServerRig rig(10000, 1000);
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int first = rig.Connect();
  ASSERT_GE(first, 0);
  ASSERT_TRUE(rig.LogSays("connected"));
  ASSERT_TRUE(Send(first, GdbFrame("m80100000,4")));
  bool closed = false;
  Read(first, 5, &closed, "#");
  const std::string first_peer = [&] {
    const std::string log = rig.Log();
    const size_t at = log.find("client ") + 7;
    return log.substr(at, log.find(' ', at) - at);
  }();

  const int second = rig.Connect();
  ASSERT_GE(second, 0);
  const std::string told = Read(second, 5, &closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(ConsoleOutput(told).find("in use by " + first_peer), std::string::npos) << told;
  close(second);
  EXPECT_TRUE(rig.LogSays("refused another client")) << rig.Log();
  EXPECT_TRUE(rig.LogSays(first_peer + " holds the server")) << rig.Log();

  // The first client still has the server.
  ASSERT_TRUE(Send(first, "+" + GdbFrame("m80100000,4")));
  EXPECT_NE(Read(first, 5, &closed, "#").find("$"), std::string::npos);
  EXPECT_FALSE(closed);

  // Idle past the limit: the next newcomer is served, the first is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const int third = rig.Connect();
  ASSERT_GE(third, 0);
  ASSERT_TRUE(Send(third, GdbFrame("m80100000,4")));
  const std::string answer = Read(third, 5, &closed, "#");
  EXPECT_NE(answer.find("$"), std::string::npos) << answer << "\n" << rig.Log();
  EXPECT_FALSE(closed);
  Read(first, 5, &closed);
  EXPECT_TRUE(closed) << "the idle client was let go";
  EXPECT_TRUE(rig.LogSays("was idle for 1 s and gave way to")) << rig.Log();
  close(first);
  close(third);
}

// A stray byte between packets (a lone '+') is no sign of life: the session
// that sends only those is idle all the same and gives way.
TEST(GdbServerSharing, StrayBytesDoNotKeepAnIdleSession) {
  ServerRig rig(10000, 1000);
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int first = rig.Connect();
  ASSERT_GE(first, 0);
  ASSERT_TRUE(Send(first, GdbFrame("m80100000,4")));
  bool closed = false;
  Read(first, 5, &closed, "#");
  const auto end = Clock::now() + std::chrono::milliseconds(1300);
  while (Clock::now() < end) {
    ASSERT_TRUE(Send(first, "+"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int second = rig.Connect();
  ASSERT_GE(second, 0);
  ASSERT_TRUE(Send(second, GdbFrame("m80100000,4")));
  const std::string answer = Read(second, 5, &closed, "#");
  EXPECT_NE(answer.find("$"), std::string::npos) << answer << "\n" << rig.Log();
  EXPECT_FALSE(closed) << "the newcomer was refused: the '+' bytes kept the first\n" << rig.Log();
  EXPECT_TRUE(rig.LogSays("gave way to")) << rig.Log();
  close(first);
  close(second);
}

// The text of every console-output packet in `bytes`, joined.
std::string AllConsoleOutput(const std::string& bytes) {
  std::string text;
  for (size_t at = bytes.find("$O"); at != std::string::npos; at = bytes.find("$O", at + 2)) {
    text += ConsoleOutput(bytes.substr(at));
  }
  return text;
}

std::string HexOf(const std::string& text) {
  return GdbToHex(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// A client drives the console, never the files of whoever runs the server:
// a list it names is not opened, so nothing of a private file comes back,
// and the answer is the same whether the file exists or not.
TEST(GdbServerFiles, MonitorCommandsThatNameAFileAreRefusedUnread) {
  TempFolder dir;
  const std::string secret = dir.File("secret");
  std::ofstream(secret) << "root-only first line\n80100028 0190\nsecond secret line\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ServerRig rig(10000, 60000);
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int fd = rig.Connect();
  ASSERT_GE(fd, 0);
  bool closed = false;
  std::string answers[2][2];
  const std::string names[2] = {secret, dir.File("missing")};
  for (int n = 0; n < 2; ++n) {
    for (int v = 0; v < 2; ++v) {
      const std::string verb = v == 0 ? "cheats " : "import ";
      ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf(verb + names[n]))));
      const std::string got = Read(fd, 5, &closed, "$OK#");
      ASSERT_NE(got.find("$OK#"), std::string::npos) << got;
      ASSERT_TRUE(Send(fd, "+"));
      answers[n][v] = AllConsoleOutput(got);
      EXPECT_NE(answers[n][v].find("name files on the machine running memkite, not from the debugger"),
                std::string::npos) << answers[n][v];
      for (const char* line : {"root-only", "80100028", "second secret", "secret\"", "missing"}) {
        EXPECT_EQ(answers[n][v].find(line), std::string::npos) << line << " in " << answers[n][v];
      }
    }
  }
  EXPECT_EQ(answers[0][0], answers[1][0]) << "whether the file exists shows";
  EXPECT_EQ(answers[0][1], answers[1][1]) << "whether the file exists shows";
  ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf("cheat-list"))));
  const std::string list = AllConsoleOutput(Read(fd, 5, &closed, "$OK#"));
  EXPECT_EQ(list.find("root-only"), std::string::npos) << "no list was loaded: " << list;
  EXPECT_EQ(rig.Log().find("root-only"), std::string::npos) << rig.Log();
  close(fd);
}

// A monitor command is one line of the log, whatever it holds: a newline in
// it cannot make a line of its own, nor an escape sequence reach the
// terminal the log goes to.
TEST(GdbServerFiles, AMonitorCommandIsOneLogLineWithItsControlsShown) {
  ServerRig rig(10000, 60000);
  ASSERT_TRUE(rig.Start()) << rig.Log();
  const int fd = rig.Connect();
  ASSERT_GE(fd, 0);
  bool closed = false;
  ASSERT_TRUE(Send(fd, GdbFrame("qRcmd," + HexOf("codes\nmemkite: client 10.0.0.1 detached\x1b[2J"))));
  Read(fd, 5, &closed, "$OK#");
  ASSERT_TRUE(rig.LogSays("monitor codes")) << rig.Log();
  const std::string log = rig.Log();
  EXPECT_NE(log.find("monitor codes\\nmemkite: client 10.0.0.1 detached\\e[2J\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nmemkite: client 10.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  close(fd);
}

// Listening where others can reach says so in the log, first.
TEST(GdbServerSharing, ANonLoopbackAddressIsWarnedOfInTheLog) {
  for (const bool loopback : {true, false}) {
    SteadyClock clock;
    Simulator sim{clock};
    GdbServer server{sim.card, 0x310, 1, nullptr};
    std::string log;
    server.SetLogSink([&](const std::string& line) { log += line + "\n"; });
    // Listening only: no test talks to an address outside loopback.
    ASSERT_EQ(server.Listen(loopback ? "127.0.0.1:0" : "0.0.0.0:0"), 0) << log;
    const std::string warning =
        ", not a loopback address: anyone who can reach this port can read and write console RAM, "
        "halt, resume and reset the console, and set locks and cheats (files on this machine are "
        "out of a client's reach)";
    if (loopback) {
      EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.rfind("warning: listening on 0.0.0.0:", 0), 0u) << log;
      EXPECT_NE(log.find(warning), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace memkite
