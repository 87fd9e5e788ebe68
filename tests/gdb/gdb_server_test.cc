// SPDX-License-Identifier: MIT
// The built program as a GDB server on the simulated console, over loopback:
// gdb-multiarch in batch mode as the client, MEMKITE's own command mode
// reading back what gdb wrote, and raw clients that break the protocol.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <csignal>
#include <vector>

namespace {

using namespace memkite::gdb_e2e;

// "$payload#cc".
std::string Frame(const std::string& payload) {
  // The checksum is the sum of the payload's bytes modulo 256, as two lower-case hex digits.
  // Frame("?") gives "$?#3f", five bytes. The payload goes in as it stands, so it must not hold
  // "$", "#" or "}", which the protocol would want escaped.
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<uint8_t>(c);
  char cc[3];
  std::snprintf(cc, sizeof cc, "%02x", sum & 0xFF);
  return "$" + payload + "#" + cc;
}

// What one client process left behind. `status` is the raw wait status, not an exit code: 0 means
// a normal exit with code 0, and -1 means that the process did not start or was killed after its
// time ran out.
struct GdbRun {
  int status = -1;
  std::string out;
};

class GdbServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write to a client the server closed fails with EPIPE instead of
    // killing the test (and leaving its server behind).
    std::signal(SIGPIPE, SIG_IGN);
    // An empty string here means that gdb is not installed. That is not a failure: the tests that
    // need gdb skip themselves, and the raw-socket tests still run.
    gdb_ = FindProgram("gdb-multiarch");
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/memkite-gdb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The server is killed and reaped first, so that it no longer writes its log or trace when the
    // directory goes away.
    server_.reset();
    // `dir_` stays empty when mkdtemp failed; the check keeps rm from running without a directory
    // name.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  bool HaveGdb() const { return !gdb_.empty(); }

