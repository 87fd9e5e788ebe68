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
#include "testing/gdb_server_rig.h"
#include "testing/temp_folder.h"
#include "platform/sim/simulator.h"

namespace memkite {
namespace {

using namespace gdb_rig;
using Clock = std::chrono::steady_clock;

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
