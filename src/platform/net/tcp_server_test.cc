// SPDX-License-Identifier: MIT
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace memkite {
namespace {

// Exercises listen-address parsing, a TCP server that serves one client at a time, and the waking
// of a blocked Accept by a signal. The server tests listen on port 0, so the system picks a free
// port, and read the real one back from address() with PortOf. Client and server share one thread:
// ConnectTo returns once the kernel has queued the connection, and Accept then takes it. The
// signal test alone needs a second thread, because its Accept has no client to return for.
TEST(ParseListenAddress, HostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"2345", true, "127.0.0.1", 2345},
      {"0", true, "127.0.0.1", 0},
      {"65535", true, "127.0.0.1", 65535},
      {"localhost:1234", true, "localhost", 1234},
      {"0.0.0.0:1", true, "0.0.0.0", 1},
      {"[::1]:2345", true, "::1", 2345},
      {"65536", false, "", 0},
      {"", false, "", 0},
      {"abc", false, "", 0},
      {"12a", false, "", 0},
      {"-1", false, "", 0},
      {"host:", false, "", 0},
      {":2345", false, "", 0},
      {"::1:2345", false, "", 0},
      {"[::1]2345", false, "", 0},
      {"[::1", false, "", 0},
      {"1234567", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host, error;
    // Starts at a value that no case expects, so the "0" case passes only if the parser really
    // stores a port.
    uint16_t port = 7;
    EXPECT_EQ(ParseListenAddress(c.text, &host, &port, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      // A rejected text has to be quoted in the message; what host and port hold after a failure
      // is left unchecked.
      EXPECT_NE(error.find(c.text), std::string::npos) << c.text << ": " << error;
    }
  }
}

// Returns a connected socket that the caller must close, or -1 after closing the socket itself.
int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(const std::string& address) {
  return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

TEST(TcpServer, OneClientAtATime) {
  TcpServer server;
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, &error)) << error;
  EXPECT_TRUE(server.loopback());
  const uint16_t port = PortOf(server.address());
  ASSERT_NE(port, 0);
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(port));

  const int a = ConnectTo(port);
  ASSERT_GE(a, 0);
  std::string peer;
  ASSERT_TRUE(server.Accept(&peer));
  EXPECT_EQ(peer.rfind("127.0.0.1:", 0), 0u) << peer;
  ASSERT_EQ(write(a, "+$?#3f", 6), 6);
  char buf[64];
  int refused = 0;
  EXPECT_EQ(server.Receive(buf, sizeof buf, &refused), 6);
  EXPECT_EQ(std::string(buf, 6), "+$?#3f");
  EXPECT_FALSE(server.ClientHungUp());

  // A second client is closed at once while the first is served.
  const int b = ConnectTo(port);
  ASSERT_GE(b, 0);
  // The first client sends a byte so that the next Receive has data to return while the second
  // connection is waiting; the pause lets both arrive.
  ASSERT_EQ(write(a, "+", 1), 1);
  usleep(20000);
  EXPECT_EQ(server.Receive(buf, sizeof buf, &refused), 1);
  EXPECT_EQ(refused, 1);
  // A read of 0 is end of stream, which tells a closed connection from one that is merely silent.
  EXPECT_EQ(read(b, buf, sizeof buf), 0) << "the second client sees its connection closed";
  close(b);

  EXPECT_TRUE(server.Send("$S05#b8", 1000));
  EXPECT_EQ(read(a, buf, sizeof buf), 7);
  close(a);
  EXPECT_TRUE(server.ClientHungUp());
  // Receive reports the hang-up as 0, and only after it is has_client() checked to be false.
  EXPECT_EQ(server.Receive(buf, sizeof buf, &refused), 0);
  EXPECT_FALSE(server.has_client());

  // And the next client is taken.
  const int c = ConnectTo(port);
  ASSERT_TRUE(server.Accept(&peer));
  close(c);
}

TEST(TcpServer, APortInUse) {
  TcpServer first;
  std::string error;
  ASSERT_TRUE(first.Listen("127.0.0.1", 0, &error));
  TcpServer second;
  // The first server is still in scope and holds the port, so this bind must fail.
  EXPECT_FALSE(second.Listen("127.0.0.1", PortOf(first.address()), &error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST(TcpServer, LoopbackAddressesAreKnownAsSuch) {
  for (const char* host : {"127.0.0.1", "localhost", "127.0.0.2", "::1"}) {
    TcpServer server;
    std::string error;
    if (!server.Listen(host, 0, &error)) {
      // No IPv6 (or no 127.0.0.2) on this machine.
      std::printf("note: cannot listen on %s here: %s\n", host, error.c_str());
      continue;
    }
    EXPECT_TRUE(server.loopback()) << host << " " << server.address();
    if (std::string(host) == "::1") {
      EXPECT_EQ(server.address().rfind("[::1]:", 0), 0u);
    }
  }
}

TEST(StopSignals, ASignalWakesTheWaits) {
  // Must exist before the signal is sent, since the default action of SIGTERM ends the process.
  // Declared before the server, it also outlives the server that uses its wake_fd().
  StopSignals signals;
  TcpServer server(signals.wake_fd());
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, &error));
  std::thread poke([] {
    // Gives the main thread time to block in Accept, so that the signal interrupts a wait already
    // under way.
    usleep(50000);
    kill(getpid(), SIGTERM);
  });
  std::string peer;
  EXPECT_FALSE(server.Accept(&peer));
  poke.join();
  EXPECT_EQ(StopSignals::pending(), SIGTERM);
}

}  // namespace
}  // namespace memkite
