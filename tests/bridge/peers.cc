// SPDX-License-Identifier: MIT
#include "tests/bridge/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Starts and stops real emulator processes for the bridge tests, each reachable through a loopback
// port. Emulator::Start moves into a private network namespace before it hands the program to one
// of the two peers. That peer finds its binary, spawns it through Child and polls its port until
// something accepts, so a true result means a bridge can connect. Start may fail with a process
// already running, so Stop has to follow a failed start as well as a good one.
extern char** environ;

namespace memkite::peers {

// Tried once per process, with result and reason kept in statics, so later callers get the first
// answer. Emulators spawned afterwards inherit the namespace, so their ports cannot clash with
// listeners on the host.
bool EnterPrivateNetwork(std::string* why) {
  static int state = 0;  // 0 not tried, 1 done, -1 failed
  static std::string reason;
  if (state == 0) {
    // Counts as failed until the last ioctl succeeds, so every early way out leaves the failure
    // recorded.
    state = -1;
    if (unshare(CLONE_NEWNET) != 0) {
      reason = std::string("cannot make a network namespace: ") + std::strerror(errno);
    } else {
      int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq ifr{};
      std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
      if (s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (ioctl(s, SIOCSIFFLAGS, &ifr) == 0) state = 1;
      }
      if (state != 1) reason = std::string("cannot bring up loopback: ") + std::strerror(errno);
      if (s >= 0) close(s);
    }
  }
  if (state != 1 && why) *why = reason;
  return state == 1;
}

std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/games/", "/usr/local/bin/", "/bin/"}) {
    std::string p = dir + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log) {
  // `env` replaces what this process has under the same names.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    bool replaced = false;
    // The comparison takes in the '=': for "HOME=/tmp/x" it covers five characters, so HOME is
    // replaced and HOMEPAGE stays. Each entry of env must therefore have the form NAME=value.
    for (const std::string& mine : env)
      replaced |= s.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced) envs.push_back(s);
  }
  for (const std::string& e : env) envs.push_back(e);
  // These arrays borrow the strings' own buffers, so envs must be complete before its pointers are
  // taken and must outlive the spawn.
  std::vector<char*> a, v;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (auto& s : envs) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of descriptor 1, since file actions run in the order added; stderr then
  // shares the log.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // There is no PATH search here, so a[0] has to be a full path such as FindProgram returns.
  // Errors come back as the return value.
  int r = posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), v.data());
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) pid_ = -1;
  return r == 0;
}

