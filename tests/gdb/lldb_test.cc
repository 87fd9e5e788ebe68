// SPDX-License-Identifier: MIT
// The built program as a GDB server on the simulated console, with LLDB
// (Debian's lldb, in batch mode, no settings) as the client, and MEMKITE's
// own command mode reading back what LLDB wrote. The tests skip when lldb is
// not installed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace memkite::gdb_e2e;

struct ClientRun {
  int status = -1;
  std::string out;
};

class LldbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lldb_ = FindProgram("lldb");
    char tmpl[] = "/tmp/memkite-lldb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    server_.reset();
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

  void StartServer(const std::vector<std::string>& env = {}) {
    server_ = std::make_unique<Child>();
    std::vector<std::string> all_env = {"MEMKITE_LINK=sim"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    ASSERT_TRUE(server_->Start({MEMKITE_BIN, "--once", "--gdb-server", "127.0.0.1:0"}, all_env,
                               Path("server.log")));
    const std::regex told("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    std::string log;
    ASSERT_TRUE(WaitFor(10, [&] {
      log = ReadFile(Path("server.log"));
      return std::regex_search(log, m, told);
    })) << log;
    port_ = std::stoi(m[1]);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string ServerLog() const { return ReadFile(Path("server.log")); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // LLDB in batch mode with no settings: `gdb-remote`, then `commands`.
  // `during` runs while LLDB does (with LLDB and the path of its output).
  ClientRun Lldb(const std::vector<std::string>& commands,
                 const std::function<void(Child&, const std::string&)>& during = nullptr) {
    std::vector<std::string> argv = {lldb_, "--no-lldbinit", "--batch", "-o",
                                     "gdb-remote " + Address()};
    for (const std::string& c : commands) {
      argv.push_back("-o");
      argv.push_back(c);
    }
    const std::string log = Path("lldb" + std::to_string(++runs_) + ".log");
    Child lldb;
    ClientRun run;
    if (!lldb.Start(argv, {}, log)) return run;
    if (during) during(lldb, log);
    run.status = lldb.Wait(60);
    run.out = ReadFile(log);
    return run;
  }

  // MEMKITE's own command mode, through its GDB bridge to this server.
  ClientRun Batch(const std::string& commands) {
    std::ofstream(Path("commands.txt")) << commands;
    Child batch;
    ClientRun run;
    const std::string log = Path("batch" + std::to_string(++runs_) + ".log");
    if (!batch.Start({MEMKITE_BIN, "--batch", Path("commands.txt")},
                     {"MEMKITE_LINK=gdb:" + Address()}, log)) {
      return run;
    }
    run.status = batch.Wait(60);
    run.out = ReadFile(log);
    return run;
  }

  bool Touched(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

  std::string lldb_, dir_;
  std::unique_ptr<Child> server_;
  int port_ = 0;
  int runs_ = 0;
};

#define REQUIRE_LLDB()                                                               \
  if (lldb_.empty())                                                                 \
    GTEST_SKIP() << "lldb is not installed (Debian package lldb; "                   \
                    "scripts/install-deps.sh peers installs it)"

// The values of "ADDR: V" lines of `memory read -c 1` for `addr`, in order.
std::vector<std::string> ValuesAt(const std::string& out, const std::string& addr) {
  std::vector<std::string> v;
  const std::regex line(addr + ": (\\S+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    v.push_back((*it)[1]);
  }
  return v;
}

TEST_F(LldbTest, RegistersAndSixteenBitValuesBothWaysWithNoSettings) {
  REQUIRE_LLDB();
  StartServer();
  // A value the command mode writes, LLDB reads as the same 16-bit number.
  const ClientRun put = Batch("write 80100102 3412\n");
  ASSERT_EQ(put.status, 0) << put.out;
  // LLDB is killed once it is done (the file): a client gone without a
  // detach, and the server goes on for the command mode.
  const ClientRun run = Lldb(
      {"register read pc", "memory read -s 2 -f x -c 1 0x80100102",
       "memory write -s 2 -f d 0x80100100 300", "memory read -s 2 -f d -c 1 0x80100100",
       "memory read -f c -c 11 0x80040000", "platform shell touch " + Path("done"),
       "platform shell sleep 60"},
      [&](Child& lldb, const std::string&) {
        if (WaitFor(30, [&] { return Touched("done"); })) lldb.Kill();
      });
  EXPECT_TRUE(Touched("done")) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("pc = 0x(8001|bfc)[0-9a-f]{4}"))) << run.out;
  EXPECT_EQ(run.out.find("invalid frame"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("0xffffffffffffffff"), std::string::npos) << run.out;
  EXPECT_EQ(ValuesAt(run.out, "0x80100102"), std::vector<std::string>{"0x1234"}) << run.out;
  EXPECT_EQ(ValuesAt(run.out, "0x80100100"), std::vector<std::string>{"300"}) << run.out;
  EXPECT_NE(run.out.find("0x80040000: HELLO WORLD"), std::string::npos) << run.out;
  // What LLDB wrote, little-endian, as the command mode reads it.
  ASSERT_TRUE(WaitFor(10, [&] { return ServerLog().find("went away") != std::string::npos; }))
      << ServerLog();
  const ClientRun back = Batch("read 80100100 4\n");
  EXPECT_EQ(back.status, 0) << back.out;
  EXPECT_NE(back.out.find("80100100  2c 01 34 12"), std::string::npos) << back.out;
}

TEST_F(LldbTest, InterruptAndContinueAreSeenInTheFrameCounterThenDetach) {
  REQUIRE_LLDB();
  StartServer();
  const ClientRun run = Lldb(
      {"memory read -s 4 -f u -c 1 0x80100010", "platform shell touch " + Path("go"),
       "process continue", "platform shell touch " + Path("stopped"),
       "memory read -s 4 -f u -c 1 0x80100010",
       "process plugin packet monitor status", "platform shell sleep 0.5",
       "process plugin packet monitor status", "memory read -s 4 -f u -c 1 0x80100010",
       "process detach"},
      [&](Child& lldb, const std::string&) {
        if (!WaitFor(30, [&] { return Touched("go"); })) return;
        // LLDB's Ctrl-C after a second of running, again each second until
        // the continue has returned (one that comes before the continue
        // has gone out is lost).
        for (int i = 0; i < 10 && !Touched("stopped"); ++i) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          if (!Touched("stopped")) kill(lldb.pid(), SIGINT);
        }
      });
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> counter = ValuesAt(run.out, "0x80100010");
  ASSERT_EQ(counter.size(), 3u) << run.out;
  const unsigned long before = std::stoul(counter[0]), stopped = std::stoul(counter[1]);
  // 60 frames a second while it runs.
  EXPECT_GE(stopped, before + 20) << run.out;
  EXPECT_LT(stopped, before + 60 * 15) << run.out;
  EXPECT_EQ(counter[2], counter[1]) << run.out;
  // Halted by the interrupt, as the console's own status says, half a
  // second apart.
  const std::regex status("status ([0-9a-f]{8}), the console is halted");
  std::vector<std::string> pcs;
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), status);
       it != std::sregex_iterator(); ++it) {
    pcs.push_back((*it)[1]);
  }
  ASSERT_EQ(pcs.size(), 2u) << run.out;
  EXPECT_EQ(pcs[0], pcs[1]) << run.out;
  EXPECT_NE(run.out.find("Process 1 detached"), std::string::npos) << run.out;
  // Detach ends the server (--once), with status 0. the console running on.
  const int status_word = server_->Wait(10);
  EXPECT_TRUE(WIFEXITED(status_word) && WEXITSTATUS(status_word) == 0) << ServerLog();
  EXPECT_NE(ServerLog().find("detached"), std::string::npos) << ServerLog();
}

