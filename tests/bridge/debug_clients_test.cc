// SPDX-License-Identifier: MIT
// Real debuggers at a breakpoint: gdb-multiarch and LLDB against the built
// program's GDB server, which serves QEMU running the hooked test program
// (tests/psx/hooked.S) through its gdbstub. Each test skips when QEMU, the
// debugger or the program is not to be had.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <fstream>
#include <string>

#include "code/symbols.h"
#include "tests/bridge/peers.h"

namespace memkite {
namespace {

using peers::Peer;

// The output of `command` (standard error too).
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

uint16_t ServerPort() { return static_cast<uint16_t>(23000 + getpid() % 2000); }

class DebugClientTest : public ::testing::Test {
 protected:
  void Start(const char* client) {
    client_ = peers::FindProgram(client);
    if (client_.empty()) GTEST_SKIP() << client << " is not installed";
    std::string why, error;
    switch (emulator_.Start(Peer::kQemu, PSX_HOOKED_EXE, PSX_HOOKED_ELF, &why)) {
      case peers::Emulator::Outcome::kSkip: GTEST_SKIP() << why;
      case peers::Emulator::Outcome::kFail: FAIL() << why;
      case peers::Emulator::Outcome::kUp: break;
    }
    ASSERT_TRUE(symbols_.Load(PSX_HOOKED_ELF, &error)) << error;
    ASSERT_TRUE(symbols_.Find("hooked_loop", &loop_));
    port_ = ServerPort();
    ASSERT_TRUE(server_.Start({MEMKITE_BIN, "--gdb-server", "127.0.0.1:" + std::to_string(port_)},
                              {"MEMKITE_LINK=" + emulator_.link()}, log_));
    ASSERT_TRUE(peers::WaitForListener(port_, 15000));
  }
  void TearDown() override {
    server_.Stop();
    emulator_.Stop();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Hex(uint32_t v) const {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
  }
  std::string ServerLog() {
    std::ifstream f(log_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  peers::Emulator emulator_;
  peers::Child server_;
  SymbolTable symbols_;
  std::string client_;
  std::string log_ = "/tmp/memkite-debug-clients-" + std::to_string(getpid()) + ".log";
  uint32_t loop_ = 0;
  uint16_t port_ = 0;
};

TEST_F(DebugClientTest, GdbStopsAtABreakpointShowsRegistersStepsAndDetaches) {
  Start("gdb-multiarch");
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string script = "/tmp/memkite-debug-gdb-" + std::to_string(getpid()) + ".cmd";
  {
    std::ofstream f(script);
    f << "set pagination off\n"
      << "target remote " << Address() << "\n"
      << "monitor resume\n"
      << "monitor hook 80100020\n"
      << "break *" << Hex(loop_) << "\n"
      << "continue\n"
      << "info registers\n"
      << "stepi\n"
      << "p/x $pc\n"
      << "set $s0 = 0x22222222\n"
      << "delete\n"
      << "stepi\n"
      << "p/x $s0\n"
      << "detach\n";
  }
  const std::string out = Output(client_ + " -batch -x " + script);
  std::remove(script.c_str());
  EXPECT_NE(out.find("Breakpoint 1, " + Hex(loop_)), std::string::npos) << out;
  // The program's known registers: s0 .. s7, hi and lo.
  EXPECT_NE(out.find("11111111 22222222 33333333 44444444 55555555 66666666 77777777 88888888"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("0000beef 0000f00d"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = " + Hex(loop_ + 4).substr(0, 2) + Hex(loop_ + 4).substr(2)),
            std::string::npos)
      << out;
  // s0 written at the stop went to the console: the step's stop saved it.
  EXPECT_NE(out.find("$2 = 0x22222222"), std::string::npos) << out;
  EXPECT_NE(out.find("detached"), std::string::npos) << out;
  EXPECT_EQ(out.find("Invalid remote reply"), std::string::npos) << out;
  EXPECT_NE(ServerLog().find("detached"), std::string::npos) << ServerLog();
  // Everything planted came out: the stub's place is zeros again, the
  // breakpoint's words and the hook word the program's.
  server_.Stop();
  const std::string read = Output("printf 'read 80005000 16\\nread " + Hex(loop_).substr(2) +
                                  " 8\\nread 80100020 4\\n' | MEMKITE_LINK=" + emulator_.link() +
                                  " " + MEMKITE_BIN + " --batch");
  EXPECT_NE(read.find("80005000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"), std::string::npos)
      << read;
  EXPECT_NE(read.find("10 00 88 8c 14 00 89 8c"), std::string::npos) << read;
  uint32_t hook = 0;
  ASSERT_TRUE(symbols_.Find("hooked_default_hook", &hook));
  char hook_bytes[16];
  std::snprintf(hook_bytes, sizeof hook_bytes, "%02x %02x %02x %02x", hook & 0xFF, hook >> 8 & 0xFF,
                hook >> 16 & 0xFF, hook >> 24);
  EXPECT_NE(read.find(std::string("80100020  ") + hook_bytes), std::string::npos) << read;
}

TEST_F(DebugClientTest, LldbReadsTheRegistersAtAStop) {
  Start("lldb");
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string out =
      Output(client_ + " -b -o 'gdb-remote " + Address() + "'" +
             " -o 'process plugin packet monitor resume'" +
             " -o 'process plugin packet monitor hook 80100020'" +
             " -o 'breakpoint set -a " + Hex(loop_) + "'" + " -o 'process continue'" +
             " -o 'register read r16 r23 pc'" + " -o 'process detach'");
  EXPECT_NE(out.find("r16 = 0x11111111"), std::string::npos) << out;
  EXPECT_NE(out.find("r23 = 0x88888888"), std::string::npos) << out;
  EXPECT_NE(out.find("pc = " + Hex(loop_)), std::string::npos) << out;
  EXPECT_NE(out.find("stop reason = breakpoint"), std::string::npos) << out;
}

// A client of our own for what a debugger's batch mode cannot send: an
// interrupt while the game runs.
class RawClient {
 public:
  bool Connect(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  // A server that closed the connection makes this fail, not end the test.
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // "127.0.0.1:PORT", as the server's log names this client.
  std::string Name() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return "";
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  void Packet(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    char cc[4];
    std::snprintf(cc, sizeof cc, "%02x", sum & 0xFF);
    Send("$" + payload + "#" + cc);
  }
  // The next reply's payload (console output skipped), "" when none came
  // within `ms`.
  std::string Reply(int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t start = buf_.find('$');
      const size_t hash = start == std::string::npos ? start : buf_.find('#', start);
      if (hash != std::string::npos && hash + 2 < buf_.size()) {
        const std::string payload = buf_.substr(start + 1, hash - start - 1);
        buf_.erase(0, hash + 3);
        Send("+");
        if (payload.empty() || payload[0] != 'O' || payload == "OK") return payload;
        continue;
      }
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
      if (left <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char b[4096];
      const ssize_t n = read(fd_, b, sizeof b);
      if (n <= 0) return "";
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  static std::string Hex(const std::string& text) {
    std::string out;
    char b[3];
    for (unsigned char c : text) {
      std::snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

TEST_F(DebugClientTest, AnInterruptWithAHookStopsThereWithRegisters) {
  Start("qemu-system-mipsel");
  if (HasFatalFailure() || IsSkipped()) return;
  uint32_t back = 0;
  ASSERT_TRUE(symbols_.Find("hooked_back", &back));
  RawClient c;
  ASSERT_TRUE(c.Connect(port_));
  c.Packet("qRcmd," + RawClient::Hex("resume"));
  EXPECT_EQ(c.Reply(), "OK");
  c.Packet("qRcmd," + RawClient::Hex("hook 80100020"));
  EXPECT_EQ(c.Reply(), "OK");
  // The stub in RAM for a breakpoint the program never reaches (zeros).
  c.Packet("Z0,80180000,4");
  EXPECT_EQ(c.Reply(), "OK");
  c.Packet("c");
  c.Send("\x03");
  const std::string stop = c.Reply();
  ASSERT_EQ(stop.rfind("T02", 0), 0u) << stop;
  char pc[16];
  std::snprintf(pc, sizeof pc, "%02x%02x%02x%02x", back & 0xFF, back >> 8 & 0xFF, back >> 16 & 0xFF,
                back >> 24);
  EXPECT_NE(stop.find(std::string("25:") + pc), std::string::npos) << stop;
  c.Packet("p10");  // s0
  EXPECT_EQ(c.Reply(), "11111111");
  c.Packet("D");
  EXPECT_EQ(c.Reply(), "OK");
}

// A client that goes without a word leaves nothing behind: the server takes
// out its breakpoint and the stub, and the next client finds RAM as it was.
TEST_F(DebugClientTest, AClientThatGoesAwayLeavesNothingBehind) {
  Start("qemu-system-mipsel");
  if (HasFatalFailure() || IsSkipped()) return;
  std::string gone;  // the server's line when it is done with the client
  {
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    gone = "client " + c.Name() + " went away";
    c.Packet("qRcmd," + RawClient::Hex("resume"));
    EXPECT_EQ(c.Reply(), "OK");
    c.Packet("Z0,80180000,4");  // never reached: the stub goes in all the same
    EXPECT_EQ(c.Reply(), "OK");
    c.Packet("m80005000,4");
    EXPECT_NE(c.Reply(), "00000000") << "the stub is in RAM";
  }  // closed, no detach
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ServerLog().find(gone) == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(ServerLog().find(gone), std::string::npos) << ServerLog();
  RawClient next;
  ASSERT_TRUE(next.Connect(port_));
  next.Packet("m80005000,4");
  EXPECT_EQ(next.Reply(), "00000000") << "the stub's place is as it was";
  next.Packet("m80180000,4");
  EXPECT_EQ(next.Reply(), "00000000") << "the breakpoint's word is as it was";
  next.Packet("D");
  EXPECT_EQ(next.Reply(), "OK");
}

}  // namespace
}  // namespace memkite