// Also reaps a child that has exited and forgets its pid, so a later Stop cannot signal an
// unrelated process that was given the same number.
bool Child::Running() {
  if (pid_ < 0) return false;
  int st;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Child::Stop() {
  if (pid_ < 0) return;
  kill(pid_, stop_signal_);
  // Polls for about 2 s (100 times 20 ms) before SIGKILL, after which the blocking wait reaps the
  // child.
  for (int i = 0; i < 100; ++i) {
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  int st;
  waitpid(pid_, &st, 0);
  pid_ = -1;
}

bool WaitForListener(uint16_t port, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // Each attempt gets a fresh socket. The listener sees a successful probe as a client that
    // connects and leaves at once.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

namespace {

// A pcsxr config: HLE BIOS, the interpreter with the debugger, the OpenGL
// video plugin (the default one quits without XVideo).
void WritePcsxrConfig(const std::string& home) {
  // The stream does not create directories, so this one has to exist first.
  mkdir((home + "/.pcsxr").c_str(), 0755);
  std::ofstream f(home + "/.pcsxr/pcsxr.cfg");
  f << "Bios = HLE\nGpu = libpeopsxgl.so\nSpu = libDFSound.so\nCdr = libDFCdrom.so\n"
       "Pad1 = libDFInput.so\nPad2 = libDFInput.so\nNet = Disabled\nSio1 = libBladeSio1.so\n"
       "Mcd1 = \nMcd2 = \nBiosDir = "
    << home << "/.pcsxr/bios/\nPluginsDir = /usr/lib/x86_64-linux-gnu/psemu/\nIsoImgDir = \n"
       "Xa = 0\nSio = 0\nMdec = 0\nPsxAuto = 1\nCdda = 0\nSlowBoot = 0\nDbg = 1\nPsxOut = 0\n"
       "SpuIrq = 0\nRCntFix = 0\nVSyncWA = 0\nCpu = 1\nPsxType = 0\n";
}

uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket is
  // closed so that the emulator can bind the number itself.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace

bool PcsxrPeer::Start(const std::string& exe, std::string* why) {
  std::string pcsxr = FindProgram("pcsxr"), xvfb = FindProgram("Xvfb");
  if (pcsxr.empty() || xvfb.empty()) {
    *why = "pcsxr or Xvfb is not installed";
    return false;
  }
  char tmpl[] = "/tmp/memkite-pcsxr-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *why = "no temporary directory";
    return false;
  }
  // Set before anything is spawned, so Stop can remove the directory whichever later step fails.
  home_ = tmpl;
  WritePcsxrConfig(home_);
  // The display's socket lives in this network namespace only.
  int n = 50 + getpid() % 200;
  while (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) ++n;
  std::string display = ":" + std::to_string(n);
  if (!xvfb_.Start({xvfb, display, "-nolisten", "tcp", "-screen", "0", "640x480x24"}, {},
                   home_ + "/xvfb.log")) {
    *why = "Xvfb did not start";
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!pcsxr_.Start({pcsxr, "-nogui", exe}, {"HOME=" + home_, "DISPLAY=" + display},
                    home_ + "/pcsxr.log")) {
    *why = "pcsxr did not start";
    return false;
  }
  // An open port alone is not enough: pcsxr must also still be alive once the wait is over.
  if (!WaitForListener(12345, 15000) || !pcsxr_.Running()) {
    *why = "pcsxr's debug socket did not open (log: " + home_ + "/pcsxr.log)";
    return false;
  }
  return true;
}

void PcsxrPeer::Stop() {
  // The emulator goes before the display it draws on, and the directory last, since both processes
  // keep their logs in it.
  pcsxr_.Stop();
  xvfb_.Stop();
  if (!home_.empty()) std::filesystem::remove_all(home_);
  home_.clear();
}

bool QemuPeer::Start(const std::string& elf, std::string* why) {
  std::string qemu = FindProgram("qemu-system-mipsel");
  if (qemu.empty()) {
    *why = "qemu-system-mipsel is not installed";
    return false;
  }
  port_ = FreePort();
  // With -S the processor stays halted while the gdbstub already listens, so the caller must
  // resume it before the program runs.
  if (!qemu_.Start({qemu, "-M", "malta", "-m", "64", "-nographic", "-vga", "none", "-net", "none",
                    "-monitor", "none", "-serial", "none", "-S", "-gdb",
                    "tcp:127.0.0.1:" + std::to_string(port_), "-kernel", elf},
                   {}, "/tmp/memkite-qemu-" + std::to_string(getpid()) + ".log")) {
    *why = "qemu did not start";
    return false;
  }
  if (!WaitForListener(port_, 15000)) {
    *why = "qemu's gdbstub did not open";
    return false;
  }
  return true;
}

void QemuPeer::Stop() { qemu_.Stop(); }

Emulator::Outcome Emulator::Start(Peer which, const std::string& exe, const std::string& elf,
                                  std::string* why) {
  which_ = which;
  const std::string& program = which == Peer::kPcsxr ? exe : elf;
  if (program.empty()) {
    *why = "the test console program was not built";
    return Outcome::kSkip;
  }
  if (!EnterPrivateNetwork(why)) return Outcome::kSkip;
  const bool up = which == Peer::kPcsxr ? pcsxr_.Start(program, why) : qemu_.Start(program, why);
  if (up) return Outcome::kUp;
  // The wording of the peers' messages decides this: "not installed" skips the test, while any
  // other reason, such as a port that never opened, fails it.
  return why->find("not installed") != std::string::npos ? Outcome::kSkip : Outcome::kFail;
}

void Emulator::Stop() {
  // Both are stopped whichever was chosen; Child::Stop returns at once when it holds no pid.
  pcsxr_.Stop();
  qemu_.Stop();
}

std::string Emulator::link() const {
  return which_ == Peer::kPcsxr ? pcsxr_.link() : qemu_.link();
}

}  // namespace memkite::peers