  // Starts `memkite --gdb-server 127.0.0.1:0` on `link` and waits for the
  // address it tells. Unless `options` says otherwise, with --once: the
  // server ends when its client detaches, as the tests wait for.
  void StartServer(const std::string& link = "sim", const std::vector<std::string>& env = {},
                   const std::vector<std::string>& options = {"--once"}) {
    // Assigning the new Child destroys the previous one, which kills a server that still runs. A
    // test may therefore call StartServer more than once, as the trace test does for its two
    // cases.
    server_ = std::make_unique<Child>();
    // Child::Start drops the MEMKITE_ settings of the test's own environment, so the link and
    // `env` are the settings of that kind the server sees, however the tests were launched.
    std::vector<std::string> all_env = {"MEMKITE_LINK=" + link};
    all_env.insert(all_env.end(), env.begin(), env.end());
    std::vector<std::string> argv = {MEMKITE_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--gdb-server");
    // Port 0 lets the system choose a free port, so that tests can run side by side. The number is
    // known only from the server's log, which is why the log is polled below.
    argv.push_back("127.0.0.1:0");
    ASSERT_TRUE(server_->Start(argv, all_env, Path("server.log")));
    const std::regex told("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    // The match `m` holds iterators into this string, so it lives outside the lambda and must stay
    // unchanged until the port has been taken from m[1].
    std::string log;
    ASSERT_TRUE(WaitFor(10, [&] {
      log = ServerLog();
      return std::regex_search(log, m, told);
    })) << log;
    port_ = std::stoi(m[1]);
    ASSERT_GT(port_, 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Reads the file afresh on each call, so it can be polled while the server is still writing.
  // Start truncates the file, so text of an earlier server in the same test is gone.
  std::string ServerLog() const { return ReadFile(Path("server.log")); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // gdb-multiarch in batch mode: connect, then `commands`, one -ex each.
  // `during` runs while gdb does (with gdb's pid).
  GdbRun Gdb(const std::vector<std::string>& commands,
             const std::function<void(pid_t)>& during = nullptr) {
    // -nx keeps the user's own gdb settings out and -batch makes gdb exit after the last command.
    // The connection is made before `commands` run, so a test that has to set something before
    // connecting cannot use this helper.
    std::vector<std::string> argv = {gdb_, "-nx", "-batch", "-ex", "set confirm off",
                                     "-ex", "target remote " + Address()};
    for (const std::string& c : commands) {
      argv.push_back("-ex");
      argv.push_back(c);
    }
    // The counter is shared with Batch and gives each run a log of its own, which also leaves the
    // earlier logs in place until TearDown.
    const std::string log = Path("gdb" + std::to_string(++runs_) + ".log");
    Child gdb;
    GdbRun run;
    if (!gdb.Start(argv, {}, log)) return run;
    // The callback runs on this thread while gdb works, so it must return by itself. The 60
    // seconds below start only after it has returned.
    if (during) during(gdb.pid());
    run.status = gdb.Wait(60);
    run.out = ReadFile(log);
    return run;
  }

  // MEMKITE's own command mode on the link to this server (its GDB bridge),
  // the commands from a file; standard output and error together.
  GdbRun Batch(const std::string& commands) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(Path("commands.txt")) << commands;
    Child batch;
    GdbRun run;
    const std::string log = Path("batch" + std::to_string(++runs_) + ".log");
    // The child connects to the server as a GDB client itself. The server takes one client at a
    // time, so an earlier gdb session must be over before Batch is called.
    if (!batch.Start({MEMKITE_BIN, "--batch", Path("commands.txt")}, {"MEMKITE_LINK=gdb:" + Address()},
                     log)) {
      return run;
    }
    run.status = batch.Wait(60);
    run.out = ReadFile(log);
    return run;
  }

  // A raw client on the server's port.
  int Connect() {
    // Without SOCK_CLOEXEC a child started later would inherit the descriptor, and closing it here
    // would no longer end the connection for the server.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means that the system completed the connection, not that the server has accepted it:
    // a client that is to be turned away also gets a descriptor here and learns of the refusal
    // from the close that follows.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Reads what comes within `seconds`; *closed tells whether the server
  // closed the connection.
  static std::string Drain(int fd, double seconds, bool* closed) {
    std::string got;
    *closed = false;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // On a connection that stays open this runs for the whole of `seconds`, even when the reply
    // came at once. Callers rely on that as a pause in which the server works through what they
    // sent.
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // Waiting in slices of 20 ms keeps the overrun past the deadline small. A timeout and an
      // interrupted poll are treated alike: look at the clock and try again.
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      // Zero is an orderly end and a negative result an error such as a connection reset. Both
      // count as closed, since a server may drop a client with bytes still unread.
      if (n <= 0) {
        *closed = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // `gdb_` is the full path of gdb-multiarch, or empty; `dir_` is this test's own directory, which
  // holds its logs, traces and data files.
  std::string gdb_, dir_;
  // Null until StartServer. The tests wait on it for the exit status and signal it through its
  // pid.
  std::unique_ptr<Child> server_;
  int port_ = 0;
  int runs_ = 0;
};

// GTEST_SKIP returns from the function it stands in, so this belongs at the top of a test body,
// before a server is started; inside a helper it would leave the test running.
#define REQUIRE_GDB()                                                                    \
  if (!HaveGdb())                                                                        \
    GTEST_SKIP() << "gdb-multiarch is not installed (Debian package gdb-multiarch; "      \
                    "scripts/install-deps.sh peers installs it)"

// The value of the first "ADDR:\t0x...." line for `addr` in gdb's output of x/1wx.
uint32_t WordAt(const std::string& out, const std::string& addr, int nth = 0) {
  // Takes exactly eight hex digits, the form x/1wx prints. `addr` is put into the expression as it
  // is, so it has to be plain text such as 0x80100010, written as gdb prints it.
  const std::regex line(addr + ":\\s+0x([0-9a-f]{8})");
  auto it = std::sregex_iterator(out.begin(), out.end(), line);
  // `nth` counts from 0 over the whole output, so repeated reads of one address are told apart by
  // their order. With too few lines the result is 0xDEADDEAD, a marker and not a value read.
  for (int i = 0; i < nth && it != std::sregex_iterator(); ++i) ++it;
  if (it == std::sregex_iterator()) return 0xDEADDEAD;
  return static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16));
}

TEST_F(GdbServerTest, GdbReadsTheDemoTextsWithNoSettings) {
  REQUIRE_GDB();
  StartServer();
  const GdbRun run = Gdb({"show endian", "show architecture", "x/16xb 0x80040000",
                          "x/s 0x80100000", "x/s 0x80100020", "info registers pc",
                          "x/4xb 0x1f801000", "x/2xb 0x801ffffe", "x/s 0xbfc00000", "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("currently little endian"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("currently \"mips:3000\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x80040000:\t0x48\t0x45\t0x4c\t0x4c\t0x4f\t0x20\t0x57\t0x4f\n"
                         "0x80040008:\t0x52\t0x4c\t0x44\t0x00\t0x00\t0x00\t0x00\t0x00\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("0x80100000:\t\"MEMKITE DEMO\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x80100020:\t\"PLAYER 1"), std::string::npos) << run.out;
  // The pattern asks for four digits after either prefix. That completes 0x8001xxxx, while an
  // address in 0xbfcxxxxx has one more digit, which regex_search leaves unmatched.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("pc: 0x(8001|bfc)[0-9a-f]{4}"))) << run.out;
  // I/O registers are not served: an error, not zeros.
  EXPECT_NE(run.out.find("Cannot access memory at address 0x1f801000"), std::string::npos)
      << run.out;
  // These are the last two bytes of the 2 MB of RAM, which ends before 0x80200000: the top of the
  // range must still be readable.
  EXPECT_NE(run.out.find("0x801ffffe:\t0x00\t0x00"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0xbfc00000:\t\"MEMKITE SIMULATED ROM"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("detached"), std::string::npos) << run.out;
  // Detach ends the server (--once), with status 0.
  const int status = server_->Wait(10);
  // After a timeout Wait gives -1, for which WIFEXITED is false, so a server that hangs fails here
  // and is not taken for one that exited.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ServerLog();
}

TEST_F(GdbServerTest, ASetIntIsReadBackByTheCommandMode) {
  REQUIRE_GDB();
  StartServer();
  // The sessions in this test close with disconnect and not detach: under --once a detach would
  // end the server, and the sessions after it would find nobody. The int is stored low byte first,
  // as 44 33 22 11, and the char follows it at 0x80100104.
  const GdbRun set = Gdb({"set {int}0x80100100 = 0x11223344", "set {char}0x80100104 = 0x7f",
                          "x/1wx 0x80100100", "disconnect"});
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(WordAt(set.out, "0x80100100"), 0x11223344u) << set.out;
  // A write where the console has no RAM is refused.
  const GdbRun refused = Gdb({"set {int}0x1f801070 = 0", "set {int}0xbfc00000 = 0", "disconnect"});
  EXPECT_NE(refused.out.find("Cannot access memory at address 0x1f801070"), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("Cannot access memory at address 0xbfc00000"), std::string::npos)
      << refused.out;
  // A second session sees the bytes, little-endian.
  const GdbRun again = Gdb({"x/5xb 0x80100100", "disconnect"});
  EXPECT_NE(again.out.find("0x80100100:\t0x44\t0x33\t0x22\t0x11\t0x7f"), std::string::npos)
      << again.out;
  // And MEMKITE's own command mode, through its GDB bridge to this server.
  const GdbRun back = Batch("read 80100100 5\n");
  EXPECT_EQ(back.status, 0) << back.out;
  EXPECT_NE(back.out.find("44 33 22 11 7f"), std::string::npos) << back.out;
}

TEST_F(GdbServerTest, DumpMemoryMatchesTheRamImage) {
  REQUIRE_GDB();
  // 2u << 20 is 0x200000 bytes, the exact span from 0x80000000 to 0x80200000 that gdb dumps below.
  // The generator has a fixed seed, so a failing run can be repeated with the same bytes.
  std::vector<char> image(2u << 20);
  std::mt19937 rng(19);
  for (char& c : image) c = static_cast<char>(rng());
  std::ofstream(Path("ram.bin"), std::ios::binary).write(image.data(), image.size());
  StartServer("sim:" + Path("ram.bin"));
  const GdbRun run =
      Gdb({"dump binary memory " + Path("gdb.bin") + " 0x80000000 0x80200000",
           "dump binary memory " + Path("part.bin") + " 0x80123457 0x80124000", "disconnect"});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string whole = ReadFile(Path("gdb.bin"));
  ASSERT_EQ(whole.size(), image.size());
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two megabytes of binary data.
  EXPECT_TRUE(whole == std::string(image.data(), image.size()));
  // The part starts at an odd address and ends on a round one, so its first bytes are not
  // word-aligned. Its length, 0x124000 - 0x123457, is 0xba9 or 2985 bytes, the length given to the
  // dump command below.
  EXPECT_TRUE(ReadFile(Path("part.bin")) == std::string(image.data() + 0x123457, 0x124000 - 0x123457));
  // And against a dump by MEMKITE itself, through its GDB bridge.
  const GdbRun dump = Batch("dump 80123457 0xba9 " + Path("memkite.bin") + "\n");
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_TRUE(ReadFile(Path("memkite.bin")) == ReadFile(Path("part.bin"))) << dump.out;
}

TEST_F(GdbServerTest, RestoreWritesAFileIntoRamInWholePackets) {
  REQUIRE_GDB();
  // 8192 + 77 is 8269 bytes or 0x204d, which gives the end address 0x8011204d and the length in
  // the dump command. The odd tail makes the last write a short one.
  std::string data(8192 + 77, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());
  std::ofstream(Path("in.bin"), std::ios::binary) << data;
  StartServer();
  const GdbRun run = Gdb({"restore " + Path("in.bin") + " binary 0x80110000",
                          "dump binary memory " + Path("back.bin") + " 0x80110000 0x8011204d",
                          "disconnect"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(ReadFile(Path("back.bin")) == data) << run.out;
  const GdbRun dump = Batch("dump 80110000 0x204d " + Path("memkite.bin") + "\n");
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_TRUE(ReadFile(Path("memkite.bin")) == data) << dump.out;
}

TEST_F(GdbServerTest, InterruptHaltsTheDemoAndContinueLetsItRun) {
  REQUIRE_GDB();
  StartServer();
  // Marker files that gdb creates through its shell command just before each continue. They are
  // how the callback learns how far gdb has come, since gdb's output is read only after it exits.
  const std::string go1 = Path("go1"), go2 = Path("go2");
  // Each `continue` runs until gdb gets SIGINT (as from Ctrl-C), which it
  // passes on as an interrupt; the file before it says gdb got there.
  const GdbRun run = Gdb(
      {"x/1wx 0x80100010", "shell touch " + go1, "continue", "x/1wx 0x80100010",
       "shell sleep 0.5", "x/1wx 0x80100010", "shell touch " + go2, "continue",
       "x/1wx 0x80100010", "detach"},
      [&](pid_t gdb) {
        // The marker appears before gdb has sent its continue, so the callback pauses first: the
        // pause covers the sending and lets the demo run for a while. If a marker does not come
        // within 20 seconds the callback gives up, and Wait later kills gdb.
        for (const std::string& go : {go1, go2}) {
          if (!WaitFor(20, [&] { return access(go.c_str(), F_OK) == 0; })) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(700));
          kill(gdb, SIGINT);
        }
      });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Program received signal SIGINT"), std::string::npos) << run.out;
  // The four x/1wx commands in order: before the first continue, after its interrupt, half a
  // second later with the console still halted, and after the second continue and interrupt.
  const uint32_t before = WordAt(run.out, "0x80100010", 0);
  const uint32_t stopped = WordAt(run.out, "0x80100010", 1);
  const uint32_t later = WordAt(run.out, "0x80100010", 2);
  const uint32_t again = WordAt(run.out, "0x80100010", 3);
  // 60 frames a second while it runs: 0.7 s of running gives about 42.
  EXPECT_GE(stopped, before + 20) << run.out;
  // 600 frames would be ten seconds of running. The wide margin on both sides of the expected 42
  // allows for a slow machine and still tells a running counter from a wild value.
  EXPECT_LT(stopped, before + 600) << run.out;
  EXPECT_EQ(later, stopped) << "stopped by the client: reads do not let it run\n" << run.out;
  EXPECT_GE(again, later + 20) << run.out;
  const int status = server_->Wait(10);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ServerLog();
}

// The command codes in a port trace ("out 0310 XX" lines): each command
// opens with 00 69 69 6E.
std::vector<int> CommandCodes(const std::string& trace) {
  std::vector<int> out, codes;
  std::istringstream in(trace);
  std::string dir, port, value;
  // The trace is read as words in groups of three, so line breaks play no part. Lines for other
  // ports or directions are read and dropped, which leaves the bytes sent to the card in their
  // order.
  while (in >> dir >> port >> value) {
    if (dir == "out" && port == "0310") out.push_back(std::stoi(value, nullptr, 16));
  }
  // The bound i + 4 makes sure that the code byte after the four opening bytes exists; a command
  // cut off at the end of the trace is left out.
  for (size_t i = 0; i + 4 < out.size(); ++i) {
    if (out[i] == 0x00 && out[i + 1] == 0x69 && out[i + 2] == 0x69 && out[i + 3] == 0x6E) {
      codes.push_back(out[i + 4]);
      // Together with the loop's own step this moves on five bytes. For 00 69 69 6E 09 the code
      // 0x09 is noted and the search goes on at the byte after it, among the command's arguments.
      i += 4;
    }
  }
  return codes;
}

TEST_F(GdbServerTest, OnlyMAndXWriteTheConsole) {
  REQUIRE_GDB();
  StartServer("sim", {"MEMKITE_TRACE=" + Path("trace.txt")});
  // Commands that look at registers, code and memory, search, dump and print a backtrace. None of
  // them may cause a write command on the card's port, which the count at the end proves.
  const GdbRun run = Gdb({"info registers", "x/4i $pc", "x/64xb 0x80100000",
                          "find /b 0x8003f000, 0x80041000, 0x48, 0x45, 0x4c, 0x4c, 0x4f",
                          "dump binary memory " + Path("d.bin") + " 0x80000000 0x80004000",
                          "p $pc", "bt", "disconnect"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("1 pattern found."), std::string::npos) << run.out;
  // Two bytes set in one assignment must reach the card as a single write command. The kill then
  // ends the server, so its trace is finished before it is read.
  const GdbRun write = Gdb({"set {short}0x80100100 = 0x1234", "kill"});
  EXPECT_NE(write.out.find("killed"), std::string::npos) << write.out;
  // k ends the server, with status 0.
  const int status = server_->Wait(10);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ServerLog();
  const std::vector<int> codes = CommandCodes(ReadFile(Path("trace.txt")));
  // With an empty trace the check for no resets would hold without showing anything, so it is
  // ruled out first.
  ASSERT_FALSE(codes.empty());
  int writes = 0, resets = 0;
  for (int c : codes) {
    writes += c == 0x09;
    resets += c == 0x14;
  }
  EXPECT_EQ(writes, 1) << "the one set, nothing else";
  EXPECT_EQ(resets, 0);
}

TEST_F(GdbServerTest, StepiBreakpointsAndWatchpointsAreRefusedWithTheReason) {
  REQUIRE_GDB();
  StartServer("sim", {"MEMKITE_TRACE=" + Path("trace.txt")});
  // The breakpoint goes on the demo's text, never where the console may have
  // stopped: at the program counter gdb would first step over it.
  const GdbRun run = Gdb({"stepi", "break *0x80100000", "continue", "delete",
                          "watch *(int*)0x80100010", "continue", "delete", "x/1wx 0x80010040",
                          "x/1wx 0x80100000", "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The part shared by the two refused continues. The refused stepi has a sentence of its own,
  // without the advice to delete something.
  const std::string base =
      "memkite: this target has no breakpoints, watchpoints or stepping: the link can only halt "
      "the console and let it run. ";
  // Each refusal names only what is set: stepi sets nothing of the user's.
  const std::string reasons[] = {
      "memkite: this target cannot step: the link can only halt the console and let it run.",
      base + "Delete breakpoints to continue.", base + "Delete watchpoints to continue."};
  for (const std::string& reason : reasons) {
    size_t refusals = 0;
    // Counts the places where the text occurs. Exactly one is wanted: none would mean a silent
    // refusal, two that the user is told the same thing twice.
    for (size_t at = run.out.find(reason); at != std::string::npos; at = run.out.find(reason, at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << reason << "\n" << run.out;
  }
  // The breakpoint is deleted before the watchpoint is set, so the two kinds are not there
  // together and the wording for both must not appear.
  EXPECT_EQ(run.out.find("Delete breakpoints and watchpoints"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Program stopped."), std::string::npos) << run.out;
  // Never an access error on memory that reads.
  EXPECT_EQ(run.out.find("Cannot access memory"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Cannot insert breakpoint"), std::string::npos) << run.out;
  EXPECT_EQ(WordAt(run.out, "0x80010040"), 0x25080001u) << run.out;
  EXPECT_EQ(WordAt(run.out, "0x80100000"), 0x4b4d454du) << run.out;  // "MEMK"
  EXPECT_NE(run.out.find("detached"), std::string::npos) << run.out;
  // Wait hands back the raw status, so comparing with 0 asks for a normal exit with code 0 in one
  // step; a timeout gives -1 and a death by signal a nonzero value.
  EXPECT_EQ(server_->Wait(10), 0) << ServerLog();
  for (int c : CommandCodes(ReadFile(Path("trace.txt")))) EXPECT_NE(c, 0x09) << "a write command";
}

TEST_F(GdbServerTest, MonitorResetAndFreezeOnTheTrace) {
  REQUIRE_GDB();
  StartServer("sim", {"MEMKITE_TRACE=" + Path("trace.txt")});
  const GdbRun run = Gdb({"monitor help", "monitor reset", "monitor freeze", "x/1wx 0x80100010",
                          "shell sleep 0.4", "x/1wx 0x80100010", "monitor status",
                          "monitor resume", "monitor bogus", "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The line break after "the console is halted" matters: without it the answer to monitor freeze,
  // which begins with the same words, would satisfy the check meant for monitor status.
  for (const char* said : {"monitor commands", "the console was reset and runs",
                           "the console is halted until monitor resume",
                           "the console is halted\n", "the console runs\n",
                           "no monitor command \"bogus\""}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  }
  // The two reads are at least 0.4 seconds apart, in which a running demo would count about 24
  // frames.
  EXPECT_EQ(WordAt(run.out, "0x80100010", 0), WordAt(run.out, "0x80100010", 1))
      << "frozen by the monitor\n" << run.out;
  EXPECT_EQ(server_->Wait(10), 0) << ServerLog();
  // On the card's port: one reset command; after the freeze's status
  // command no resume until the monitor's resume.
  const std::vector<int> codes = CommandCodes(ReadFile(Path("trace.txt")));
  const auto reset = std::find(codes.begin(), codes.end(), 0x14);
  ASSERT_NE(reset, codes.end());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x14), 1);
  // reset, its resume, then the freeze's status command.
  ASSERT_GE(codes.end() - reset, 3);
  EXPECT_EQ(reset[2], 0x07);
  // Starting at reset + 3 steps over the resume that belongs to the reset, so what is found is the
  // one sent for monitor resume.
  const auto resumed = std::find(reset + 3, codes.end(), 0x0D);
  ASSERT_NE(resumed, codes.end());
  // While the console is frozen only these two codes may appear. The memory reads and the monitor
  // status fall in this stretch, and none of them may let the console run.
  for (auto c = reset + 3; c != resumed; ++c) EXPECT_TRUE(*c == 0x01 || *c == 0x07) << *c;
}

// The demo's timer at 0x80100028 counts down; a lock holds it. A cheat list
// is a file, which a client cannot name: refused, nothing of it shown.
TEST_F(GdbServerTest, MonitorLocksOfTheCommandModeAndNoFileFromTheClient) {
  REQUIRE_GDB();
  std::ofstream(Path("cheats.ini")) << "[Timer stops]\nType = Gameshark\nActivation = EndFrame\n"
                                       "80100028 0190\n";
  StartServer();
  // The first lock is read after 1.5 and after 3 seconds, the second one 1.5 seconds after it is
  // set, and the last read comes 2.5 seconds after the unlock. The refused commands in between
  // must leave the lock on 400 working.
  const GdbRun run = Gdb({"monitor lock 80100028 u16 300", "shell sleep 1.5", "x/1dh 0x80100028",
                          "shell sleep 1.5", "x/1dh 0x80100028", "monitor codes",
                          "monitor unlock 80100028", "monitor lock 1f801070 u16 1",
                          "monitor lock 80100028 u16 400", "monitor cheats " + Path("cheats.ini"),
                          "monitor cheat \"Timer stops\" on",
                          "shell sleep 1.5", "x/1dh 0x80100028",
                          "monitor unlock 80100028", "shell sleep 2.5", "x/1dh 0x80100028",
                          "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::regex value("0x80100028:\\s+(-?[0-9]+)");
  std::vector<int> values;
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), value);
       it != std::sregex_iterator(); ++it) {
    values.push_back(std::stoi((*it)[1]));
  }
  // One value for each of the four x/1dh commands. The indexes below depend on this, so a missing
  // read stops the test here.
  ASSERT_EQ(values.size(), 4u) << run.out;
  // The timer ticks once a second and a round comes 20 times a second: a
  // read may fall between a tick and the next round and see one less.
  const auto held = [](int seen, int at) { return seen == at || seen == at - 1; };
  EXPECT_TRUE(held(values[0], 300)) << values[0] << "\n" << run.out;
  EXPECT_TRUE(held(values[1], 300)) << "held for 3 s\n" << run.out;
  EXPECT_TRUE(held(values[2], 400)) << "held by the second lock\n" << run.out;
  // A held timer shows 400 or 399. In 2.5 seconds at least two ticks pass, so a released one is at
  // 398 or below, which is why the limit is 399 and not 400.
  EXPECT_LT(values[3], 399) << "counting down again\n" << run.out;
  // The answers searched for, among them the lock as the list of codes shows it: 300 is 0x012C,
  // hence "80100028 012C". The refusals follow, for the I/O register, for the file and for a cheat
  // that was not loaded.
  for (const char* said : {"lock 80100028 u16 300", "80100028 012C", "unlock 80100028",
                           "$1f801070 is an I/O register",
                           "monitor cheats: name files on the machine running memkite, not from the debugger",
                           "no cheat named \"Timer stops\""}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  }
  // This word stands in the cheat file but in none of the commands gdb was given, so finding it
  // would mean that the server had opened the file and shown its contents.
  EXPECT_EQ(run.out.find("Gameshark"), std::string::npos) << run.out;
}

TEST_F(GdbServerTest, GdbTakesTheMemoryMap) {
  REQUIRE_GDB();
  StartServer();
  // The two bytes asked for at 0x801fffff straddle the end of RAM: the first is the last byte
  // there is, the second lies at 0x80200000, outside the region in the map.
  const GdbRun run = Gdb({"info mem", "x/2xb 0x801fffff", "x/s 0xffffffff80040000", "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Using memory regions provided by the target."), std::string::npos)
      << run.out;
  for (const char* row : {"0x80000000 0x80200000 rw", "0x1f800000 0x1f800400 rw",
                          "0xbfc00000 0xbfc80000 ro", "0xffffffff80000000 0xffffffff80200000 rw"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
  }
  // Past the end of RAM gdb stops by itself; the sign-extended form reads.
  EXPECT_NE(run.out.find("Cannot access memory at address 0x80200000"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"HELLO WORLD\""), std::string::npos) << run.out;
}

TEST_F(GdbServerTest, WithoutTheDescriptionTheUserSetsTheProcessor) {
  REQUIRE_GDB();
  StartServer("sim", {"MEMKITE_TRACE=" + Path("trace.txt")}, {"--once", "--gdb-no-xml"});
  // gdb's own mips:3000 then has the same registers as the description.
  std::vector<std::string> argv = {gdb_, "-nx", "-batch", "-ex", "set architecture mips:3000",
                                   "-ex", "set endian little",
                                   "-ex", "target remote " + Address(), "-ex", "x/s 0x80100000",
                                   "-ex", "info registers pc", "-ex", "detach"};
  // Started by hand because Gdb() connects before it runs its commands, and here the architecture
  // and the byte order must be set before target remote.
  Child gdb;
  ASSERT_TRUE(gdb.Start(argv, {}, Path("gdb-noxml.log")));
  EXPECT_EQ(gdb.Wait(60), 0);
  const std::string out = ReadFile(Path("gdb-noxml.log"));
  EXPECT_NE(out.find("0x80100000:\t\"MEMKITE DEMO\""), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("pc:? +0x(8001|bfc)[0-9a-f]{4}"))) << out;
  // gdb prints this when the register reply does not have the size it expects for the
  // architecture, so its absence shows that both sides count the same registers.
  EXPECT_EQ(out.find("Remote 'g' packet reply"), std::string::npos) << out;
}

// What VS Code's C/C++ extension sends gdb-multiarch over its machine
// interface for a launch with a debugger server address.
TEST_F(GdbServerTest, TheMachineInterfaceAsVsCodeDrivesIt) {
  REQUIRE_GDB();
  StartServer();
  // In steps, as the user clicks: each resume has its answer before the
  // next command.
  const std::vector<std::string> steps = {
      "-gdb-set target-async on\n-target-select remote " + Address() +
          "\n-data-read-memory-bytes 0x80100000 12\n-exec-continue\n",
      "-exec-interrupt\n",
      "-data-evaluate-expression $pc\n-break-insert *0x80100000\n-exec-continue\n",
      "-break-delete 1\n-target-detach\n-gdb-exit\n"};
  // Builds one shell line of the form { cat mi0.txt; sleep 0.7; cat mi1.txt; ... } | gdb. The
  // pauses come between the steps and not before the first, and gdb's input stays open until the
  // last file is through.
  std::string script = "{ ";
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string step = Path("mi" + std::to_string(i) + ".txt");
    std::ofstream(step) << steps[i];
    script += (i > 0 ? "sleep 0.7; cat " : "cat ") + step + "; ";
  }
  script += "} | " + gdb_ + " -nx --interpreter=mi";
  Child gdb;
  // Child does not search PATH, so the shell is named by its full path. The status of a pipeline
  // is that of its last command, so the 0 expected below is gdb's own exit code.
  ASSERT_TRUE(gdb.Start({"/bin/sh", "-c", script}, {}, Path("mi.log")));
  EXPECT_EQ(gdb.Wait(60), 0);
  const std::string out = ReadFile(Path("mi.log"));
  EXPECT_NE(out.find("^connected"), std::string::npos) << out;
  // The twelve bytes asked for, as 24 hex digits.
  EXPECT_NE(out.find("contents=\"4d454d4b4954452044454d4f\""), std::string::npos) << out;
  EXPECT_NE(out.find("*stopped,reason=\"signal-received\",signal-name=\"SIGINT\""),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\\^done,value=\"0x(8001|bfc)[0-9a-f]{4}"))) << out;
  // The refused continue: the reason in the target's output stream, then a
  // stop, never "running" for ever.
  EXPECT_NE(out.find("@\"memkite: this target has no breakpoints"), std::string::npos) << out;
  EXPECT_NE(out.find("Remote failure reply: E01"), std::string::npos) << out;
  EXPECT_EQ(server_->Wait(10), 0) << ServerLog();
  EXPECT_NE(ServerLog().find("detached"), std::string::npos) << ServerLog();
}

TEST_F(GdbServerTest, WithMinusFTheConsoleStaysFrozenUntilContinue) {
  REQUIRE_GDB();
  StartServer("sim", {}, {"--once", "-f"});
  const GdbRun run = Gdb({"x/1wx 0x80100010", "shell sleep 0.4", "x/1wx 0x80100010", "detach"});
  EXPECT_EQ(WordAt(run.out, "0x80100010", 0), WordAt(run.out, "0x80100010", 1)) << run.out;
}

TEST_F(GdbServerTest, BrokenAndVanishingClientsLeaveTheServerToTheNext) {
  REQUIRE_GDB();
  StartServer();
  // In three cases the server must close the connection itself; in the other two the client leaves
  // in the middle of something. The checksums are wrong because "g" sums to 0x67 and not 0x00.
  struct Case {
    const char* name;
    std::string bytes;
    bool closes;  // the server ends the session itself
  } cases[] = {
      {"garbage", "GET / HTTP/1.0\r\n\r\n", true},
      {"an endless packet", "$m" + std::string(100000, '0'), true},
      {"bad checksums", "$g#00$g#00$g#00$g#00", true},
      {"half a packet, then gone", "+$m80100000,4", false},
      {"a read, then gone before the reply is read", "+" + Frame("m80000000,a00"), false},
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // A running total over the cases, since the log is not emptied between them. Each client must
  // add exactly one closing line, either "session ended" or "went away".
  size_t ended = 0;
  for (const Case& c : cases) {
    const int fd = Connect();
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()))
        << c.name;
    bool closed = false;
    if (c.closes) {
      Drain(fd, 5, &closed);
      EXPECT_TRUE(closed) << c.name;
    }
    close(fd);
    // The server is done with this client before the next one comes.
    ++ended;
    EXPECT_TRUE(WaitFor(10, [&] {
      const std::string log = ServerLog();
      return count(log, "session ended") + count(log, "went away") == ended;
    })) << c.name << "\n" << ServerLog();
  }
  // Three is the number of cases with `closes` set, so the other two clients must have been logged
  // as gone away.
  EXPECT_EQ(count(ServerLog(), "session ended"), 3u) << ServerLog();
  // While one client is served, another is turned away at once.
  const int first = Connect();
  // The first connection is left open and silent, which keeps the server's one place taken. Both
  // are closed before gdb connects, or gdb would be the one refused.
  const int second = Connect();
  bool closed = false;
  Drain(second, 5, &closed);
  EXPECT_TRUE(closed) << "a second client at the same time\n" << ServerLog();
  close(second);
  close(first);

  const GdbRun run = Gdb({"x/s 0x80040000", "detach"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\"HELLO WORLD\""), std::string::npos) << run.out << ServerLog();
  EXPECT_NE(ServerLog().find("refused another client"), std::string::npos) << ServerLog();
}

// The demo's frame counter (or the word at `addr`) as a raw client reads it.
uint32_t ReadCounter(int fd, const std::string& addr = "80100010") {
  // Asks for four bytes; the reply carries them as eight hex digits in memory order, usually after
  // a "+" for the request. A failure of any kind comes back as 0xDEADDEAD.
  const std::string ask = Frame("m" + addr + ",4");
  if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) {
    return 0xDEADDEAD;
  }
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(10);
  // A reply is complete once the two checksum digits after "#" are there. For "+$2a000000#b3" the
  // "#" is at index 10 and 13 bytes are needed. Replies may arrive in pieces, so both conditions
  // are checked again after each read.
  while (got.find('#') == std::string::npos || got.size() < got.find('#') + 3) {
    if (Clock::now() > end) return 0xDEADDEAD;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0xDEADDEAD;
    got.append(buf, static_cast<size_t>(n));
  }
  const size_t at = got.find('$');
  // Eight digits must follow the "$". An error reply such as "$E05#aa" is too short for that and
  // is turned into the marker here instead of being parsed as a number.
  if (at == std::string::npos || got.size() < at + 9) return 0xDEADDEAD;
  uint32_t v = 0;
  // Goes from the last byte to the first, because the lowest byte comes first in memory: 2a000000
  // gives 0x0000002a, which is 42.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint32_t>(std::stoul(got.substr(at + 1 + 2 * i, 2), nullptr, 16));
  return v;
}

TEST_F(GdbServerTest, AClientGoneAfterAnInterruptLeavesTheGameRunning) {
  StartServer();
  // The interrupt is the single byte 03 outside a packet, so it is not framed, while the text of a
  // monitor command travels in qRcmd as two hex digits a character. `resumed` is true where the
  // client leaves the console halted.
  struct Case {
    const char* name;
    std::string bytes;  // sent before the client goes
    bool resumed;       // the log says the console was resumed
  } cases[] = {
      {"killed after an interrupt", Frame("c") + "\x03", true},
      {"gone after monitor freeze", Frame("qRcmd,667265657a65"), true},
      {"gone while running", Frame("c"), false},
      {"gone after an interrupt and a continue", Frame("c") + "\x03" + Frame("c"), false},
  };
  const std::string said = "it had stopped the console: resumed, as on detach";
  auto count = [this](const std::string& what) {
    const std::string log = ServerLog();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Totals to compare with the log, which grows over the whole test. `gone` rises twice in each
  // case, once for the client that leaves the console in some state and once for the one that
  // looks at it afterwards.
  size_t resumed = 0, gone = 0;
  for (const Case& c : cases) {
    const int fd = Connect();
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    bool closed = false;
    // The half second lets the server act on the bytes before the connection closes, and takes in
    // its replies, so that the close does not become a reset because of unread data.
    Drain(fd, 0.5, &closed);
    close(fd);
    resumed += c.resumed;
    ++gone;
    EXPECT_TRUE(WaitFor(10, [&] { return count("went away") == gone; })) << c.name << "\n" << ServerLog();
    EXPECT_EQ(count(said), resumed) << c.name << "\n" << ServerLog();
    // The next client finds the game running: the counter moves between two
    // reads.
    const int next = Connect();
    ASSERT_GE(next, 0);
    const uint32_t before = ReadCounter(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint32_t after = ReadCounter(next);
    EXPECT_NE(before, 0xDEADDEADu) << c.name;
    // Half a second of running gives about 30 frames at 60 a second; asking for 10 leaves room for
    // a slow machine.
    EXPECT_GE(after, before + 10) << c.name << "\n" << ServerLog();
    close(next);
    ++gone;
    EXPECT_TRUE(WaitFor(10, [&] { return count("went away") == gone; })) << c.name << "\n" << ServerLog();
  }
}

TEST_F(GdbServerTest, AGdbKilledAfterAnInterruptLeavesTheGameRunning) {
  REQUIRE_GDB();
  StartServer();
  const std::string go = Path("go"), stopped = Path("stopped");
  // The second marker is made only after continue has returned, which is after the interrupt
  // stopped the console. The long sleep keeps gdb connected and idle until it is killed; its
  // status is of no interest.
  Gdb({"shell touch " + go, "continue", "shell touch " + stopped, "shell sleep 60"},
      [&](pid_t gdb) {
        if (!WaitFor(20, [&] { return access(go.c_str(), F_OK) == 0; })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        kill(gdb, SIGINT);
        // Stopped by gdb's interrupt, then gdb is killed.
        if (!WaitFor(20, [&] { return access(stopped.c_str(), F_OK) == 0; })) return;
        // SIGKILL cannot be handled, so gdb has no chance to detach. The server learns of it from
        // the closed connection alone.
        kill(gdb, SIGKILL);
      });
  // The callback returns early when a marker does not come, so this confirms that the console was
  // halted by gdb before the checks that depend on it.
  ASSERT_EQ(access(stopped.c_str(), F_OK), 0) << ServerLog();
  ASSERT_TRUE(WaitFor(10, [&] {
    return ServerLog().find("it had stopped the console: resumed, as on detach") != std::string::npos;
  })) << ServerLog();
  const int next = Connect();
  ASSERT_GE(next, 0);
  const uint32_t before = ReadCounter(next);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(ReadCounter(next), before + 10) << ServerLog();
  close(next);
}

// Without --once the server stays up after a client detaches or kills, as
// an emulator's stub does: the next gdb connects and reads, and only a
// signal ends the server.
TEST_F(GdbServerTest, TheNextClientFindsTheServerUpAfterADetach) {
  REQUIRE_GDB();
  StartServer("sim", {}, {});
  const GdbRun first = Gdb({"x/s 0x80040000", "detach"});
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("\"HELLO WORLD\""), std::string::npos) << first.out;
  // Waits for the server to be done with this client before the next gdb starts, since a client
  // that comes while another is served is refused.
  ASSERT_TRUE(WaitFor(10, [&] { return ServerLog().find("detached") != std::string::npos; }));
  const GdbRun second = Gdb({"x/s 0x80080000", "kill"});
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("0x80080000:"), std::string::npos) << second.out;
  ASSERT_TRUE(WaitFor(10, [&] { return ServerLog().find("ended the session (k)") != std::string::npos; }));
  const GdbRun third = Gdb({"x/s 0x80040000", "detach"});
  EXPECT_NE(third.out.find("\"HELLO WORLD\""), std::string::npos) << third.out;
  ASSERT_TRUE(WaitFor(10, [&] {
    const std::string log = ServerLog();
    size_t n = 0;
    for (size_t at = log.find(" detached"); at != std::string::npos; at = log.find(" detached", at + 1)) ++n;
    // The first and the third session detach; the second ends with k, which is logged in other
    // words and so does not count.
    return n == 2;
  })) << ServerLog();
  kill(server_->pid(), SIGTERM);
  const int status = server_->Wait(10);
  // The server must end by the signal itself and not by an exit code of its own, so that whoever
  // started it can see why it ended.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << ServerLog();
}

TEST_F(GdbServerTest, LocksAreWrittenOnBetweenClients) {
  StartServer();
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  const std::string line = "lock 80100028 u16 300";
  const std::string ask =
      Frame("qRcmd," + std::string([&] {
              // Turns the command into two hex digits a character, as qRcmd wants it: "lock"
              // becomes 6c6f636b.
              std::string hex;
              char two[3];
              for (unsigned char c : line) {
                std::snprintf(two, sizeof two, "%02x", c);
                hex += two;
              }
              return hex;
            }()));
  ASSERT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  bool closed = false;
  // The reply to a monitor command that worked: "O" and "K" are 0x4f and 0x4b, which add up to
  // 0x9a.
  EXPECT_NE(Drain(fd, 0.5, &closed).find("$OK#9a"), std::string::npos);
  close(fd);
  ASSERT_TRUE(WaitFor(10, [&] { return ServerLog().find("went away") != std::string::npos; }));
  // No client for two seconds: the demo's timer would have counted down.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int next = Connect();
  ASSERT_GE(next, 0);
  // ReadCounter takes four bytes, but the lock covers two. Being little-endian, those two are the
  // low half of the word, and the mask drops whatever lies behind them.
  EXPECT_EQ(ReadCounter(next, "80100028") & 0xFFFF, 300u) << ServerLog();
  close(next);
}

TEST_F(GdbServerTest, AConsoleThatDoesNotAnswerGivesErrorRepliesAndTheServerGoesOn) {
  REQUIRE_GDB();
  StartServer("sim", {"MEMKITE_SIM_FAULTS=never_ready"});
  // gdb gives up at the registers, which it reads as it connects.
  for (int i = 0; i < 2; ++i) {
    // The first gdb fails while connecting. The second pass shows that the server is still there
    // for another client and gives it the same error.
    const GdbRun run = Gdb({"x/4xb 0x80100000"});
    EXPECT_NE(run.out.find("remote failure reply 'E05'"), std::string::npos) << run.out;
  }
  // A raw client gets an error for a read and the session goes on.
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  // Both requests go out in one write, so the server must keep the second one while it deals with
  // the failing first and then answer them in order.
  const std::string ask = Frame("m80100000,4") + Frame("?");
  ASSERT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  bool closed = false;
  // The whole exchange, byte for byte: a "+" for each request, then $E05#aa for the read and
  // $S05#b8 for the question about the state, which is answered even though the console is silent.
  EXPECT_EQ(Drain(fd, 1, &closed), "+" + Frame("E05") + "+" + Frame("S05"));
  EXPECT_FALSE(closed);
  EXPECT_NE(ServerLog().find("the console does not answer"), std::string::npos) << ServerLog();
  kill(server_->pid(), SIGINT);
  const int status = server_->Wait(10);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << ServerLog();
  close(fd);
}

TEST_F(GdbServerTest, ASignalEndsTheServerByThatSignal) {
  StartServer();
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  const std::string q = Frame("?");
  ASSERT_EQ(write(fd, q.data(), q.size()), 5);
  bool closed = false;
  EXPECT_EQ(Drain(fd, 0.5, &closed), "+$S05#b8");
  kill(server_->pid(), SIGTERM);
  const int status = server_->Wait(10);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << ServerLog();
  // When the process ends the system closes its side of the connection, so the client sees the end
  // of the stream and does not wait for ever.
  Drain(fd, 1, &closed);
  EXPECT_TRUE(closed);
  close(fd);
}

TEST_F(GdbServerTest, ATraceThatFailedOrStoppedIsReportedWhenTheServerEnds) {
  // `report` is a piece of the text the server must write to its log when it ends.
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* report;
  };
  // Writes to /dev/full fail with "No space left on device", which gives a full disk without
  // filling one. In the second case 1K means 1024 bytes, as the report spells out.
  const Case cases[] = {
      {"a trace on a full disk", {"MEMKITE_TRACE=/dev/full"},
       "memkite: MEMKITE_TRACE: writing /dev/full failed (No space left on device)"},
      {"a trace at its limit", {"MEMKITE_TRACE=" + Path("trace"), "MEMKITE_TRACE_MAX=1K"},
       "reached MEMKITE_TRACE_MAX (1024 bytes); the trace stopped there."},
  };
  for (const Case& c : cases) {
    StartServer("sim", c.env);
    const int fd = Connect();
    ASSERT_GE(fd, 0) << c.name;
    // The length is in hex: 0x100 is 256 bytes, and the port traffic for reading them must be
    // enough to take the trace past its 1024 bytes.
    const std::string ask = Frame("m80100000,100");
    ASSERT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    bool closed = false;
    EXPECT_NE(Drain(fd, 1, &closed).find("$"), std::string::npos) << c.name;
    kill(server_->pid(), SIGTERM);
    const int status = server_->Wait(10);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.name << ": " << status;
    const std::string log = ServerLog();
    size_t n = 0;
    for (size_t at = log.find(c.report); at != std::string::npos; at = log.find(c.report, at + 1)) ++n;
    // Once and not more: the trouble is met again and again while the trace is written, but the
    // user is to read about it a single time.
    EXPECT_EQ(n, 1u) << c.name << ": " << log;
    close(fd);
  }
}

TEST_F(GdbServerTest, ASignalIsAnsweredInTheMiddleOfSlowRequests) {
  // A card that takes 29000 polls for every byte (just inside the link's
  // timeout): each 2560-byte read takes a long while.
  StartServer("sim", {"MEMKITE_SIM_FAULTS=busy=29000"});
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  std::string reads;
  // The length a00 is hex for 2560 bytes, so the twenty requests ask for 51200 bytes in all. They
  // are sent in one go and wait in line while the server works on the first.
  for (int i = 0; i < 20; ++i) reads += Frame("m80000000,a00");
  ASSERT_EQ(write(fd, reads.data(), reads.size()), static_cast<ssize_t>(reads.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(server_->pid(), SIGTERM);
  bool closed = false;
  // Returns as soon as the server has ended and its connection closes; the 60 seconds are an upper
  // limit.
  const std::string replies = Drain(fd, 60, &closed);
  const int status = server_->Wait(30);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << ServerLog();
  // It ended in the middle: not every read was answered.
  size_t answered = 0;
  // A "$" opens each reply and cannot occur in hex data, so counting it counts the replies. The
  // "+" signs, which only acknowledge a request, are left out.
  for (char c : replies) answered += c == '$';
  EXPECT_LT(answered, 20u) << ServerLog();
  close(fd);
}

TEST_F(GdbServerTest, BadAddressesAreUsageErrorsBeforeTheLinkOpens) {
  // In turn: one above the highest port, 65535; a host with no port after the colon; a word that
  // is neither; and an IPv6 address whose bracket is not closed.
  for (const char* bad : {"65536", "host:", "x", "[::1"}) {
    Child c;
    ASSERT_TRUE(c.Start({MEMKITE_BIN, "--gdb-server", bad}, {"MEMKITE_LINK=card"},
                        Path("bad.log")));
    const int status = c.Wait(10);
    // Exit code 2 is the usage error. The message must also repeat the rejected text, so that the
    // user sees which argument was meant.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad << ReadFile(Path("bad.log"));
    EXPECT_NE(ReadFile(Path("bad.log")).find(bad), std::string::npos) << bad;
  }
}

}  // namespace
