// SPDX-License-Identifier: MIT
// The built program against emulators that misbehave after their greeting
// (fake servers on loopback): the screen still reaches the terminal, ESC
// ends the program with 255 and a signal ends it, however the emulator
// babbles.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <string>

#include <gtest/gtest.h>

#include "harness/pty_session.h"
#include "harness/terminal_checks.h"
#include "testing/bridge_test_util.h"

namespace memkite::e2e {
namespace {

using testing::Babble;
using testing::FakeBabbler;

constexpr const char* kMemkite = MEMKITE_BIN;
constexpr const char* kKeyBar =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";

PtyOptions Linked(const FakeBabbler& fake) {
  PtyOptions opts;
  opts.env = {"MEMKITE_LINK=" + fake.link()};
  return opts;
}

struct Case {
  const char* name;
  Babble babble;
};

const Case kCases[] = {
    {"bytes without a packet", Babble::kGdbNoDollar},
    {"endless output packets", Babble::kGdbOutput},
    {"one byte at a time", Babble::kGdbSlowBytes},
    {"a 20 MB packet", Babble::kGdbHugePacket},
    {"endless notices", Babble::kPcsxrNotices},
};

// The start-up status command meets the misbehaviour at once.
TEST(MisbehavingEmulator, TheFrameShowsAndEscEndsWith255) {
  for (const Case& c : kCases) {
    FakeBabbler fake(c.babble);
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
    EXPECT_TRUE(s.WaitForText(1, 25, kKeyBar)) << c.name << "\n" << s.Dump();
    s.SendKey(Key::kEsc);
    ExitStatus st = s.WaitExit();
    EXPECT_TRUE(st.Is(255)) << c.name << ": " << st.ToString() << "\n" << s.Dump();
    EXPECT_EQ(s.RowText(2).rfind("*** ABORTED! ***", 0), 0u) << c.name << "\n" << s.Dump();
    EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "") << c.name;
  }
}

TEST(MisbehavingEmulator, ASignalEndsTheWait) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    FakeBabbler fake(Babble::kGdbOutput);
    PtySession s;
    ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
    ASSERT_TRUE(s.WaitForText(1, 25, kKeyBar)) << s.Dump();
    s.Signal(sig);
    ExitStatus st = s.WaitExit();
    EXPECT_EQ(st.signal, sig) << st.ToString();
    EXPECT_EQ(ModesDiff(s.ModesAtStart(), s.ModesNow()), "");
  }
}

// Past the request's deadline the emulator counts as lost: the card that
// stopped answering, with its timeout message, until ESC.
TEST(MisbehavingEmulator, ALostEmulatorShowsTheTimeoutMessage) {
  FakeBabbler fake(Babble::kPcsxrNotices);
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {}, Linked(fake))) << s.error();
  EXPECT_TRUE(s.WaitForText(1, 1, "*** Timeout! [ESC] to quit! ***", std::chrono::seconds(20)))
      << s.Dump();
  s.SendKey(Key::kEsc);
  ExitStatus st = s.WaitExit();
  EXPECT_TRUE(st.Is(255)) << st.ToString();
}

// The GDB server in front of a slow emulator: each of the emulator's replies
// comes late, but in time, so a client's reads take many slow requests. A
// signal ends the server within the request under way, not after every read
// the client asked for.
TEST(MisbehavingEmulator, TheGdbServerAnswersASignalDuringASlowEmulatorsRequest) {
  FakeBabbler fake(Babble::kPcsxrSlow);
  fake.slow_ms = 300;
  TempDir dir;
  PtyOptions opts = Linked(fake);
  opts.stderr_file = dir.path() + "/err";
  PtySession s;
  ASSERT_TRUE(s.Start(kMemkite, {"--gdb-server", "127.0.0.1:0"}, opts)) << s.error();
  auto log = [&] {
    std::ifstream in(opts.stderr_file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::regex told("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
  std::smatch m;
  std::string text;
  for (int i = 0; i < 500 && !std::regex_search(text, m, told); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = log();
  }
  ASSERT_TRUE(std::regex_search(text, m, told)) << text;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(m[1])));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Twenty reads of 2560 bytes in one go ("m80000000,a00", checksum 0xe2).
  std::string reads;
  for (int i = 0; i < 20; ++i) reads += "$m80000000,a00#e2";
  ASSERT_EQ(write(fd, reads.data(), reads.size()), static_cast<ssize_t>(reads.size()));
  for (int i = 0; i < 500 && fake.requests() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(fake.requests(), 3) << log();
  const int at_signal = fake.requests();
  s.Signal(SIGTERM);
  const ExitStatus st = s.WaitExit();
  EXPECT_EQ(st.signal, SIGTERM) << st.ToString() << "\n" << log();
  // The request under way, and at most one more begun before the signal
  // was seen.
  EXPECT_LE(fake.requests(), at_signal + 2) << log();
  close(fd);
}

}  // namespace
}  // namespace memkite::e2e
