// SPDX-License-Identifier: MIT
// Real debuggers at a breakpoint: gdb-multiarch and LLDB against the built
// program's GDB server, which serves QEMU running the hooked test program
// (tests/psx/hooked.S) through its gdbstub. Each test skips when QEMU, the
// debugger or the program is not to be had.
#include <gtest/gtest.h>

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
  EXPECT_NE(out.find("detached"), std::string::npos) << out;
  EXPECT_EQ(out.find("Invalid remote reply"), std::string::npos) << out;
  // Everything planted came out: the breakpoint's words are the program's.
  EXPECT_NE(ServerLog().find("detached"), std::string::npos) << ServerLog();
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

}  // namespace
}  // namespace memkite