// Registers the link cannot read are unavailable to LLDB, as they are to
// gdb, never a made-up value (it showed 0xcccccccc in every one); the pc and
// r0 (zero on every R3000) are read.
TEST_F(LldbTest, RegistersTheLinkCannotReadAreUnavailable) {
  REQUIRE_LLDB();
  StartServer();
  const ClientRun run = Lldb({"register read", "register read r1", "register read pc", "detach"});
  EXPECT_EQ(run.out.find("0xcccccccc"), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("registers were unavailable"))) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("r1 += error: unavailable"))) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("r0 = 0x00000000"))) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("pc = 0x(8001|bfc)[0-9a-f]{4}"))) << run.out;
  EXPECT_NE(run.out.find("Process 1 detached"), std::string::npos) << run.out;
}

TEST_F(LldbTest, ABreakpointIsRefusedWithTheReasonAndNothingIsWritten) {
  REQUIRE_LLDB();
  StartServer({"MEMKITE_TRACE=" + Path("trace.txt")});
  const ClientRun run = Lldb({"breakpoint set -a 0x80100000", "process continue"});
  const std::string reason = "memkite: this target has no breakpoints, watchpoints or stepping";
  EXPECT_NE(run.out.find(reason), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("stop reason = " + reason), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("lost connection"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("exited with status"), std::string::npos) << run.out;
  server_->Wait(10);
  // No write command on the card's port: "out 0310 09" right after a
  // command's opening 00 69 69 6E.
  std::istringstream trace(ReadFile(Path("trace.txt")));
  std::vector<int> out;
  std::string dir, port, value;
  while (trace >> dir >> port >> value) {
    if (dir == "out" && port == "0310") out.push_back(std::stoi(value, nullptr, 16));
  }
  ASSERT_FALSE(out.empty());
  for (size_t i = 0; i + 4 < out.size(); ++i) {
    if (out[i] == 0x00 && out[i + 1] == 0x69 && out[i + 2] == 0x69 && out[i + 3] == 0x6E) {
      EXPECT_NE(out[i + 4], 0x09) << "a write command";
    }
  }
}

}  // namespace
